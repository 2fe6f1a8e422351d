// renameat2 and the OFD locks need _GNU_SOURCE, which g++ always defines.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/beneath.h"
#include "platform/paths.h"

namespace platform {

const char* const kAttributesXattr = "user.orva.attributes";

namespace {

std::mutex& inUseLock() {
  static std::mutex m;
  return m;
}
std::set<std::string>& inUseMarks() {
  static std::set<std::string> marks;
  return marks;
}

// The last component of a path, trailing separators ignored.
std::string baseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  size_t begin = path.find_last_of('/', end);
  begin = (begin == std::string::npos) ? 0 : begin + 1;
  return path.substr(begin, end - begin + 1);
}

std::string dirName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

// Where an entry lies, for the *at calls. Below a named sync folder
// (beneath.h) its folder is opened without passing a link and the name is
// the entry's own; elsewhere the whole path is taken from the current
// folder, as the plain calls take it.
class EntryAt {
 public:
  explicit EntryAt(const std::string& path) {
    Beneath confined;
    if (!path.empty() && confinementOf(path, confined)) {
      confined_ = true;
      dir_ = confined.openFolderOf(path, name_);
      if (dir_ < 0) error_ = errno;
    } else {
      name_ = path;
    }
  }
  ~EntryAt() {
    if (confined_ && dir_ >= 0) ::close(dir_);
  }
  EntryAt(const EntryAt&) = delete;
  EntryAt& operator=(const EntryAt&) = delete;

  // False (errno set: ELOOP for a link on the way) when the folder could not be reached.
  bool ok() const {
    if (confined_ && dir_ < 0) {
      errno = error_;
      return false;
    }
    return true;
  }
  bool confined() const { return confined_; }
  int dir() const { return dir_; }
  const char* name() const { return name_.c_str(); }
  // The entry's own state, never what a link points to.
  bool stat(struct stat& st) const { return ok() && ::fstatat(dir_, name(), &st, AT_SYMLINK_NOFOLLOW) == 0; }
  // The name of another entry of the same folder, for use with dir().
  std::string sibling(const std::string& other) const {
    if (confined_) return other;
    const std::string folder = dirName(name_);
    return (folder == "/" ? std::string() : folder) + "/" + other;
  }
  // A path for the calls without an *at form (the extended attributes):
  // below a sync folder it goes through the folder's descriptor.
  std::string path() const { return confined_ ? "/proc/self/fd/" + std::to_string(dir_) + "/" + name_ : name_; }
  // The folder's path with every link resolved (the entry's own name left out).
  std::string canonicalFolder() const {
    if (confined_) {
      char buf[4096];
      const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dir_)).c_str(), buf, sizeof(buf) - 1);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    char* real = ::realpath(dirName(name_).c_str(), nullptr);
    if (real == nullptr) return std::string();
    const std::string out(real);
    std::free(real);
    return out;
  }

 private:
  bool confined_ = false;
  int dir_ = AT_FDCWD;
  int error_ = 0;
  std::string name_;
};

uint32_t storedBits(const std::string& path) {
  char buf[32];
  ssize_t n = lgetxattr(path.c_str(), kAttributesXattr, buf, sizeof(buf) - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  return static_cast<uint32_t>(std::strtoul(buf, nullptr, 10)) & (kAttrHidden | kAttrSystem);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies a regular file's bytes and permission bits into a new entry
// `toName` of the folder `toDir` (which must not exist) and syncs it.
bool copyFileTo(const EntryAt& from, int toDir, const std::string& toName) {
  int in = ::openat(from.dir(), from.name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  int out = ::openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  // A move keeps the permission bits whatever the umask took away.
  ::fchmod(out, st.st_mode & 07777);
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  int e = errno;
  if (ok && ::fsync(out) != 0) {
    ok = false;
    e = errno;
  }
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlinkat(toDir, toName.c_str(), 0);
    errno = e;
  }
  return ok;
}

// Recreates a link's text as the entry `toName` of the folder `toDir`.
bool copyLinkTo(const EntryAt& from, int toDir, const std::string& toName) {
  std::vector<char> buf(4096);
  ssize_t n = ::readlinkat(from.dir(), from.name(), buf.data(), buf.size() - 1);
  if (n < 0) return false;
  buf[static_cast<size_t>(n)] = '\0';
  return ::symlinkat(buf.data(), toDir, toName.c_str()) == 0;
}

// A work name beside the target for a copy across file systems.
std::string workNameFor(const EntryAt& to) {
  static std::mutex m;
  static unsigned counter = 0;
  unsigned n;
  {
    std::lock_guard<std::mutex> g(m);
    n = ++counter;
  }
  return to.sibling(".orva-move-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
}

// Moves a file or a link to another file system: copy beside the target,
// put it in place (replacing or not), then remove the source.
bool moveAcross(const EntryAt& from, const EntryAt& to, bool replace) {
  struct stat st;
  if (!from.stat(st) || !to.ok()) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = EXDEV;  // folders are not copied across file systems
    return false;
  }
  const std::string work = workNameFor(to);
  bool copied = S_ISLNK(st.st_mode) ? copyLinkTo(from, to.dir(), work) : copyFileTo(from, to.dir(), work);
  if (!copied) return false;
  int rc = replace ? ::renameat(to.dir(), work.c_str(), to.dir(), to.name())
                   : ::renameat2(to.dir(), work.c_str(), to.dir(), to.name(), RENAME_NOREPLACE);
  if (rc != 0 && !replace && errno == EINVAL) {
    // No RENAME_NOREPLACE on this file system: a hard link never replaces.
    rc = ::linkat(to.dir(), work.c_str(), to.dir(), to.name(), 0);
    if (rc == 0) ::unlinkat(to.dir(), work.c_str(), 0);
  }
  if (rc != 0) {
    int e = errno;
    ::unlinkat(to.dir(), work.c_str(), 0);
    errno = e;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    // Make the new name durable before the old one goes.
    const std::string folder = to.confined() ? std::string(".") : dirName(to.name());
    int dfd = ::openat(to.dir(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  if (::unlinkat(from.dir(), from.name(), 0) != 0) {
    // The target is complete; a source that cannot be removed is a failure of the move.
    return false;
  }
  return true;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (::getcwd(buf, sizeof(buf)) == nullptr) return path;
  std::string cwd(buf);
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// The mount a path lies on: its device and, where the kernel tells it, the
// mount id (two mounts of one file system share the device but not a rename).
struct MountId {
  dev_t dev = 0;
  uint64_t mount = 0;
  bool hasMount = false;
  bool operator==(const MountId& o) const {
    return dev == o.dev && (!hasMount || !o.hasMount || mount == o.mount);
  }
  bool operator!=(const MountId& o) const { return !(*this == o); }
};

bool mountOf(int dir, const char* name, bool followLink, MountId& out) {
  struct statx sx;
  if (::statx(dir, name, followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return false;
  out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.hasMount = (sx.stx_mask & STATX_MNT_ID) != 0;
  out.mount = sx.stx_mnt_id;
  return true;
}

bool mountOf(const std::string& path, bool followLink, MountId& out) {
  return mountOf(AT_FDCWD, path.c_str(), followLink, out);
}

// The path itself or its nearest ancestor that exists.
std::string nearestExisting(const std::string& path) {
  std::string cur = path;
  struct stat st;
  while (cur != "/" && cur != "." && ::lstat(cur.c_str(), &st) != 0) cur = dirName(cur);
  return cur;
}

// The top folder of the mount `id`, walking up from the canonical folder
// `dir` while the mount stays the same; empty when `dir` is on another mount.
std::string mountTop(const std::string& dir, const MountId& id) {
  MountId m;
  if (!mountOf(dir, true, m) || m != id) return std::string();
  std::string cur = dir;
  while (cur != "/") {
    const std::string up = dirName(cur);
    if (!mountOf(up, true, m) || m != id) break;
    cur = up;
  }
  return cur;
}

// A folder of our own for a trash: made 0700 when missing; an existing one
// must be a real folder (no link) that belongs to us.
bool ownTrashFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  return makeDirs(path + "/files", 0700) && makeDirs(path + "/info", 0700);
}

// The trash of a mount's top folder: $top/.Trash/$uid when $top/.Trash is a
// real folder with the sticky bit, else $top/.Trash-$uid. Empty (errno set)
// when neither can be used.
std::string topTrash(const std::string& top) {
  const std::string uid = std::to_string(::geteuid());
  const std::string root = top == "/" ? std::string() : top;
  struct stat st;
  const std::string shared = root + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
      ownTrashFolder(shared + "/" + uid))
    return shared + "/" + uid;
  const std::string own = root + "/.Trash-" + uid;
  return ownTrashFolder(own) ? own : std::string();
}

// Moves the entry `item` into the trash folder `trash` (with files/ and info/) under
// `base` or the first free "base.N", with a .trashinfo whose Path is
// `infoPath`. The info name is reserved exclusively before the move; nothing
// is ever copied, and a failed move takes the info file back.
bool trashInto(const std::string& trash, const EntryAt& item, const std::string& base,
               const std::string& infoPath) {
  std::string name, infoFile;
  int fd = -1;
  for (int i = 1; i <= 10000 && fd < 0; ++i) {
    name = (i == 1) ? base : base + "." + std::to_string(i);
    infoFile = trash + "/info/" + name + ".trashinfo";
    fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    struct stat taken;
    if (::lstat((trash + "/files/" + name).c_str(), &taken) == 0) {
      ::close(fd);
      ::unlink(infoFile.c_str());
      fd = -1;
    }
  }
  if (fd < 0) {
    errno = EEXIST;
    return false;
  }

  char stamp[32] = {0};
  time_t now = ::time(nullptr);
  struct tm lt;
  ::localtime_r(&now, &lt);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &lt);
  const std::string info = "[Trash Info]\nPath=" + percentEncodePath(infoPath) + "\nDeletionDate=" + stamp + "\n";
  bool ok = writeAll(fd, info.data(), info.size()) && ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  if (ok) {
    // Never over an item in files/ (RENAME_NOREPLACE): a trash entry is never lost.
    const std::string target = trash + "/files/" + name;
    ok = ::renameat2(item.dir(), item.name(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    if (!ok && errno == EINVAL) ok = ::renameat(item.dir(), item.name(), AT_FDCWD, target.c_str()) == 0;
    e = errno;
  }
  if (!ok) {
    ::unlink(infoFile.c_str());
    errno = e;
  }
  return ok;
}

}  // namespace

uint32_t fileAttributes(const std::string& path) {
  if (path.empty()) return kInvalidAttributes;
  const EntryAt at(path);
  struct stat st;
  if (!at.stat(st)) return kInvalidAttributes;
  uint32_t attrs = 0;
  mode_t mode = st.st_mode;
  if (S_ISLNK(st.st_mode)) {
    attrs |= kAttrReparsePoint;
    struct stat target;
    // Below a sync folder a link is never followed, not even to look.
    if (!at.confined() && ::stat(path.c_str(), &target) == 0) {
      if (S_ISDIR(target.st_mode)) attrs |= kAttrDirectory;
      mode = target.st_mode;
    } else {
      mode |= S_IWUSR;  // a dangling link is not read-only
    }
  } else if (S_ISDIR(st.st_mode)) {
    attrs |= kAttrDirectory;
  }
  if ((mode & S_IWUSR) == 0) attrs |= kAttrReadOnly;
  const std::string name = baseName(path);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= kAttrHidden;
  attrs |= storedBits(at.path());
  if (attrs == 0) attrs = kAttrNormal;
  return attrs;
}

bool setFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return false;
  }
  const uint32_t bits = attributes & (kAttrHidden | kAttrSystem);
  int saved = errno;
  if (bits != 0) {
    const std::string text = std::to_string(bits);
    ::lsetxattr(path.c_str(), kAttributesXattr, text.data(), text.size(), 0);
  } else {
    ::lremovexattr(path.c_str(), kAttributesXattr);
  }
  errno = saved;  // a file system without extended attributes is not a failure
  return true;
}

bool entryStat(const std::string& path, struct stat& st) {
  const EntryAt at(path);
  return at.stat(st);
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return entryStat(path, st) && S_ISLNK(st.st_mode);
}

int64_t fileSize(const std::string& path) {
  struct stat st;
  const EntryAt at(path);
  if (at.confined()) {
    if (!at.stat(st)) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    return static_cast<int64_t>(st.st_size);
  }
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool modifyTime(const std::string& path, int64_t& seconds) {
  struct stat st;
  const EntryAt at(path);
  if (at.confined()) {
    if (!at.stat(st)) return false;
  } else if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) {
    return false;
  }
  seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool isFileInUse(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(inUseLock());
    if (inUseMarks().count(path) != 0) return true;
  }
  int fd = openFile(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return true;  // cannot be opened for reading: counts as in use
  bool inUse = false;
  struct flock lk = {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  if (::fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) inUse = true;
  if (!inUse && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) inUse = true;
  ::close(fd);  // also drops the shared flock taken for the test
  return inUse;
}

bool isUnreadable(const std::string& path) {
  const int fd = openFile(path, O_RDONLY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EACCES || errno == EPERM;
}

void setFileInUseForTest(const std::string& path, bool inUse) {
  std::lock_guard<std::mutex> g(inUseLock());
  if (inUse) inUseMarks().insert(path);
  else inUseMarks().erase(path);
}

unsigned creationMask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (f == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

unsigned newFileMode() { return 0666 & ~creationMask(); }

bool createEmptyFile(const std::string& path) {
  int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool removeFile(const std::string& path) {
  const EntryAt at(path);
  struct stat st;
  if (!at.stat(st)) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return ::unlinkat(at.dir(), at.name(), 0) == 0;
}

bool removeDirectory(const std::string& path) {
  const EntryAt at(path);
  return at.ok() && ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) == 0;
}

int makeDirectory(const std::string& path) {
  const EntryAt at(path);
  return at.ok() && ::mkdirat(at.dir(), at.name(), 0777) == 0 ? 0 : -1;
}

bool moveToTrash(const std::string& path) {
  if (path.empty()) return false;
  const EntryAt at(path);
  struct stat st;
  if (!at.stat(st)) return false;
  const std::string original = absolutePath(path);
  const std::string base = baseName(original);
  if (base.empty() || base == "." || base == "..") {
    errno = EINVAL;
    return false;
  }
  MountId item;
  if (!mountOf(at.dir(), at.name(), false, item)) return false;

  // An item on the home trash's file system goes there, with its absolute path.
  const std::string home = dataHome() + "/Trash";
  MountId homeMount;
  if (!mountOf(nearestExisting(home), true, homeMount)) return false;
  if (item == homeMount) {
    if (!makeDirs(home + "/files", 0700) || !makeDirs(home + "/info", 0700)) return false;
    return trashInto(home, at, base, original);
  }

  // Elsewhere the trash of that mount's top folder, with the path below it.
  const std::string parent = at.canonicalFolder();
  if (parent.empty()) return false;
  const std::string top = mountTop(parent, item);
  if (top.empty()) {
    errno = EXDEV;  // the item is a mount point itself
    return false;
  }
  const std::string trash = topTrash(top);
  if (trash.empty()) return false;
  const std::string inside = (parent == "/" ? "" : parent) + "/" + base;
  return trashInto(trash, at, base, inside.substr(top == "/" ? 1 : top.size() + 1));
}

bool renameReplace(const std::string& from, const std::string& to) {
  const EntryAt source(from);
  const EntryAt target(to);
  if (!source.ok() || !target.ok()) return false;
  if (::renameat(source.dir(), source.name(), target.dir(), target.name()) == 0) return true;
  if (errno != EXDEV) return false;
  return moveAcross(source, target, true);
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  const EntryAt source(from);
  const EntryAt target(to);
  if (!source.ok() || !target.ok()) return false;
  if (::renameat2(source.dir(), source.name(), target.dir(), target.name(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EXDEV) return moveAcross(source, target, false);
  if (errno != EINVAL) return false;
  // The file system has no RENAME_NOREPLACE.
  struct stat st;
  if (target.stat(st)) {
    errno = EEXIST;
    return false;
  }
  if (source.stat(st) && !S_ISDIR(st.st_mode)) {
    if (::linkat(source.dir(), source.name(), target.dir(), target.name(), 0) != 0) return false;
    ::unlinkat(source.dir(), source.name(), 0);
    return true;
  }
  return ::renameat(source.dir(), source.name(), target.dir(), target.name()) == 0;
}

bool listDirectory(const std::string& path, std::vector<DirEntry>& entries) {
  const int fd = openFile(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  while (struct dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
    }
    entry.isDirectory = (type == DT_DIR);
    entry.isSymlink = (type == DT_LNK);
    entries.push_back(entry);
  }
  ::closedir(dir);
  return true;
}

}  // namespace platform
