#include "platform/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Runs the program with its standard output on `outFd` and its standard
// error on `errFd` (-1: inherited), reading what it writes to `pipeFd` (-1:
// none) into `out`. With a pipe, its write end `outFd` is closed here; the
// caller closes the other descriptors.
bool runWith(std::vector<std::string>& args, int outFd, int errFd, int pipeFd, std::string* out) {
  // Everything the child uses is prepared before fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    if (pipeFd >= 0 && outFd >= 0) ::close(outFd);
    return false;
  }
  if (child == 0) {
    if (outFd >= 0) ::dup2(outFd, 1);
    if (errFd >= 0) ::dup2(errFd, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pipeFd >= 0 && out) {
    // The write end stays open only in the child, so the read ends with it.
    if (outFd >= 0) ::close(outFd);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(pipeFd, buf, sizeof buf);
      if (n > 0) out->append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
  }
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool runProgram(std::vector<std::string> args, bool quiet) {
  if (args.empty()) return false;
  const int null = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const bool ok = runWith(args, null, null, -1, nullptr);
  if (null >= 0) ::close(null);
  return ok;
}

bool runProgramOutput(std::vector<std::string> args, std::string& out) {
  out.clear();
  if (args.empty()) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool ok = runWith(args, fds[1], null, fds[0], &out);
  ::close(fds[0]);
  if (null >= 0) ::close(null);
  return ok;
}

}  // namespace platform
