/*
 * Provides the download service's one "DownLoad" log writer, made on first use.
 */
#include "transfer/download_log.h"

LogWriter& downloadLog() {
  static LogWriter writer("DownLoad");
  return writer;
}
