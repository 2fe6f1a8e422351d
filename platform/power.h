#pragma once
// Switching the machine off, ending the session or restarting, through the
// session manager (the counterpart of ExitWindowsEx). Programs are started
// with an argument vector, never through a shell.
//
//   operation  force  command
//   PowerOff   no     systemctl poweroff --check-inhibitors=yes
//   PowerOff   yes    systemctl poweroff
//   Reboot     no     systemctl reboot --check-inhibitors=yes
//   Reboot     yes    systemctl reboot
//   LogOff     either loginctl terminate-session [$XDG_SESSION_ID]
//
// Without force a program that holds an inhibitor lock makes the request
// fail. With force the request goes ahead, but the session manager still lets
// programs that asked for it save their work first: nothing is ever killed
// unasked (no --force, no --ignore-inhibitors).
//
// $ORVA_POWER_COMMAND, when set, is run in place of the command, with the
// whole command above as its arguments ("systemctl", "poweroff", ...). Every
// test sets it to a recorder.
#include <string>
#include <vector>

namespace platform {

enum class PowerOperation { PowerOff, LogOff, Reboot };

// The command line of an operation (the table above).
std::vector<std::string> powerCommand(PowerOperation operation, bool force);
// Runs the command (or $ORVA_POWER_COMMAND) and waits for it; true when it
// could be started and exited with status 0.
bool requestPowerAction(PowerOperation operation, bool force);

}  // namespace platform
