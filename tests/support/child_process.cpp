/*
 * Starts a program in a forked child that leads its own process group, with signals reset, the
 * environment edited, standard input from /dev/null and standard output and error appended to one
 * file. A test can then signal it, poll for its exit, check whether any process of its group is
 * left and read what it wrote. The object keeps the child's pid, which is also the group id.
 * waitExit stores the decoded status in exitCode_, and the destructor kills the whole group but
 * reaps the child only when waitExit has not done so. Two helpers bind a loopback TCP socket to
 * find or probe a port.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/test_env.h"

namespace orvatest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& outputFile, const std::string& cwd)
    : outputFile_(outputFile) {
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child: a group of its own, whose id is the child's pid, so killpg in the destructor
    // and groupAlive reach every process the program starts.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored dispositions carry over fork and exec; clearing them lets the
    // program react to SIGINT, SIGTERM and the rest by default, whatever the test runner blocked
    // or ignored.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      // An entry without '=' unsets the name; otherwise the text after the first '=' is the value,
      // so "A=b=c" sets A to "b=c".
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    const int in = open("/dev/null", O_RDONLY);
    // O_APPEND with one descriptor on both 1 and 2 keeps both streams in one file in write order;
    // a failed open leaves the inherited descriptors in place.
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // 127 is the exit code both for a folder that cannot be entered and for a program execvp
    // cannot start.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    // execvp needs a null-terminated array of char*; the pointers point into argv's strings, which
    // stay valid until the exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here, so the group exists before the caller looks
  // A failed fork leaves pid_ at -1, and every method then acts as if there were no program.
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  killpg(pid_, SIGKILL);
  // When exitCode_ is set, waitExit has already reaped the child; otherwise this waitpid blocks
  // until the SIGKILL lands, so no zombie is left.
  if (exitCode_ < 0) waitpid(pid_, nullptr, 0);
}

// Only the program itself gets the signal, not the rest of its group.
bool ChildProcess::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

int ChildProcess::waitExit(int timeoutMs) {
  if (exitCode_ >= 0 || pid_ <= 0) return exitCode_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal maps to 128 plus the signal number, as a shell reports it: SIGKILL (9)
      // gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    // On timeout exitCode_ stays -1, so a later call can still collect the status; a timeout of 0
    // polls once.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildProcess::groupAlive(int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // killpg with signal 0 sends nothing and only checks that the group exists; only ESRCH means
    // empty, so other errors such as EPERM count as alive.
    if (pid_ <= 0 || (killpg(pid_, 0) != 0 && errno == ESRCH)) return false;
    if (std::chrono::steady_clock::now() >= end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ChildProcess::output() const { return exists(outputFile_) ? readFile(outputFile_) : std::string(); }

namespace {
int boundSocket(int port, int* boundPort) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(sock);
    return -1;
  }
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return sock;
}
}  // namespace

// Binding port 0 lets the kernel choose, and getsockname reads the choice back; the socket is
// closed at once, so the port is free only at that moment, and 0 comes back when binding fails.
int freeLocalPort() {
  int port = 0;
  const int sock = boundSocket(0, &port);
  if (sock >= 0) close(sock);
  return port;
}

bool localPortFree(int port) {
  const int sock = boundSocket(port, nullptr);
  if (sock < 0) return false;
  close(sock);
  return true;
}

}  // namespace orvatest
