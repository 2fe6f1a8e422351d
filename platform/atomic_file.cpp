/*
 * Replaces a file by writing a hidden temporary sibling, setting its permission bits, flushing it,
 * renaming it over the target and then flushing the folder so the rename itself survives a crash.
 * replaceFile settles the permission bits before anything is created. After mkstemp succeeds, any
 * failing step removes the temporary file and hands back the errno of the first step that failed.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The parent folder of a path: "a.txt" gives ".", "/a.txt" gives "/", and "/x/y/a.txt" gives
// "/x/y".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Loops because write may accept fewer bytes than asked. EINTR retries the write, and a write that
// takes zero bytes is reported as ENOSPC so that errno always names a reason.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& bytes, unsigned newMode, bool privateOnly) {
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return false;
  }
  // Only the permission, setuid, setgid and sticky bits of newMode are used.
  mode_t mode = static_cast<mode_t>(newMode & 07777);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // An existing file's bits win over newMode: for example, an existing 0644 file with
    // privateOnly ends as 0644 & ~077 = 0600.
    mode = st.st_mode & 07777;
  }
  if (privateOnly) mode &= ~static_cast<mode_t>(077);

  // The temporary file sits beside the target so that the rename stays on one
  // file system; mkstemp creates it readable only by the user.
  const std::string folder = folderOf(path);
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = folder + "/." + base + ".tmpXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  const std::string tmp(name.data());

  // The short-circuit stops at the first failing step, so errno still names it. fsync runs before
  // the rename so the path never shows content that is not yet on disk.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  // A failing close can report a write error that was put off, so it counts only when every
  // earlier step succeeded.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  // Make the rename itself durable.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder flush is best effort: its failure does not change the result, because the new
  // content is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace platform
