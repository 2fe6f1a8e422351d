/*
 * Keeps one shared registry of block-state files keyed by path. Each call stamps the file's use
 * time and opens it on first use; an entry that was closed is reopened on its next access.
 * Downloads that hold a file bracket that use with acquireIni and releaseIni, and the holder count
 * keeps removeIni and purgeIdle away from it. purgeIdle drops up to ten entries that have gone
 * unused for more than 100 seconds and deletes their files from disk. loadBlocks turns a file back
 * into block records only when its stored file MD5 matches the caller's.
 */
#include "transfer/block_ini_list.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/text.h"
#include "shared/string_util.h"
#include "transfer/download_log.h"

namespace {

// Made by the first getInstance and deleted by releaseInstance; a getInstance after a release
// builds a fresh, empty registry.
BlockIniList* instance = nullptr;
// Orders and download threads make the first call from threads of their own.
std::mutex instanceLock;
// Null means now() reads wall-clock seconds; setClock swaps in another source. It is atomic
// because any thread reads it without taking the registry locks.
std::atomic<BlockIniList::Clock> clockFn{nullptr};

// Use age, in seconds, beyond which an unheld file counts as idle.
constexpr int64_t kIdleSeconds = 100;
// At most this many idle files are removed per purge call.
constexpr size_t kPurgeBatch = 10;

// A whole signed 64-bit decimal, or std::invalid_argument.
int64_t strictInt64(const std::string& text) {
  // Every character is checked before strtoll, so text like "12abc", " 5" or a lone "-" throws
  // instead of being partly parsed.
  if (text.empty()) throw std::invalid_argument("empty number");
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i == text.size()) throw std::invalid_argument("no digits: " + text);
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') throw std::invalid_argument("not a decimal number: " + text);
  // errno is cleared first because strtoll only sets it on overflow, e.g. "9223372036854775808"
  // gives ERANGE and throws.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) throw std::invalid_argument("number out of range: " + text);
  return static_cast<int64_t>(value);
}

}  // namespace

BlockIniList* BlockIniList::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  if (instance == nullptr) instance = new BlockIniList();
  return instance;
}

void BlockIniList::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

BlockIniList::~BlockIniList() {
  CAutoLock hold(&listLock_);
  for (auto& item : iniMap_) {
    if (item.second.ini) item.second.ini->close();
    delete item.second.ini;
  }
  iniMap_.clear();
}

void BlockIniList::setClock(Clock clock) { clockFn = clock; }

int64_t BlockIniList::now() {
  Clock c = clockFn.load();
  // With no clock set this is time(), so ages in purgeIdle are whole seconds.
  return c ? c() : static_cast<int64_t>(std::time(nullptr));
}

void BlockIniList::touch(const std::wstring& path) {
  // Use times have their own lock, so touch never waits on listLock_; every caller touches before
  // it takes listLock_.
  CAutoLock hold(&touchLock_);
  useTimes_[path] = now();
}

IniFile* BlockIniList::getIni(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  return getOrCreate(path);
}

IniFile* BlockIniList::acquireIni(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = getOrCreate(path);
  if (ini) ++iniMap_[path].holders;
  return ini;
}

void BlockIniList::releaseIni(const std::wstring& path) {
  CAutoLock hold(&listLock_);
  auto it = iniMap_.find(path);
  // An unknown path is ignored, and extra releases stop at zero rather than going negative.
  if (it != iniMap_.end() && it->second.holders > 0) --it->second.holders;
}

// Takes no lock itself; the caller must already hold listLock_, as purgeIdle does.
bool BlockIniList::isHeld(const std::wstring& path) {
  auto it = iniMap_.find(path);
  return it != iniMap_.end() && it->second.holders > 0;
}

void BlockIniList::removeIni(const std::wstring& path) {
  CAutoLock hold(&listLock_);
  auto it = iniMap_.find(path);
  // A held or unknown path is left alone with no error.
  if (it == iniMap_.end() || it->second.holders > 0) return;
  IniFile* ini = it->second.ini;
  iniMap_.erase(it);
  if (ini) ini->close();
  delete ini;
}

void BlockIniList::purgeIdle() {
  CAutoLock touchHold(&touchLock_);
  const int64_t t = now();
  std::vector<std::wstring> idle;
  {
    // Held files stay: their downloads still run, however slowly. Their use
    // time is kept, so the purge takes them once they are released and idle.
    CAutoLock listHold(&listLock_);
    for (const auto& use : useTimes_) {
      const int64_t age = t - use.second;
      // Age is checked both ways, so a clock moved back by more than 100 seconds also makes a file
      // idle. Example: last used at 1000, now 1101 gives age 101, idle; at 1100, age 100 is not.
      if ((age > kIdleSeconds || age < -kIdleSeconds) && !isHeld(use.first)) {
        idle.push_back(use.first);
        if (idle.size() >= kPurgeBatch) break;
      }
    }
  }
  // removeIni takes listLock_ itself, which is why the list lock's block ends before this loop.
  for (const auto& path : idle) {
    useTimes_.erase(path);
    removeIni(path);
    // The state file itself is deleted from disk through its UTF-8 path.
    std::remove(platform::wideToUtf8(path).c_str());
  }
}

IniFile* BlockIniList::getOrCreate(const std::wstring& path) {
  auto it = iniMap_.find(path);
  if (it != iniMap_.end()) {
    IniFile* ini = it->second.ini;
    if (ini && !ini->isOpen()) openIni(ini, path);
    return ini;
  }
  // The entry is kept even if opening fails (the failure is only logged), so later calls try to
  // open it again.
  IniFile* ini = new IniFile();
  iniMap_[path].ini = ini;
  openIni(ini, path);
  return ini;
}

// Unlike getOrCreate it never adds an entry, so saveIni or closeIni on an unlisted path returns
// false.
IniFile* BlockIniList::findOpen(const std::wstring& path) {
  auto it = iniMap_.find(path);
  if (it == iniMap_.end()) return nullptr;
  IniFile* ini = it->second.ini;
  if (ini && !ini->isOpen()) openIni(ini, path);
  return ini;
}

bool BlockIniList::openIni(IniFile* ini, const std::wstring& path) {
  if (ini == nullptr) return false;
  if (ini->open(path)) return true;
  DL_LOG_ERROR("ERROR:Open and Load block file Error!");
  return false;
}

bool BlockIniList::setValue(const std::wstring& path, const std::string& section, const std::string& key,
                            const std::string& value) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = getOrCreate(path);
  if (ini == nullptr) return false;
  if (!ini->isOpen()) openIni(ini, path);
  return ini->setValue(section, key, value, std::string());
}

bool BlockIniList::saveIni(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = findOpen(path);
  if (ini == nullptr || !ini->isOpen()) return false;
  return ini->save();
}

bool BlockIniList::closeIni(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = findOpen(path);
  if (ini == nullptr) return false;
  return ini->close();
}

std::string BlockIniList::getFileMd5(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = getOrCreate(path);
  if (ini == nullptr) return std::string();
  if (!ini->isOpen() && !openIni(ini, path)) return std::string();
  std::string md5;
  // Both an unreadable file and a missing key give an empty string.
  if (!ini->getValue(md5, "fileinfo", "file_md5", std::string())) {
    DL_LOG_ERROR("ERROR:block file get 'file_md5' Error!");
    return std::string();
  }
  return md5;
}

bool BlockIniList::loadBlocks(const std::wstring& path, const std::string& md5, std::vector<BlockRecord>& records) {
  touch(path);
  CAutoLock hold(&listLock_);
  records.clear();
  IniFile* ini = getOrCreate(path);
  if (ini == nullptr) return false;
  if (!ini->isOpen() && !openIni(ini, path)) return false;

  std::string value;
  if (!ini->getValue(value, "fileinfo", "file_md5", std::string())) {
    DL_LOG_ERROR("ERROR:block file get 'file_md5' Error!");
    return false;
  }
  // A state file made for another version of the file is not used; records stay empty.
  if (value != md5) return false;
  if (!ini->getValue(value, "fileinfo", "block_count", std::string())) {
    DL_LOG_ERROR("ERROR:block file get 'block_count' Error!");
    return false;
  }
  const int64_t count = StringUtil::toInt64(value);
  if (count <= 0) return false;

  for (int64_t n = 0; n < count; ++n) {
    // Sections are numbered from zero, e.g. a block_count of 3 reads block0, block1 and block2.
    const std::string section = "block" + StringUtil::int64ToString(n);
    // Every key of a block must be there; a missing one makes the file unusable.
    auto read = [&](const char* key, std::string& out) {
      if (ini->getValue(out, section, key, std::string())) return true;
      DL_LOG_ERROR("ERROR:Loading block file get '" << key << "' Error!");
      return false;
    };
    BlockRecord record;
    record.index = n;
    std::string svrIndex, offset, size;
    if (!read("block_state", record.state) || !read("block_svr_index", svrIndex) || !read("block_offset", offset) ||
        !read("block_size", size) || !read("block_md5", record.md5) || !read("block_adler32", record.adler32))
      return false;
    // A malformed number throws out of loadBlocks, leaving the earlier blocks in records.
    record.svr_index = strictInt64(svrIndex);
    record.offset = strictInt64(offset);
    record.size = strictInt64(size);
    records.push_back(record);
  }
  return true;
}

bool BlockIniList::clearIni(const std::wstring& path) {
  touch(path);
  CAutoLock hold(&listLock_);
  IniFile* ini = getOrCreate(path);
  if (ini == nullptr) return false;
  if (!ini->isOpen() && !openIni(ini, path)) return false;
  // Clearing is saved at once, so the file on disk is emptied too.
  ini->clear();
  return ini->save();
}

size_t BlockIniList::listedCount() {
  CAutoLock hold(&listLock_);
  // Counts every listed entry, including ones that are closed but not yet removed.
  return iniMap_.size();
}

bool BlockIniList::isListed(const std::wstring& path) {
  CAutoLock hold(&listLock_);
  return iniMap_.count(path) != 0;
}
