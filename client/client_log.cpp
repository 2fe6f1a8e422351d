/*
 * uiLog hands out one shared writer, built on its first call.
 */
#include "client/client_log.h"

LogWriter& uiLog() {
  static LogWriter writer("UserInterface");
  return writer;
}
