#pragma once
// SafeMap: a std::map under a recursive mutex; every operation holds the
// mutex for its whole run. Values are held by copy. The sync-activity list
// keeps its in-progress paths and its action texts in it.
#include <map>
#include <mutex>

template <typename K, typename V>
class SafeMap {
 public:
  SafeMap() = default;
  ~SafeMap() { clear(); }
  SafeMap(const SafeMap&) = delete;
  SafeMap& operator=(const SafeMap&) = delete;

  // Replaces any entry with the key.
  bool set(const K& key, const V& value) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    map_.erase(key);
    map_.emplace(key, value);
    return true;
  }

  bool find(const K& key, V& out) const {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    out = it->second;
    return true;
  }

  // True when an entry was removed.
  bool erase(const K& key) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return map_.erase(key) > 0;
  }

  void clear() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    map_.clear();
  }

  // The stored value; an absent key is stored with a default value first.
  V value(const K& key) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return map_[key];
  }

  size_t size() const {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return map_.size();
  }

 private:
  mutable std::recursive_mutex mutex_;
  std::map<K, V> map_;
};
