#pragma once
// Symbolic links inside the sync folder. The engine never follows one: an
// item that is a link, or lies below one, takes no part in sync. It gets no
// event and no row change, no action is queued for it on either side (what
// the server lists below a linked folder is not downloaded; a synced item
// that the user replaced by a link is neither uploaded nor deleted on the
// server), and the link is logged and told once as a local item the engine
// cannot carry (local_faults.h, code 7720).
#include <string>

namespace local_links {

// Names the sync folder as the engine's boundary: below it every file
// operation of this library refuses a path with a link on its way.
void confineTo(const std::string& syncRoot);
// The link on the way from the sync folder down to `path` (the path itself
// included); empty when there is none.
std::string linkOnTheWay(const std::string& path);
// True when `path` is a link or lies below one; the link is then told (once).
bool skip(const std::string& path);

}  // namespace local_links
