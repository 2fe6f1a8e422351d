/*
 * Keeps the engine's clock and sleep as atomic function pointers that start as the wall clock in
 * whole seconds and a real platform sleep. nowSeconds and sleepMs call whichever pointer is
 * stored, so a test's swap through setClockForTest takes effect on the next call from any thread.
 */
#include "synccore/engine_runtime.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "platform/clock.h"

namespace engine_runtime {
namespace {

int64_t wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
void realSleep(uint32_t ms) { platform::sleepMs(ms); }

std::atomic<NowSecondsFn> nowFn(&wallSeconds);
std::atomic<SleepMsFn> sleepFn(&realSleep);

}  // namespace

int64_t nowSeconds() { return nowFn.load()(); }

void sleepMs(uint32_t ms) { sleepFn.load()(ms); }

void setClockForTest(NowSecondsFn now, SleepMsFn sleep) {
  nowFn = now ? now : &wallSeconds;
  sleepFn = sleep ? sleep : &realSleep;
}

int64_t retryDelaySeconds(int tries, int64_t first) {
  const int64_t kLongest = 30 * 60;
  // A first delay of zero or less becomes 1. With first 60 and tries 3, the loop doubles twice,
  // giving 240. With tries 7 it stops at 1920, and the cap returns 1800.
  int64_t delay = std::max<int64_t>(first, 1);
  for (int i = 1; i < tries && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

void trace(const std::string& text) { outputDebugText(traceEnabled.load(), text); }

}  // namespace engine_runtime
