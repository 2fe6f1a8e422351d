/*
 * Edits the bookmarks file by reading every line, adding or dropping only the exact line built by
 * placeLine, and writing the whole file back through replaceFile with mode 0600. Other lines keep
 * their text and their order. A file that cannot be opened reads as empty.
 */
#include "platform/places.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace platform {
namespace {

// The file's lines without their line ends; false when it exists but cannot be read.
bool readLines(const std::string& path, std::vector<std::string>& lines, bool& existed) {
  lines.clear();
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened counts as absent and reads as empty with success. Only a read
  // error after opening returns false.
  existed = static_cast<bool>(in);
  if (!existed) return true;
  std::string line;
  while (std::getline(in, line)) {
    // A trailing CR is dropped so files with CRLF endings still match. Lines are written back with
    // LF only.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !in.bad();
}

bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\n";
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && !makeDirs(path.substr(0, slash), 0700)) return false;
  return replaceFile(path, bytes, 0600);
}

}  // namespace

std::string placesFile() { return configHome() + "/gtk-3.0/bookmarks"; }

std::string placeLine(const std::string& folder, const std::string& label) {
  std::string name = label;
  for (char& c : name)
    if (c == '\r' || c == '\n') c = ' ';
  return fileUri(folder) + " " + name;
}

bool addPlace(const std::string& folder, const std::string& label) {
  // Relative folders are refused, and no file is read.
  if (folder.empty() || folder[0] != '/') return false;
  const std::string file = placesFile();
  const std::string line = placeLine(folder, label);
  std::vector<std::string> lines;
  bool existed = false;
  if (!readLines(file, lines, existed)) return false;
  for (const auto& l : lines)
    if (l == line) return true;
  lines.push_back(line);
  return writeLines(file, lines);
}

bool removePlace(const std::string& folder, const std::string& label) {
  const std::string file = placesFile();
  const std::string line = placeLine(folder, label);
  std::vector<std::string> lines;
  bool existed = false;
  if (!readLines(file, lines, existed)) return false;
  if (!existed) return true;
  std::vector<std::string> kept;
  for (const auto& l : lines)
    if (l != line) kept.push_back(l);
  // When nothing matched, the file is left untouched.
  if (kept.size() == lines.size()) return true;
  return writeLines(file, kept);
}

}  // namespace platform
