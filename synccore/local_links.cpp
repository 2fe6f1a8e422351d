// Symbolic links inside the sync folder (see local_links.h).
#include "synccore/local_links.h"

#include "platform/beneath.h"
#include "synccore/local_faults.h"

namespace local_links {

void confineTo(const std::string& syncRoot) { platform::confineBelow(syncRoot); }

std::string linkOnTheWay(const std::string& path) { return platform::symlinkOnTheWay(path); }

bool skip(const std::string& path) {
  const std::string link = linkOnTheWay(path);
  if (link.empty()) return false;
  local_faults::tellOnce(link, local_faults::kLinkNotSynced);
  return true;
}

}  // namespace local_links
