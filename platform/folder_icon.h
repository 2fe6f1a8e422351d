#pragma once
// The icon a file manager shows for a folder: GIO's metadata attribute
// "metadata::custom-icon" (the desktop's counterpart of a folder's
// desktop.ini), set with `gio set` and read with `gio info`.
// Desktops without GIO's metadata store simply show the usual icon.
#include <string>

namespace platform {

// Gives `folder` the picture file `iconFile` as its icon; true when set.
bool setFolderIcon(const std::string& folder, const std::string& iconFile);
// The folder's icon as a URI ("file:///..."); empty when it has none or the
// desktop keeps no folder metadata.
std::string folderIcon(const std::string& folder);

}  // namespace platform
