/*
 * Checks a path against copies of PATH_MAX and NAME_MAX by splitting it at each slash and
 * measuring every name between slashes.
 */
#include "platform/path_limits.h"

#include <limits.h>

namespace platform {

static_assert(PATH_MAX == kMaxPathBytes && NAME_MAX == kMaxNameBytes, "the limits of this system");

bool withinPathLimits(const std::string& path) {
  // A length of exactly 4096 also fails, because the terminating NUL needs a byte.
  if (path.size() >= kMaxPathBytes) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > kMaxNameBytes) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace platform
