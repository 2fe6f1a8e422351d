#pragma once
// The writer of the upload service's diagnostics: logger "FileUpload" (file
// log/FileUpload.log). Info and debug lines stay out of the file at the
// configured ERROR level; failures go at ERROR level.
#include "shared/log_writer.h"

LogWriter& uploadLog();

#define UL_LOG_ERROR(expr) LOG_ERROR(uploadLog(), expr)
#define UL_LOG_AT(level, test, expr)                       \
  do {                                                     \
    if (uploadLog().test()) {                              \
      LogStream orva_log_stream_;                          \
      orva_log_stream_ << expr;                            \
      uploadLog().level(orva_log_stream_, __LINE__, __FILE__); \
    }                                                      \
  } while (0)
#define UL_LOG_INFO(expr) UL_LOG_AT(info, isInfoEnabled, expr)
#define UL_LOG_DEBUG(expr) UL_LOG_AT(debug, isDebugEnabled, expr)
