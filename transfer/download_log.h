#pragma once
// The writer of the download service's diagnostics: logger "DownLoad"
// (file log/DownLoad.log). Entry and trace lines go at DEBUG level, which the
// configured ERROR level keeps out of the file; failures at ERROR level.
#include "shared/log_writer.h"

LogWriter& downloadLog();

#define DL_LOG_ERROR(expr) LOG_ERROR(downloadLog(), expr)
#define DL_LOG_DEBUG(expr)                                   \
  do {                                                       \
    if (downloadLog().isDebugEnabled()) {                    \
      LogStream orva_log_stream_;                            \
      orva_log_stream_ << expr;                              \
      downloadLog().debug(orva_log_stream_, __LINE__, __FILE__); \
    }                                                        \
  } while (0)
