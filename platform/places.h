#pragma once
// The file manager's places: the user's folder bookmarks in
// $XDG_CONFIG_HOME/gtk-3.0/bookmarks (one "URI label" line a bookmark), the
// counterpart of a folder shown under My Computer. Lines of other programs
// are never changed or reordered.
#include <string>

namespace platform {

// The bookmarks file in use.
std::string placesFile();
// The line that stands for a local folder: "file://" + the percent-encoded
// path, a blank and the label (line ends in the label become blanks).
std::string placeLine(const std::string& folder, const std::string& label);
// Appends the folder's line unless the file already holds it; true when the
// line is in the file afterwards.
bool addPlace(const std::string& folder, const std::string& label);
// Removes every line equal to the folder's line; true when none is left.
// A missing file counts as done.
bool removePlace(const std::string& folder, const std::string& label);

}  // namespace platform
