#pragma once
// The lists and maps of the two transfer managers. Each holds a re-entrant
// lock of its own, taken for one operation only: a compound step (test, then
// append) is not atomic, and no operation holds two of these locks.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/file_info.h"

// A list of file records, oldest first.
class LockedFileList {
 public:
  typedef std::function<bool(const FileInfo&)> Match;

  size_t size() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return items_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    items_.clear();
  }
  // Copies the first entry into out and removes it; false when empty.
  bool takeFirst(FileInfo& out) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (items_.empty()) return false;
    out = items_.front();
    items_.pop_front();
    return true;
  }
  void append(const FileInfo& info) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    items_.push_back(info);
  }
  std::vector<FileInfo> snapshot() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return std::vector<FileInfo>(items_.begin(), items_.end());
  }
  bool contains(const Match& match) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const FileInfo& f : items_) {
      if (match(f)) return true;
    }
    return false;
  }
  // Removes the first matching entry only; false when none matched.
  bool removeFirst(const Match& match) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (match(*it)) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Sum of the records' sizes.
  uint64_t totalBytes() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint64_t sum = 0;
    for (const FileInfo& f : items_) sum += static_cast<uint64_t>(f.size);
    return sum;
  }

 private:
  mutable std::recursive_mutex lock_;
  std::list<FileInfo> items_;
};

// Failed attempts per file.
template <typename Key>
class LockedCounts {
 public:
  bool contains(const Key& key) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return counts_.count(key) != 0;
  }
  void set(const Key& key, int value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    counts_.erase(key);
    counts_.emplace(key, value);
  }
  int incrementAndGet(const Key& key) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return ++counts_[key];
  }
  void erase(const Key& key) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    counts_.erase(key);
  }

 private:
  mutable std::recursive_mutex lock_;
  std::map<Key, int> counts_;
};

// Every file queued in the current sync cycle by key, the first record kept.
class CycleFileMap {
 public:
  // The key of a record: its path as wide text, lower-cased.
  static std::wstring keyOf(const std::string& path);
  void insertIfAbsent(const std::wstring& key, const FileInfo& info) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    files_.emplace(key, info);
  }
  bool lookup(const std::wstring& key, FileInfo& out) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    out = it->second;
    return true;
  }
  void clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    files_.clear();
  }
  uint64_t totalBytes() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint64_t sum = 0;
    for (const auto& f : files_) sum += static_cast<uint64_t>(f.second.size);
    return sum;
  }

 private:
  mutable std::recursive_mutex lock_;
  std::map<std::wstring, FileInfo> files_;
};

// The text of a report member: integers as decimal text, texts as they are;
// `def` when the member is missing or null.
namespace Json {
class Value;
}
std::string reportText(const Json::Value& report, const char* key, const std::string& def);
// The error text of a report: "err_code" as decimal text when it is an
// integer, the text when it is a text, else empty.
std::string reportErrorText(const Json::Value& report);
// A report member read as a signed 64-bit number: integers as they are,
// texts parsed as decimal numbers; 0 when missing or not a number.
int64_t reportInt64(const Json::Value& report, const char* key);

// Sends a "tray_msg" notice of a transfer: "msg_id", "msg", "file_path",
// "size", "msg_time" now, and "msg_errno" and "now_size" when given.
void sendTransferNotice(const std::string& msgId, const std::string& msg, const std::string& path,
                        const std::string& size, const std::string* errorText, const std::string* nowSize);
// The word by which the server is asked about an item of an area: "user" for
// received shares, "group" for group files, "no_shared" for anything else.
std::string shareWordOf(int sharedType);
