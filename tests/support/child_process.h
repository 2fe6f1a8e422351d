#pragma once
// A program run in the background for a test: in a process group of its own
// (so that what it leaves behind can be found), with its standard output and
// error appended to one file, and the environment changed as the test says.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orvatest {

class ChildProcess {
 public:
  // argv[0] is the program (looked up in PATH). Each entry of `env` is
  // "NAME=value" to set or "NAME" to unset. Standard input is /dev/null; the
  // program starts in `cwd` when one is given.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outputFile, const std::string& cwd = std::string());
  // Kills whatever is left of the group and reaps the program.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool signal(int sig) const;
  // The exit code (128 + the signal for a program ended by one) once the
  // program has ended within `timeoutMs`; -1 while it still runs.
  int waitExit(int timeoutMs);
  // True while any process of the program's group is left, after waiting up
  // to `timeoutMs` for the group to empty.
  bool groupAlive(int timeoutMs = 0) const;
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string outputFile_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLocalPort();
// True when a listener may bind 127.0.0.1:port now.
bool localPortFree(int port);

}  // namespace orvatest
