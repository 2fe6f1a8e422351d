#pragma once
// Test isolation. Every test program starts (see test_main.cpp) inside its own
// temporary root: HOME, the XDG folders, TMPDIR, the registry file, the key
// file and the open/power commands all point into it, so no test touches the
// user's real settings, trash, autostart or power commands.
#include <string>

namespace orvatest {

// The per-process root folder made at start-up.
const std::string& processRoot();

// The log file of a logger ($XDG_STATE_HOME/orvanta/log/<logger>.log).
std::string logFile(const std::string& logger);

// What a logger's file gained since the object was made.
class LogTail {
 public:
  explicit LogTail(const std::string& logger);
  std::string text() const;

 private:
  std::string file_;
  size_t start_ = 0;
};

// The folder holding the project's built programs and libraries (build/bin).
std::string binDir();

// A fresh, empty folder below the process root, removed when it goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// While it lives, the calling thread runs without root's right to read and
// search what mode bits forbid (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH taken
// out of its effective set), so a mode 000 item is unreadable to it as to
// its owner; `active()` is false where the capabilities could not be changed.
class WithoutDacOverride {
 public:
  WithoutDacOverride();
  ~WithoutDacOverride();
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// A small tmpfs mounted over `folder` (mount(2) options such as
// "size=1m,nr_inodes=2") for the life of the object, to fill a disk for
// real; `mounted()` is false where this process may not mount, and
// `problem()` then says why. remount() changes the options in place.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& options);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::string problem() const;
  bool remount(const std::string& options);

 private:
  std::string folder_;
  bool mounted_ = false;
  int error_ = 0;
};

// Small file helpers for arranging and checking fixtures.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// The permission bits of the entry itself (no link followed); 0xFFFF when absent.
unsigned modeOf(const std::string& path);

// Sets the process's umask for a scope (child processes started in it inherit it).
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned old_;
};
void removeTree(const std::string& path);
// `size` bytes of a fixed pseudo-random sequence chosen by `seed`: contents
// that differ block by block and from one seed to the next.
std::string patternBytes(size_t size, unsigned seed);
// An executable shell script DIR/NAME.sh that appends each of its arguments,
// one a line, to DIR/NAME.log: a stand-in for a command whose calls a test
// checks. Returns the script's path.
std::string recorderScript(const std::string& dir, const std::string& name);

}  // namespace orvatest
