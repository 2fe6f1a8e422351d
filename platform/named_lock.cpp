/*
 * Maps a lock name to a file in the runtime folder and holds an exclusive flock on it through one
 * descriptor per NamedLock. openExisting or create must come first; lock, tryLock and unlock then
 * act on that descriptor. close, also run by the destructor, drops the lock before the descriptor.
 * held_ records whether unlock has anything to release.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {

std::string namedLockPath(const std::string& name) {
  std::string own = name;
  const size_t sep = own.find('\\');
  // Only the text after the first backslash is kept, so "Global\X" and "X" share one file.
  if (sep != std::string::npos) own = own.substr(sep + 1);
  return runtimeDir() + "/" + own + ".lock";
}

NamedLock::~NamedLock() { close(); }

bool NamedLock::openExisting(const std::string& name) {
  close();
  fd_ = ::open(namedLockPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd_ >= 0;
}

bool NamedLock::create(const std::string& name, unsigned mode) {
  close();
  makeDirs(runtimeDir(), 0700);
  fd_ = ::open(namedLockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  return fd_ >= 0;
}

bool NamedLock::lock() {
  if (fd_ < 0) return false;
  int rc;
  do {
    rc = flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
  return held_;
}

bool NamedLock::tryLock() {
  if (fd_ < 0) return false;
  held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return held_;
}

void NamedLock::unlock() {
  if (fd_ >= 0 && held_) flock(fd_, LOCK_UN);
  held_ = false;
}

void NamedLock::close() {
  unlock();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
