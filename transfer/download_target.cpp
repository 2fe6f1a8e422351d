#include "transfer/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The permission bits the downloaded file gets: those of the file it
// replaces, else what any program's new file gets under the umask.
unsigned targetMode(const TargetState& now) {
  if (now.exists && S_ISREG(now.mode)) return now.mode & 0777;
  return platform::newFileMode();
}

// Sets the work file's mode through a descriptor of its own, never through a
// link, so the target never exists with the work file's private mode.
bool setWorkFileMode(const std::string& workFile, unsigned mode) {
  const int fd = ::open(workFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, mode) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int replaceUnchangedTarget(const std::string& workFile, const std::string& target, const TargetState& noted) {
  const TargetState now = TargetState::of(target);
  if (!now.sameAs(noted)) {
    DL_LOG_ERROR("target changed during download, kept as it is: " << target);
    return FL_DOWNLOAD_TARGET_CHANGED;
  }
  const bool modeSet = setWorkFileMode(workFile, targetMode(now));
  if (!modeSet) DL_LOG_ERROR("the work file's mode cannot be set, errno " << errno << ", path:" << workFile);
  const bool moved =
      noted.exists ? platform::renameReplace(workFile, target) : platform::renameNoReplace(workFile, target);
  const int error = errno;
  if (moved) return 0;
  // Still a work file: private again.
  if (modeSet) setWorkFileMode(workFile, 0600);
  if (!noted.exists && error == EEXIST) {
    DL_LOG_ERROR("target changed during download, kept as it is: " << target);
    return FL_DOWNLOAD_TARGET_CHANGED;
  }
  DL_LOG_ERROR("rename tmp_file to the target failed, errno " << error << ", path:" << target);
  // Across file systems the rename is a copy, which a full disk refuses.
  return downloadErrorOf(FL_DOWNLOAD_RENAME_ERROR, error);
}
