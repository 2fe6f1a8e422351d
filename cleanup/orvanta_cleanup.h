#pragma once
// OrvantaCleanup: the uninstaller's tool that deletes one registry key tree
// per run, given on the command line as
//   OrvantaCleanup -u|/u <key path> HKLM|HKCR
// The key path's parts are separated by "\" or "/".
#include <string>

#include "platform/registry.h"

// Deletes root\path with everything below it in the product's registry view.
void DeleteKeyPath(platform::registry::Root root, std::wstring path);

// The tool's whole run; the exit code, always 0.
int RunOrvantaCleanup(int argc, char** argv);
