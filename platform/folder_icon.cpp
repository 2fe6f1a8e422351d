#include "platform/folder_icon.h"

#include "platform/paths.h"
#include "platform/run_program.h"

namespace platform {

bool setFolderIcon(const std::string& folder, const std::string& iconFile) {
  if (folder.empty() || iconFile.empty() || folder[0] != '/' || iconFile[0] != '/') return false;
  // "--" keeps a folder name that begins with "-" a name.
  return runProgram({"gio", "set", "-t", "string", "--", folder, "metadata::custom-icon", fileUri(iconFile)}, true);
}

}  // namespace platform
