#pragma once
// Local items the engine cannot carry to the server and the user can mend: a
// file or folder it may not read, a name that is not UTF-8, a symbolic link
// (see local_links.h). Each is skipped and told once (a "tray_msg" 6 with the
// path and the code, and the cause where the code has one; the log gets one
// line then; see fault_notice.h), and does not hold the sync cycle up. Once
// the item can be read again it is forgotten, so that a later fault of it is
// told anew.
#include <string>

namespace local_faults {

enum Fault {
  kUnreadable = 7711,  // no right to read the file or list the folder
  kBadName = 7712,     // the name is not valid UTF-8
  kLinkNotSynced = 7720,  // a symbolic link inside the sync folder, not synced
};

// Tells the user about the item at `path` unless told before; true when told now.
bool tellOnce(const std::string& path, Fault fault);
// Forgets that the item at `path` was told about.
void forget(const std::string& path);
// True when a regular file at `path` exists and may not be opened for reading.
bool isUnreadableFile(const std::string& path);
// The path as valid UTF-8: each byte that is not part of a valid sequence
// written as "\xNN".
std::string displayPath(const std::string& path);

}  // namespace local_faults
