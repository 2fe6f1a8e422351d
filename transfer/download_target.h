#pragma once
// What a download's target looked like when its order was placed, and the
// replacement of the target that happens only while it still looks so: a
// download never replaces a file that the user created, edited, replaced or
// removed while it ran.
#include <cstdint>
#include <string>

struct TargetState {
  bool noted = false;    // taken (an order notes it; a state never taken matches nothing)
  bool exists = false;   // something stood at the path (file, folder or link)
  int64_t size = 0;
  int64_t mtimeNs = 0;   // modification time, nanoseconds since 1970
  uint64_t inode = 0;
  uint64_t device = 0;
  uint32_t mode = 0;     // file type and permission bits

  // The state of the entry at a path now (the entry itself, never what a link points to).
  static TargetState of(const std::string& path);
  bool sameAs(const TargetState& other) const;
};

// Moves the work file onto the target while the target is as `noted`, with
// the mode the user's file is to have (set on the work file before the
// move: a replaced file's permission bits, else 0666 less the umask): 0, or
// FL_DOWNLOAD_TARGET_CHANGED (the target stays as it is and the work file is
// left for the caller to remove), FL_DOWNLOAD_NO_SPACE (a copy across file
// systems found the disk full), or FL_DOWNLOAD_RENAME_ERROR. A target that
// was absent is never replaced: one made in the meantime, even at the last
// moment, counts as a change.
int replaceUnchangedTarget(const std::string& workFile, const std::string& target, const TargetState& noted);
