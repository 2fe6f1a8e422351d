#pragma once
// Helpers of the INI and cipher tests.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <string>
#include <vector>

namespace initest {

// Makes files larger than `limit` bytes unwritable for the life of the object
// (writes fail with EFBIG, as on a full disk). Works with or without root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_;
};

// Makes a folder unwritable for the life of the object: by its mode, and
// where the process has rights that ignore modes, by the file system's
// immutable flag. active() is false when neither works.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    ::chmod(path_.c_str(), 0555);
    if (::access(path_.c_str(), W_OK) != 0) {
      active_ = true;
      return;
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &oldFlags_) == 0) {
      int flags = oldFlags_ | FS_IMMUTABLE_FL;
      immutable_ = active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~ReadOnlyFolder() {
    if (immutable_) ::ioctl(fd_, FS_IOC_SETFLAGS, &oldFlags_);
    if (fd_ >= 0) ::close(fd_);
    ::chmod(path_.c_str(), 0755);
  }
  bool active() const { return active_; }

 private:
  std::string path_;
  int fd_ = -1;
  int oldFlags_ = 0;
  bool active_ = false;
  bool immutable_ = false;
};

inline unsigned fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

inline std::string bytesOf(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

inline std::vector<unsigned char> vec(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

}  // namespace initest
