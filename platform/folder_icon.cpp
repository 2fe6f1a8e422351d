/*
 * Stores and reads a folder's custom icon by running the gio command. Setting passes the icon as a
 * file URI to `gio set`. Reading runs `gio info` for the one attribute and takes the text after
 * its key. Both accept only absolute paths and report any failure as false or an empty string.
 */
#include "platform/folder_icon.h"

#include "platform/paths.h"
#include "platform/run_program.h"

namespace platform {

namespace {
const char kAttribute[] = "metadata::custom-icon";
}  // namespace

bool setFolderIcon(const std::string& folder, const std::string& iconFile) {
  if (folder.empty() || iconFile.empty() || folder[0] != '/' || iconFile[0] != '/') return false;
  // "--" keeps a folder name that begins with "-" a name.
  return runProgram({"gio", "set", "-t", "string", "--", folder, kAttribute, fileUri(iconFile)}, true);
}

std::string folderIcon(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::string();
  std::string out;
  if (!runProgramOutput({"gio", "info", "-a", kAttribute, "--", folder}, out)) return std::string();
  // The attribute's line: "  metadata::custom-icon: file:///..."
  const std::string key = std::string(kAttribute) + ": ";
  const size_t at = out.find(key);
  if (at == std::string::npos) return std::string();
  const size_t begin = at + key.size();
  const size_t end = out.find('\n', begin);
  // When no newline follows the value, the rest of the output is taken.
  return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace platform
