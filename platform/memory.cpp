// The process heap over glibc's allocator.
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

size_t freeHeapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.fordblks;
}

bool releaseFreeHeap(size_t threshold) {
  if (freeHeapBytes() <= threshold) return false;
  ::malloc_trim(0);
  return true;
}

}  // namespace platform
