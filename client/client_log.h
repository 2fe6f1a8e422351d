#pragma once
// The client's logger "UserInterface" (one file, log/UserInterface.log).
#include "shared/log_writer.h"

LogWriter& uiLog();

// An info entry with this source file and line (below the file's level, so it
// reaches the file only when the level is lowered).
#define LOG_INFO(writer, expr)                             \
  do {                                                     \
    LogStream orva_log_stream_;                            \
    orva_log_stream_ << expr;                              \
    (writer).info(orva_log_stream_, __LINE__, __FILE__);   \
  } while (0)
