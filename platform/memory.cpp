// The process heap over glibc's allocator.
#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

// Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
// page size. A failure to open or parse gives 0.
size_t residentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long total = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &total, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

bool releaseFreedPeak(size_t residentBefore, size_t threshold) {
  const size_t now = residentBytes();
  // The first test keeps the unsigned subtraction from wrapping. Example: before 100 MB, now 180
  // MB, threshold 64 MB gives growth of 80 MB, so the heap is trimmed.
  if (now <= residentBefore || now - residentBefore <= threshold) return false;
  ::malloc_trim(0);
  return true;
}

}  // namespace platform
