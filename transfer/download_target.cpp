#include "transfer/download_target.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"
#include "transfer/download_errors.h"
#include "transfer/download_log.h"

TargetState TargetState::of(const std::string& path) {
  TargetState state;
  state.noted = true;
  struct stat st;
  // The entry itself; below the sync folder never through a link on the way.
  if (!platform::entryStat(path, st)) return state;  // absent (or unreachable, which reads as absent)
  state.exists = true;
  state.size = static_cast<int64_t>(st.st_size);
  state.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.inode = static_cast<uint64_t>(st.st_ino);
  state.device = static_cast<uint64_t>(st.st_dev);
  state.mode = static_cast<uint32_t>(st.st_mode);
  return state;
}

bool TargetState::sameAs(const TargetState& other) const {
  if (!noted || !other.noted || exists != other.exists) return false;
  if (!exists) return true;
  return size == other.size && mtimeNs == other.mtimeNs && inode == other.inode && device == other.device &&
         mode == other.mode;
}

int replaceUnchangedTarget(const std::string& workFile, const std::string& target, const TargetState& noted) {
  if (!TargetState::of(target).sameAs(noted)) {
    DL_LOG_ERROR("target changed during download, kept as it is: " << target);
    return FL_DOWNLOAD_TARGET_CHANGED;
  }
  const bool moved =
      noted.exists ? platform::renameReplace(workFile, target) : platform::renameNoReplace(workFile, target);
  const int error = errno;
  if (moved) return 0;
  if (!noted.exists && error == EEXIST) {
    DL_LOG_ERROR("target changed during download, kept as it is: " << target);
    return FL_DOWNLOAD_TARGET_CHANGED;
  }
  DL_LOG_ERROR("rename tmp_file to the target failed, errno " << error << ", path:" << target);
  // Across file systems the rename is a copy, which a full disk refuses.
  return downloadErrorOf(FL_DOWNLOAD_RENAME_ERROR, error);
}
