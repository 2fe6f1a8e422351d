#pragma once
// The state a path is in, to tell later whether something else changed it:
// nothing there, or an item with its kind, size, modification time in
// nanoseconds and inode. A symbolic link is taken as itself, never followed.
#include <cstdint>
#include <string>

namespace platform {

struct ItemState {
  bool present = false;
  bool directory = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  // The state of `path` now (UTF-8).
  static ItemState of(const std::string& path);
  // The same item, unchanged. A folder is compared by its identity only:
  // its time moves whenever an entry inside it comes or goes.
  bool sameAs(const ItemState& other) const;
};

}  // namespace platform
