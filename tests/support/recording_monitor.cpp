/*
 * Keeps the monitor's call log under one mutex: note appends "<what> <path as UTF-8>", calls
 * returns a copy and clear empties it.
 */
#include "recording_monitor.h"

#include "platform/text.h"

namespace orvatest {

std::vector<std::string> RecordingMonitor::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

void RecordingMonitor::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

void RecordingMonitor::note(const char* what, const std::wstring& path) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::string(what) + " " + platform::wideToUtf8(path));
}

}  // namespace orvatest
