#pragma once
// Runs a program with an argument vector (never through a shell) and waits
// for it. args[0] is looked up in PATH. True when it ran and exited with 0.
// With `quiet` its standard output and error go to /dev/null.
#include <string>
#include <vector>

namespace platform {

bool runProgram(std::vector<std::string> args, bool quiet = false);

}  // namespace platform
