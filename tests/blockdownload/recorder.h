/*
 * Each text passed to the static callback is parsed as JSON into a Report and appended under a
 * lock, which wakes every waiter. Tests then call waitResult, which blocks until a final report
 * for the path arrives and returns the earliest one. All tests share one static instance, so a
 * test clears it before the downloads whose reports it awaits.
 */
#pragma once
// Collects the progress texts the download service sends, from any thread.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shared/encode_util.h"

namespace dltest {

struct Report {
  Json::Value value;
  std::string text;
  int context = 0;
  std::string state() const { return value["state"].asString(); }
  std::string path() const { return value["file_path"].asString(); }
  int err() const { return value["err_code"].asInt(); }
  // The final text of a download thread (block-task texts carry no now_size).
  bool isResult() const {
    return value.isMember("now_size") && (state() == "success" || state() == "fail");
  }
};

class Recorder {
 public:
  static Recorder& get() {
    static Recorder r;
    return r;
  }
  // Static, so order() can pass &Recorder::callback as a plain function pointer.
  static void callback(const std::string& text, int context) { get().add(text, context); }

  void add(const std::string& text, int context) {
    Report r;
    r.text = text;
    r.context = context;
    EncodeUtil::getJsonValue(text, r.value);
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(r);
    // Wakes every waitFor caller, and each one rechecks all stored reports, old and new.
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.clear();
  }
  std::vector<Report> all() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }
  std::vector<Report> matching(const std::function<bool(const Report&)>& pred) {
    std::vector<Report> out;
    for (const Report& r : all())
      if (pred(r)) out.push_back(r);
    return out;
  }
  // Waits until some report satisfies pred; false after `seconds`.
  bool waitFor(const std::function<bool(const Report&)>& pred, int seconds = 60) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate runs under the lock over all stored reports, so a report that arrived before
    // the wait began also satisfies it.
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] {
      for (const Report& r : reports_)
        if (pred(r)) return true;
      return false;
    });
  }
  // The final text of the download of `path`.
  bool waitResult(const std::string& path, Report& out, int seconds = 60) {
    auto pred = [&](const Report& r) { return r.isResult() && r.path() == path; };
    if (!waitFor(pred, seconds)) return false;
    // Reports stay in arrival order, so front() is the first final report for the path.
    out = matching(pred).front();
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

}  // namespace dltest
