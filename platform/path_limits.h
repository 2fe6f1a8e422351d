#pragma once
// The limits the file system puts on a local path: shorter than PATH_MAX
// bytes (4096, its terminating NUL included) and no name longer than
// NAME_MAX bytes (255). Paths are UTF-8.
#include <cstddef>
#include <string>

namespace platform {

constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxNameBytes = 255;

// True when the path and each of its names are within the limits.
bool withinPathLimits(const std::string& path);

}  // namespace platform
