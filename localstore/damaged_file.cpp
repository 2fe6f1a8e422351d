#include "localstore/damaged_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/files.h"

namespace localstore {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string timeText() {
  const std::time_t now = std::time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y%m%d-%H%M%S", &lt);
  return buf;
}

}  // namespace

std::string moveDamagedAside(const std::string& file) {
  const std::string base = file + ".broken-" + timeText();
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (exists(aside) || exists(aside + "-wal")) continue;
    if (!platform::renameNoReplace(file, aside)) {
      if (exists(aside)) continue;  // taken meanwhile
      return std::string();
    }
    // A log left beside a new file would be replayed into it.
    if (exists(file + "-wal") && !platform::renameNoReplace(file + "-wal", aside + "-wal")) {
      platform::removeFile(file + "-wal");
    }
    platform::removeFile(file + "-shm");
    return aside;
  }
  return std::string();
}

}  // namespace localstore
