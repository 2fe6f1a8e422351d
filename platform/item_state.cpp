/*
 * Snapshots a path with lstat, so a link is recorded as itself, and compares two snapshots; an
 * empty or unreadable path gives the absent default.
 */
#include "platform/item_state.h"

#include <sys/stat.h>

namespace platform {

ItemState ItemState::of(const std::string& path) {
  ItemState s;
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return s;
  s.present = true;
  s.directory = S_ISDIR(st.st_mode);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.device = static_cast<uint64_t>(st.st_dev);
  return s;
}

bool ItemState::sameAs(const ItemState& o) const {
  if (present != o.present) return false;
  if (!present) return true;
  if (directory != o.directory || inode != o.inode || device != o.device) return false;
  // A file must also keep its size and nanosecond mtime, so a rewrite in place that keeps the
  // inode still counts as changed.
  return directory || (size == o.size && mtimeNs == o.mtimeNs);
}

}  // namespace platform
