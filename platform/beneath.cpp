/*
 * Opens paths below a root folder without following any symbolic link, either with one openat2
 * call confined to the root or by walking the components one at a time from the root's descriptor
 * with O_NOFOLLOW. holds turns an absolute path into a relative one, resolve picks the method, and
 * firstLink walks again only to name a link after a refusal. A process-wide list of named roots,
 * guarded by a mutex, lets openFile, openStream and symlinkOnTheWay send every path below one of
 * them through Beneath and leave other paths to a plain open.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Set only by setBeneathWalkForTest; while true, resolve skips openat2 and always walks.
std::atomic<bool> forceWalk{false};
// Cleared once the kernel answers that it has no openat2.
std::atomic<bool> haveOpenat2{true};

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty components are dropped, so "a//b/" yields {"a", "b"}; "." and ".." are kept for the caller
// to judge.
std::vector<std::string> components(const std::string& relative) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) out.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Used only after an open has failed, to tell a link apart from other reasons for the failure.
bool isLinkAt(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Closes a descriptor and keeps errno.
void closeKeepingErrno(int fd) {
  const int e = errno;
  ::close(fd);
  errno = e;
}

// A descriptor that refers to a link (O_PATH | O_NOFOLLOW opens the link
// itself) is refused like a link on the way.
int refuseLinkDescriptor(int fd) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

// Function-local statics hold the named roots; every access to confinedRoots in this file takes
// confinementLock first.
std::mutex& confinementLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& confinedRoots() {
  static std::vector<std::string> roots;
  return roots;
}

}  // namespace

// Trailing slashes are cut so that "/sync/" and "/sync" compare equal in holds and confineBelow,
// while "/" stays "/".
Beneath::Beneath(const std::string& root) : root_(withoutTrailingSlash(root)) {}

bool Beneath::holds(const std::string& path, std::string* relative) const {
  // A relative or empty root holds nothing. The path must also be longer than the root, so the
  // root is never below itself.
  if (root_.empty() || root_[0] != '/' || path.size() <= root_.size()) return false;
  if (root_ != "/") {
    // Requiring a slash right after the root keeps "/sync2/a" out of the root "/sync".
    if (path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/') return false;
  } else if (path[0] != '/') {
    return false;
  }
  std::string joined;
  for (const std::string& part : components(path.substr(root_.size()))) {
    if (part == ".") continue;
    if (part == "..") return false;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // For example, root "/sync" and path "/sync/./a//b" give "a/b", while "/sync/." leaves nothing
  // and so is not below the root.
  if (joined.empty()) return false;
  if (relative) *relative = joined;
  return true;
}

// This open has no O_NOFOLLOW, so a link that is the root itself is followed, as the header
// allows.
int Beneath::openRoot() const { return ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

int Beneath::walk(const std::string& relative, int flags, unsigned mode) const {
  const std::vector<std::string> parts = components(relative);
  int dir = openRoot();
  if (dir < 0) return -1;
  // Every component but the last must be a real folder. O_NOFOLLOW makes a link fail, and isLinkAt
  // turns that failure into ELOOP.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (isLinkAt(dir, parts[i])) errno = ELOOP;
      closeKeepingErrno(dir);
      return -1;
    }
    ::close(dir);
    dir = next;
  }
  // The last component gets the caller's flags. With O_DIRECTORY, a link here fails as ENOTDIR,
  // which is rewritten to ELOOP.
  const int fd = ::openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == ENOTDIR && isLinkAt(dir, parts.back())) errno = ELOOP;
  closeKeepingErrno(dir);
  return fd;
}

int Beneath::resolve(const std::string& relative, int flags, unsigned mode) const {
  // O_TMPFILE includes the O_DIRECTORY bit, so it is tested as a whole mask. A mode is passed only
  // when creating, because openat2 refuses a nonzero mode otherwise.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  if (!forceWalk.load() && haveOpenat2.load()) {
    const int root = openRoot();
    if (root < 0) return -1;
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = creates ? mode : 0;
    // RESOLVE_BENEATH refuses escapes through ".." or absolute names. RESOLVE_NO_SYMLINKS refuses
    // every link, the last component included, with ELOOP.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EAGAIN || errno == EINTR));
    const int error = errno;
    ::close(root);
    if (fd >= 0) return refuseLinkDescriptor(static_cast<int>(fd));
    errno = error;
    // Only ENOSYS falls back to the walk, and it is remembered so later calls skip openat2. Any
    // other error is the final answer.
    if (error != ENOSYS) return -1;
    haveOpenat2 = false;
  }
  return refuseLinkDescriptor(walk(relative, flags, creates ? mode : 0));
}

std::string Beneath::firstLink(const std::string& relative) const {
  const std::vector<std::string> parts = components(relative);
  int dir = openRoot();
  if (dir < 0) return std::string();
  std::string walked = root_ == "/" ? std::string() : root_;
  std::string found;
  // The walk stops without naming a link at the first missing entry, at a non-folder before the
  // end, or after the last component. Starting from an empty string under root "/" keeps the names
  // from beginning with "//".
  for (size_t i = 0; i < parts.size(); ++i) {
    walked += "/" + parts[i];
    struct stat st;
    if (::fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      found = walked;
      break;
    }
    if (i + 1 == parts.size() || !S_ISDIR(st.st_mode)) break;
    const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (isLinkAt(dir, parts[i])) found = walked;
      break;
    }
    ::close(dir);
    dir = next;
  }
  ::close(dir);
  return found;
}

int Beneath::open(const std::string& path, int flags, unsigned mode) const {
  std::string relative;
  // A path outside the root is refused with EXDEV before anything on disk is touched.
  if (!holds(path, &relative)) {
    errno = EXDEV;
    return -1;
  }
  const int fd = resolve(relative, flags, mode);
  // O_DIRECTORY | O_NOFOLLOW meets a link at the end as "not a folder".
  if (fd < 0 && errno == ENOTDIR && !firstLink(relative).empty()) errno = ELOOP;
  return fd;
}

int Beneath::openFolderOf(const std::string& path, std::string& name) const {
  std::string relative;
  if (!holds(path, &relative)) {
    errno = EXDEV;
    return -1;
  }
  // For example, "a/b/c.txt" sets name to "c.txt" and opens root + "/a/b" through open, so those
  // folders pass the same link checks; "c.txt" alone opens the root.
  const size_t slash = relative.rfind('/');
  name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (slash == std::string::npos) return openRoot();
  return open(root_ + (root_ == "/" ? "" : "/") + relative.substr(0, slash), O_PATH | O_DIRECTORY);
}

std::string Beneath::linkOnTheWay(const std::string& path) const {
  std::string relative;
  if (!holds(path, &relative)) return std::string();
  // Most paths hold no link: one resolution that refuses links answers for
  // them; only a refusal walks the components to name the link. A missing
  // entry, or a file where a folder would be, ends the way without a link.
  const int fd = resolve(relative, O_PATH, 0);
  if (fd >= 0) {
    ::close(fd);
    return std::string();
  }
  return errno == ELOOP ? firstLink(relative) : std::string();
}

void setBeneathWalkForTest(bool walk) { forceWalk = walk; }

void confineBelow(const std::string& root) {
  const std::string clean = withoutTrailingSlash(root);
  // A relative or empty root is ignored, and a root named twice is kept only once.
  if (clean.empty() || clean[0] != '/') return;
  std::lock_guard<std::mutex> hold(confinementLock());
  for (const std::string& known : confinedRoots()) {
    if (known == clean) return;
  }
  confinedRoots().push_back(clean);
}

bool confinementOf(const std::string& path, Beneath& out) {
  std::lock_guard<std::mutex> hold(confinementLock());
  const std::string* best = nullptr;
  for (const std::string& root : confinedRoots()) {
    // Every matching root holds the path, so the shortest is the outermost: for "/h/u/sync/a",
    // "/h/u" wins over "/h/u/sync".
    if (Beneath(root).holds(path) && (best == nullptr || root.size() < best->size())) best = &root;
  }
  if (best == nullptr) return false;
  // The root is copied out, so the caller's Beneath stays usable after the lock is released.
  out = Beneath(*best);
  return true;
}

void clearConfinementsForTest() {
  std::lock_guard<std::mutex> hold(confinementLock());
  confinedRoots().clear();
}

int openFile(const std::string& path, int flags, unsigned mode) {
  Beneath confined;
  if (confinementOf(path, confined)) return confined.open(path, flags, mode);
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

FILE* openStream(const std::string& path, const char* mode) {
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  std::string plain;
  bool update = false;
  int extra = 0;
  // Each character but 'x' is passed on to fdopen, and 'x' becomes O_EXCL: "wx" opens with
  // O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, and fdopen gets "w".
  for (const char* c = mode; *c; ++c) {
    if (*c == '+') update = true;
    if (*c == 'x') {
      extra |= O_EXCL;
      continue;  // fdopen has no use for it
    }
    plain += *c;
  }
  // A '+' anywhere in the mode makes the open read-write; otherwise the first letter decides.
  int flags = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  const int fd = openFile(path, flags | extra, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, plain.c_str());
  // If fdopen fails, the descriptor is closed without losing fdopen's errno.
  if (f == nullptr) closeKeepingErrno(fd);
  return f;
}

std::string symlinkOnTheWay(const std::string& path) {
  Beneath confined;
  if (!confinementOf(path, confined)) return std::string();
  return confined.linkOnTheWay(path);
}

}  // namespace platform
