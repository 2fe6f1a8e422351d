#pragma once
// The process heap: handing back memory the allocator keeps after a peak.
#include <cstddef>

namespace platform {

// Bytes the heap holds free for later allocations (in every arena).
size_t freeHeapBytes();

// When the heap holds more than `threshold` bytes free, gives the free pages
// back to the system (the allocator keeps the memory of a freed peak for
// reuse, so resident memory would otherwise stay at the peak). True when it
// did. Takes a few milliseconds on a large heap.
bool releaseFreeHeap(size_t threshold);

}  // namespace platform
