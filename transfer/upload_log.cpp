/*
 * Provides the upload service's single log writer, created on first use.
 */
#include "transfer/upload_log.h"

LogWriter& uploadLog() {
  static LogWriter writer("FileUpload");
  return writer;
}
