/*
 * Writes UTF-8 or wide messages to standard error, one flushed line each, only while
 * ORVA_DEBUG_OUTPUT is set at the moment of the call.
 */
#include "debug_output.h"

#include <cstdio>
#include <cstdlib>

#include "text.h"

namespace platform {

bool debugOutputEnabled() { return std::getenv("ORVA_DEBUG_OUTPUT") != nullptr; }

void debugOutput(const std::string& utf8) {
  if (!debugOutputEnabled() || utf8.empty()) return;
  std::string line = utf8;
  // Adds a newline only when the message lacks one, so each message ends up as exactly one line.
  if (line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void debugOutput(const std::wstring& text) { debugOutput(wideToUtf8(text)); }

}  // namespace platform
