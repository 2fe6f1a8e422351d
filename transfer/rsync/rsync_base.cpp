/*
 * Support shared by the rsync engine: the stop flag that long loops poll, texts for result codes,
 * logging to stderr and to an rdiff.log file, allocation that logs its failures, and opening and
 * closing of files. In the file functions, "-" or a null name stands for the standard streams, and
 * those are never closed.
 */
#include "transfer/rsync/rsync_base.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/beneath.h"
#include "platform/private_files.h"
#include "platform/text.h"
#include "shared/log_writer.h"

// Atomic, so it can be set from one thread while jobs on other threads read it.
std::atomic<int> rsyncStopFlag{0};

int set_rsync_stop_flag(int value) {
  rsyncStopFlag.store(value);
  return 0;
}

bool rs_stop_logged() {
  if (!rs_stop_requested()) return false;
  rs_error("stop sync");
  return true;
}

const char* rs_result_text(int code) {
  switch (code) {
    case RSYNC_DONE: return "OK";
    case RSYNC_BLOCKED: return "blocked waiting for input or output buffers";
    case RSYNC_RUNNING: return "still running";
    case RSYNC_IO_ERROR: return "IO error";
    case RSYNC_SYNTAX_ERROR: return "bad command line syntax";
    case RSYNC_MEM_ERROR: return "out of memory";
    case RSYNC_INPUT_ENDED: return "unexpected end of input";
    case RSYNC_BAD_MAGIC: return "bad magic number at start of stream";
    case RSYNC_UNIMPLEMENTED: return "unimplemented case";
    case RSYNC_CORRUPT: return "stream corrupt";
    case RSYNC_INTERNAL_ERROR: return "library internal error";
    default: return "unexplained problem";
  }
}

namespace {

// Levels above 6 are dropped, so level-7 messages are never written.
const int kLogLevel = 6;
// "rdiff.log" in the user's log folder.
std::string logFile() {
  // The path is computed once, on first use; when it is empty, lines go to stderr only.
  static const std::string path = logFilePath("rdiff.log");
  return path;
}

const char* severityPrefix(int level) {
  switch (level) {
    case 0: return "EMERGENCY! ";
    case 1: return "ALERT! ";
    case 2: return "CRITICAL! ";
    case 3: return "ERROR: ";
    case 4: return "Warning: ";
    default: return "";
  }
}

}  // namespace

namespace {

void writeLine(const char* line) {
  fputs(line, stderr);
  // One open-write-close per line, so jobs on several threads append whole lines.
  if (FILE* log = logFile().empty() ? nullptr : platform::openPrivateStream(logFile(), "ab")) {
    fputs(line, log);
    fclose(log);
  }
}

}  // namespace

void rsync_log(int level, const char* format, ...) {
  if (level < 0 || level > 7 || level > kLogLevel) return;
  char message[1000];
  va_list args;
  va_start(args, format);
  // A message longer than 999 characters is cut, and the whole line is capped at 1099 characters.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char line[1100];
  snprintf(line, sizeof line, "%s: %s(%s) %s\n", "librsync", severityPrefix(level), "librsync", message);
  writeLine(line);
}

void rsync_log_stats(const char* text) {
  if (RS_LOG_INFO > kLogLevel) return;
  char line[1100];
  snprintf(line, sizeof line, "%s: %s%s\n", "librsync", severityPrefix(RS_LOG_INFO), text);
  writeLine(line);
}

void* rs_alloc_or_log(size_t size, const char* name) {
  // A zero size still allocates one byte, so success never yields null; a failure is logged as
  // fatal and returns null.
  void* p = malloc(size ? size : 1);
  if (!p) rs_fatal("couldn't allocate instance of %s", name);
  return p;
}

void* rs_alloc_zeroed(size_t size, const char* name) {
  void* p = rs_alloc_or_log(size, name);
  if (p) memset(p, 0, size ? size : 1);
  return p;
}

FILE* rs_file_open_a(const char* name, const char* mode) {
  const bool writing = mode && mode[0] == 'w';
  // A null name or "-" maps to stdout when the mode starts with 'w', otherwise to stdin.
  if (!name || strcmp(name, "-") == 0) return writing ? stdout : stdin;
  FILE* f = fopen(name, mode);
  if (!f) rs_error("Error opening \"%s\" for %s: %s", name, writing ? "write" : "read", strerror(errno));
  return f;
}

FILE* rs_file_open_w(const wchar_t* name, const wchar_t* mode) {
  // A null mode defaults to "rb".
  const std::string m = mode ? platform::wideToUtf8(mode) : std::string("rb");
  const bool writing = !m.empty() && m[0] == 'w';
  if (!name || wcscmp(name, L"-") == 0) return writing ? stdout : stdin;
  const std::string path = platform::wideToUtf8(name);
  FILE* f = platform::openStream(path, m.c_str());
  if (!f) {
    // Printed, not logged.
    printf("Error opening \"%s\" for %s: %s\n", path.c_str(), writing ? "write" : "read", strerror(errno));
    fflush(stdout);
  }
  return f;
}

int rs_file_release(FILE* file) {
  if (!file) return RSYNC_IO_ERROR;
  // The standard streams are never closed; a null file counts as an I/O error, and otherwise
  // fclose's result is returned.
  if (file == stdin || file == stdout) return 0;
  return fclose(file);
}
