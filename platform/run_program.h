#pragma once
// Runs a program with an argument vector (never through a shell) and waits
// for it. args[0] is looked up in PATH. True when it ran and exited with 0.
// With `quiet` its standard output and error go to /dev/null.
#include <string>
#include <vector>

namespace platform {

bool runProgram(std::vector<std::string> args, bool quiet = false);
// The same, with the program's standard output read into `out` (its
// standard error goes to /dev/null).
bool runProgramOutput(std::vector<std::string> args, std::string& out);

}  // namespace platform
