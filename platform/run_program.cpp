#include "platform/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool runProgram(std::vector<std::string> args, bool quiet) {
  if (args.empty()) return false;
  // Everything the child uses is prepared before fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int null = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;

  const pid_t child = ::fork();
  if (child < 0) {
    if (null >= 0) ::close(null);
    return false;
  }
  if (child == 0) {
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
