// The process heap over glibc's allocator.
#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
// Resident memory right after the last release.
std::atomic<size_t> residentAfterRelease{0};
}  // namespace

size_t residentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long total = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &total, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

bool releaseFreedPeak(size_t threshold) {
  const size_t now = residentBytes();
  const size_t before = residentAfterRelease.load();
  if (now <= before || now - before <= threshold) return false;
  ::malloc_trim(0);
  residentAfterRelease.store(residentBytes());
  return true;
}

}  // namespace platform
