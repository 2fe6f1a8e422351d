#pragma once
// SafeList: a std::list under a recursive mutex; every operation holds the
// mutex for its whole run. Elements are held by value. Used by the
// notification queue and the sync-activity list.
#include <list>
#include <mutex>
#include <utility>
#include <vector>

template <typename T>
class SafeList {
 public:
  SafeList() = default;
  ~SafeList() { clear(); }
  SafeList(const SafeList&) = delete;
  SafeList& operator=(const SafeList&) = delete;

  void pushBack(const T& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    list_.push_back(value);
  }

  // False (out untouched) when the list is empty.
  bool popFront(T& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (list_.empty()) return false;
    out = std::move(list_.front());
    list_.pop_front();
    return true;
  }

  bool empty() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return list_.empty();
  }

  size_t size() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return list_.size();
  }

  void clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    list_.clear();
  }

  void copyAll(std::vector<T>& out) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    out.assign(list_.begin(), list_.end());
  }

  // The predicate runs under the mutex.
  template <typename Arg>
  void copyIf(bool (*predicate)(const T&, Arg), Arg arg, std::vector<T>& out) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    out.clear();
    for (const T& v : list_)
      if (predicate(v, arg)) out.push_back(v);
  }

  template <typename Arg>
  bool removeFirstIf(bool (*predicate)(const T&, Arg), Arg arg, T& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (!predicate(*it, arg)) continue;
      out = *it;
      list_.erase(it);
      return true;
    }
    return false;
  }

 private:
  mutable std::recursive_mutex mutex_;
  std::list<T> list_;
};
