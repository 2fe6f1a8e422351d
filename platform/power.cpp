#include "platform/power.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::vector<std::string> powerCommand(PowerOperation operation, bool force) {
  switch (operation) {
    case PowerOperation::PowerOff:
    case PowerOperation::Reboot: {
      std::vector<std::string> argv = {"systemctl",
                                       operation == PowerOperation::PowerOff ? "poweroff" : "reboot"};
      if (!force) argv.push_back("--check-inhibitors=yes");
      return argv;
    }
    case PowerOperation::LogOff: {
      std::vector<std::string> argv = {"loginctl", "terminate-session"};
      const char* session = std::getenv("XDG_SESSION_ID");
      if (session && *session) argv.push_back(session);
      return argv;
    }
  }
  return {};
}

bool requestPowerAction(PowerOperation operation, bool force) {
  std::vector<std::string> args = powerCommand(operation, force);
  const char* replacement = std::getenv("ORVA_POWER_COMMAND");
  if (replacement && *replacement) args.insert(args.begin(), replacement);
  // Everything the child uses is prepared before fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
