/*
 * Builds the argument vector for a power operation and runs it through runProgram. When the
 * environment names an override program, that program is put in front of the vector.
 */
#include "platform/power.h"

#include <cstdlib>
#include <utility>

#include "platform/run_program.h"

namespace platform {

std::vector<std::string> powerCommand(PowerOperation operation, bool force) {
  switch (operation) {
    case PowerOperation::PowerOff:
    case PowerOperation::Reboot: {
      std::vector<std::string> argv = {"systemctl",
                                       operation == PowerOperation::PowerOff ? "poweroff" : "reboot"};
      // Without force, systemctl is asked to honour inhibitor locks.
      if (!force) argv.push_back("--check-inhibitors=yes");
      return argv;
    }
    case PowerOperation::LogOff: {
      std::vector<std::string> argv = {"loginctl", "terminate-session"};
      const char* session = std::getenv("XDG_SESSION_ID");
      // With no session id in the environment, loginctl gets no session argument.
      if (session && *session) argv.push_back(session);
      return argv;
    }
  }
  return {};
}

bool requestPowerAction(PowerOperation operation, bool force) {
  std::vector<std::string> args = powerCommand(operation, force);
  const char* replacement = std::getenv("ORVA_POWER_COMMAND");
  // The replacement becomes the program to run, with the whole original command as its arguments.
  if (replacement && *replacement) args.insert(args.begin(), replacement);
  return runProgram(std::move(args));
}

}  // namespace platform
