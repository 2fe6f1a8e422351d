#pragma once
// The process heap: handing back memory the allocator keeps after a peak.
#include <cstddef>

namespace platform {

// The process's resident memory in bytes (VmRSS).
size_t residentBytes();

// When resident memory grew by more than `threshold` bytes since the last
// release, gives the pages of the heap's free memory back to the system and
// returns true. The allocator keeps the memory of a freed peak for reuse, so
// resident memory would otherwise stay at the peak until the process ends.
bool releaseFreedPeak(size_t threshold);

}  // namespace platform
