#pragma once
// The process heap: handing back memory the allocator keeps after a peak.
#include <cstddef>

namespace platform {

// The process's resident memory in bytes (VmRSS).
size_t residentBytes();

// When resident memory grew by more than `threshold` bytes beyond
// `residentBefore` (its size when the caller's work began), gives the pages
// of the heap's free memory back to the system and returns true. The
// allocator keeps the memory of a freed peak for reuse, so resident memory
// would otherwise stay at the peak until the process ends. Each caller
// measures from its own start: work of other threads that gave memory back
// meanwhile, at a moment when this peak was still in use, changes nothing.
bool releaseFreedPeak(size_t residentBefore, size_t threshold);

}  // namespace platform
