#pragma once
// Ground floor of the rsync engine: result codes, the module-wide stop flag,
// the engine's log, memory helpers and the file-open helpers.
//
// The engine is written in a plain style: plain structures, every operation
// returns an rsync_result code, nothing is thrown, and what an operation
// allocates belongs to its caller, who frees it with the matching free
// operation.
#include <atomic>
#include <cstddef>
#include <cstdio>

enum rsync_result {
  RSYNC_DONE = 0,
  RSYNC_BLOCKED = 1,
  RSYNC_RUNNING = 2,
  RSYNC_IO_ERROR = 100,
  RSYNC_SYNTAX_ERROR = 101,
  RSYNC_MEM_ERROR = 102,
  RSYNC_INPUT_ENDED = 103,
  RSYNC_BAD_MAGIC = 104,
  RSYNC_UNIMPLEMENTED = 105,
  RSYNC_CORRUPT = 106,
  RSYNC_INTERNAL_ERROR = 107,
  RSYNC_PARAM_ERROR = 108,
};

// 1 means stop: every running or later rsync operation ends at its next test
// until the flag is cleared. Written by the upload service on its caller's
// thread, read on the upload threads.
extern std::atomic<int> rsyncStopFlag;
int set_rsync_stop_flag(int value);
inline bool rs_stop_requested() { return rsyncStopFlag.load(std::memory_order_relaxed) == 1; }
// The same test for the states that log the stop: "stop sync".
bool rs_stop_logged();

const char* rs_result_text(int code);

// Log levels 0 (emergency) to 7 (trace); lines up to level 6 are produced.
// Each line goes to standard error and is appended to "rdiff.log" in the
// user's log folder ($XDG_STATE_HOME/orvanta/log).
enum { RS_LOG_CRIT = 2, RS_LOG_ERR = 3, RS_LOG_INFO = 6, RS_LOG_DEBUG = 7 };
void rsync_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A statistics line, "librsync: <text>", to the same places.
void rsync_log_stats(const char* text);
#define rs_error(...) rsync_log(RS_LOG_ERR, __VA_ARGS__)
#define rs_fatal(...) rsync_log(RS_LOG_CRIT, __VA_ARGS__)
#define rs_trace(...) rsync_log(RS_LOG_DEBUG, __VA_ARGS__)

// malloc that logs "couldn't allocate instance of <name>" on failure.
void* rs_alloc_or_log(size_t size, const char* name);
void* rs_alloc_zeroed(size_t size, const char* name);

// A null name or "-" is standard input (or standard output for a "w" mode).
FILE* rs_file_open_a(const char* name, const char* mode);
FILE* rs_file_open_w(const wchar_t* name, const wchar_t* mode);
// Standard input and output stay open (0); null gives 100; else fclose's result.
int rs_file_release(FILE* file);
