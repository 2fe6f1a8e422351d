/*
 * Creates folders and files that only the effective user can reach. Folders are checked with lstat
 * and folderProblem. A file is opened through openFile either as new with O_EXCL or, when the name
 * exists, without following links, and it is kept only when reusable approves the open descriptor.
 * parseMode turns an fopen mode into open flags plus the stdio mode that openPrivateStream hands
 * to fdopen.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/beneath.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The problem with an existing folder's state, and the errno that tells it.
std::string folderProblem(const struct stat& st, const std::string& path, int& error) {
  // The checks run in a fixed order, so a link is reported as ELOOP even when it belongs to
  // another user.
  if (S_ISLNK(st.st_mode)) {
    error = ELOOP;
    return "the folder " + path + " is a symbolic link";
  }
  if (!S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
    return path + " is not a folder";
  }
  if (st.st_uid != ::geteuid()) {
    error = EPERM;
    return "the folder " + path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  // Group or other write permission refuses the folder. Read bits alone pass this check.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = EACCES;
    return "other users may write to the folder " + path;
  }
  return std::string();
}

struct Mode {
  int flags = 0;
  bool mustExist = false;
  bool truncate = false;
  std::string stdio;  // for fdopen
};

bool parseMode(const char* text, Mode& out) {
  if (text == nullptr || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return false;
  bool update = false;
  for (const char* c = text; *c; ++c) {
    if (*c == '+') update = true;
    // 'x' is dropped from the stdio string. Example: "wbx" gives O_WRONLY and the fdopen mode
    // "wb".
    if (*c != 'x') out.stdio += *c;
  }
  // Any '+' makes the file read-write, so "a+" gives O_RDWR | O_APPEND.
  out.flags = update ? O_RDWR : (text[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (text[0] == 'a') out.flags |= O_APPEND;
  out.mustExist = text[0] == 'r';
  out.truncate = text[0] == 'w';
  return true;
}

// A file that may be used again: regular, this user's, one name.
bool reusable(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  // A second name means another hard link reaches the same data, so the file is refused with
  // EMLINK.
  if (st.st_nlink != 1) {
    errno = EMLINK;
    return false;
  }
  return true;
}

void closeKeepingErrno(int fd) {
  // Saving errno keeps the caller's error from being overwritten by close.
  const int e = errno;
  ::close(fd);
  errno = e;
}

}  // namespace

std::string privateFolderProblem(const std::string& path) {
  struct stat st;
  if (path.empty()) return "no folder is named";
  // Any lstat failure gives an empty answer, because there is nothing there yet to refuse.
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  int error = 0;
  return folderProblem(st, path, error);
}

bool makePrivateFolder(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const std::string parent = parentOf(path);
    // Missing parents are made 0700 too. A parent that already exists is neither checked nor
    // changed.
    if (parent != path && parent != "." && !makeDirs(parent, 0700)) return false;
    // EEXIST is tolerated for a folder made concurrently. The lstat that follows feeds the checks
    // below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(path.c_str(), &st) != 0) return false;
  }
  int error = 0;
  if (!folderProblem(st, path, error).empty()) {
    errno = error;
    return false;
  }
  // Only the owner bits are kept, so 0755 becomes 0700. A folder that is already private gets no
  // chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0) return false;
  return true;
}

int openPrivateFile(const std::string& path, const char* mode, bool* created) {
  Mode m;
  if (created) *created = false;
  if (path.empty() || !parseMode(mode, m)) {
    errno = EINVAL;
    return -1;
  }
  // For "w" and "a" a new file is tried first. For "r" the file must already exist.
  if (!m.mustExist) {
    const int fd = openFile(path, m.flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);  // whatever the umask took away
      if (created) *created = true;
      return fd;
    }
    // Only EEXIST falls through to reopening the existing name. Any other error returns -1 with
    // its errno.
    if (errno != EEXIST) return -1;
  }
  // An existing name: opened without following a link and without blocking
  // on a pipe, and emptied only once it proves to be our own plain file.
  const int fd = openFile(path, m.flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  // Each failing step closes the descriptor but keeps that step's errno.
  if (!reusable(fd) || ::fchmod(fd, 0600) != 0 || (m.truncate && ::ftruncate(fd, 0) != 0)) {
    closeKeepingErrno(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* openPrivateStream(const std::string& path, const char* mode) {
  Mode m;
  // The mode is parsed here for its fdopen string. openPrivateFile parses it again for the flags.
  if (!parseMode(mode, m)) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = openPrivateFile(path, mode);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, m.stdio.c_str());
  // When fdopen fails, the descriptor is closed and fdopen's errno is kept.
  if (f == nullptr) closeKeepingErrno(fd);
  return f;
}

bool keepFilePrivate(const std::string& path) {
  // With O_PATH | O_NOFOLLOW a link is opened as the link itself, which the S_ISREG check below
  // then refuses.
  const int fd = openFile(path, O_PATH | O_NOFOLLOW);
  // A missing file counts as private.
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) {
    // The chmod goes through /proc/self/fd, so it acts on the file already opened and checked, not
    // on whatever the name points to now.
    ok = ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), st.st_mode & 0700) == 0;
  }
  closeKeepingErrno(fd);
  return ok;
}

}  // namespace platform
