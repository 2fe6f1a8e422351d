#pragma once
// A named lock between processes (the system's named mutexes): an exclusive
// flock on $XDG_RUNTIME_DIR/<name>.lock, so that it is let go when its holder
// dies. "Global\Orva_Mutex" is the file "Orva_Mutex.lock".
#include <string>

namespace platform {

// The lock file of a name.
std::string namedLockPath(const std::string& name);

class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Opens the lock only when its file exists (a reader's open).
  bool openExisting(const std::string& name);
  // Opens the lock, creating its file with the given mode (a writer's open).
  bool create(const std::string& name, unsigned mode = 0600);
  bool isOpen() const { return fd_ >= 0; }
  // Waits without a time-out until this handle holds the lock.
  bool lock();
  // Takes the lock only when it is free at once.
  bool tryLock();
  void unlock();
  // Lets go of the lock (if held) and of the handle.
  void close();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace platform
