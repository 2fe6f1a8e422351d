#include "platform/folder_icon.h"

#include <cstdlib>

#include "platform/run_program.h"

namespace platform {

namespace {

// A local path as a file URI: every byte outside the unreserved set and "/"
// percent-encoded.
std::string fileUri(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

}  // namespace

bool setFolderIcon(const std::string& folder, const std::string& iconFile) {
  if (folder.empty() || iconFile.empty() || folder[0] != '/' || iconFile[0] != '/') return false;
  const char* env = std::getenv("ORVA_GIO_COMMAND");
  const std::string gio = (env && *env) ? env : "gio";
  // "--" keeps a folder name that begins with "-" a name.
  return runProgram({gio, "set", "-t", "string", "--", folder, "metadata::custom-icon", fileUri(iconFile)}, true);
}

}  // namespace platform
