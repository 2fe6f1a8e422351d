#pragma once
// Crash-safe replacement of a whole file (the counterpart of writing a file
// and MoveFileEx(REPLACE_EXISTING)).
#include <string>

namespace platform {

// Replaces the file at `path` (UTF-8) with `bytes`: writes a temporary file
// in the same folder, flushes it to disk and renames it over the old file, so
// the path holds either the old or the new content at every moment. A new
// file gets `newMode`; an existing one keeps its permission bits, without the
// group and other bits when `privateOnly` is set. On failure (no folder, no
// rights, a full disk) the result is false, errno tells why, and the old file
// is untouched.
bool replaceFile(const std::string& path, const std::string& bytes, unsigned newMode = 0600,
                 bool privateOnly = false);

}  // namespace platform
