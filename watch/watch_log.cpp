// The file watcher's log writer and clock.
#include "watch/watch_log.h"

#include <atomic>
#include <ctime>

LogWriter& fileMonitorLog() {
  static LogWriter writer("FileMonitor");
  return writer;
}

namespace watchclock {
namespace {
std::atomic<int64_t> g_offset(0);
}
int64_t now() { return static_cast<int64_t>(std::time(nullptr)) + g_offset.load(); }
void setOffsetForTest(int64_t seconds) { g_offset = seconds; }
}  // namespace watchclock
