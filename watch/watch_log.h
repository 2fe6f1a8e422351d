#pragma once
// The file watcher's log writer (logger "FileMonitor") and the library's
// clock of seconds.
#include <cstdint>

#include "shared/log_writer.h"

LogWriter& fileMonitorLog();

#define FM_LOG(level, expr)                                        \
  do {                                                             \
    LogStream fm_log_stream_;                                      \
    fm_log_stream_ << expr;                                        \
    fileMonitorLog().level(fm_log_stream_, __LINE__, __FILE__);    \
  } while (0)

namespace watchclock {
// Seconds since 1970 (the clock of the temporary ignore list and of event
// times), plus the offset a test has set.
int64_t now();
void setOffsetForTest(int64_t seconds);
}  // namespace watchclock
