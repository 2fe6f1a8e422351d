#pragma once
// Debugger output (OutputDebugString): written to standard error, one line a
// message, only while the environment variable ORVA_DEBUG_OUTPUT is set.
#include <string>

namespace platform {

bool debugOutputEnabled();
void debugOutput(const std::string& utf8);
void debugOutput(const std::wstring& text);

}  // namespace platform
