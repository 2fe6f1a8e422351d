#pragma once
// The engine's clock, its sleeps and its trace texts.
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

// The wait before the next try of work that failed `tries` times in a row
// for a cause that may pass (a full disk or quota, a refused upload):
// `first` seconds, doubled at each further failure, at most 30 minutes.
int64_t retryDelaySeconds(int tries, int64_t first);

// A trace text: handed to the debugger output while traceEnabled is on.
void trace(const std::string& text);

}  // namespace engine_runtime
