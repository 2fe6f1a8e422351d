#pragma once
// Test helper: a child process that holds a lock on a file, as another
// program keeping the file open would.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace orvatest {

// A child process that opens `path`, takes a lock of the given kind and keeps
// it until it is killed. The constructor returns once the lock is held.
class LockHolder {
 public:
  enum Kind { kOfdWrite, kPosixWrite, kFlockExclusive };
  LockHolder(const std::string& path, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && kind == kFlockExclusive) {
        ok = flock(fd, LOCK_EX) == 0;
      } else if (ok) {
        struct flock lk = {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        ok = fcntl(fd, kind == kOfdWrite ? F_OFD_SETLK : F_SETLK, &lk) == 0;
      }
      char c = ok ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    held_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~LockHolder() { release(); }
  void release() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace orvatest
