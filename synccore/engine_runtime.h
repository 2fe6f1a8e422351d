#pragma once
// The engine's clock, its sleeps, its debug log lines and its trace texts.
//
// The transfer managers and the handler task wait and read the time only
// through these routines, so that a test can replace the clock and the sleeps
// (a sleep that returns at once, a clock it moves by hand). The defaults are
// the wall clock in whole seconds and a real sleep.
#include <cstdint>
#include <string>

#include "shared/log_writer.h"
#include "synccore/engine_globals.h"

namespace engine_runtime {

typedef int64_t (*NowSecondsFn)();
typedef void (*SleepMsFn)(uint32_t ms);

// Seconds since 1970 (or the test's clock).
int64_t nowSeconds();
// Waits ms milliseconds (or runs the test's sleep).
void sleepMs(uint32_t ms);
// Replaces the clock and the sleep; a null pointer restores the default.
void setClockForTest(NowSecondsFn now, SleepMsFn sleep);

// A trace text: handed to the debugger output while traceEnabled is on.
void trace(const std::string& text);

}  // namespace engine_runtime

// A debug entry of the engine's writer "filesync" with this file and line;
// the stream is built only when the writer's level lets debug entries pass.
#define ENGINE_DEBUG(expr)                                        \
  do {                                                            \
    if (fileSyncLog().isDebugEnabled()) {                         \
      LogStream orva_dbg_stream_;                                 \
      orva_dbg_stream_ << expr;                                   \
      fileSyncLog().debug(orva_dbg_stream_, __LINE__, __FILE__);  \
    }                                                             \
  } while (0)
#define ENGINE_ERROR(expr) LOG_ERROR(fileSyncLog(), expr)
