#pragma once
// Symbolic links inside the sync folder. The engine never follows one: an
// item that is a link, or lies below one, takes no part in sync. It gets no
// event and no row change, no action is queued for it on either side (what
// the server lists below a linked folder is not downloaded; a synced item
// that the user replaced by a link is neither uploaded nor deleted on the
// server), and the link is logged and told once (tray_msg 6 with the error
// code 7720) for the life of the engine.
#include <string>

namespace local_links {

// The engine's code for "a symbolic link inside the sync folder, not synced".
constexpr int kLinkNotSynced = 7720;

// Names the sync folder as the engine's boundary: below it every file
// operation of this library refuses a path with a link on its way.
void confineTo(const std::string& syncRoot);
// The link on the way from the sync folder down to `path` (the path itself
// included); empty when there is none.
std::string linkOnTheWay(const std::string& path);
// True when `path` is a link or lies below one; the link is then reported
// (once).
bool skip(const std::string& path);
// Logs the link and tells the client, once per link.
void reportOnce(const std::string& link);

}  // namespace local_links
