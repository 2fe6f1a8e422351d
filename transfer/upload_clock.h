#pragma once
// The upload service's sense of time: the tick every upload thread waits
// between two passes (1000 ms), the wall clock in seconds that retirement and
// the debug-switch check use, and the early wake-up of the library's unload.
// Tests shorten the tick and replace the clock; nothing else changes them.
#include <cstdint>

namespace upload_clock {

uint32_t tickMs();
void setTickMs(uint32_t ms);

typedef int64_t (*SecondsClock)();
// Seconds since 1970; the system clock unless a test clock is set (null restores it).
int64_t nowSeconds();
void setClock(SecondsClock clock);

// Waits one tick (or `ms`). Returns early only once unloading has begun.
void waitTick();
void waitMs(uint32_t ms);

// The library is going away: every wait returns at once from now on.
void beginUnload();
bool unloading();

}  // namespace upload_clock
