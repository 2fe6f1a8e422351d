#pragma once
// Monotonic time and sleeping (the counterparts of GetTickCount and Sleep).
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t tickCountMs();
void sleepMs(uint32_t ms);

}  // namespace platform
