// Local case clashes (see local_case_clash.h).
#include "synccore/local_case_clash.h"

#include "platform/files.h"
#include "shared/string_util.h"
#include "synccore/fault_notice.h"

namespace local_case_clash {

// Finds names under root_ that clash only in case. listing caches, per folder, a map from each
// lower-cased entry name to one real spelling. isShadowed walks a path's components folder by
// folder and reports a clash when a component's folded name maps to a different spelling.
// reportOnce raises the upload fault once per path, keyed by "case clash:" plus the path.
std::string foldCase(const std::string& name) { return StringUtil::toLower(name); }

const std::map<std::string, std::string>& ShadowTest::listing(const std::string& folder) {
  auto found = folders_.find(folder);
  if (found != folders_.end()) return found->second;
  // The cache entry exists before the listing is read, so a folder that cannot be listed stays
  // cached as empty and clashes with nothing.
  std::map<std::string, std::string>& names = folders_[folder];
  std::vector<platform::DirEntry> entries;
  if (platform::listDirectory(folder, entries)) {
    for (const platform::DirEntry& e : entries) {
      auto inserted = names.emplace(foldCase(e.name), e.name);
      // Of the clashing spellings, the byte-smallest is kept: for "Readme" and "README" the map
      // keeps "README", so ".../Readme" counts as shadowed and ".../README" does not.
      if (!inserted.second && e.name < inserted.first->second) inserted.first->second = e.name;
    }
  }
  return names;
}

bool ShadowTest::isShadowed(const std::string& path) {
  if (root_.empty() || path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 ||
      path[root_.size()] != '/') {
    return false;
  }
  std::string folder = root_;
  size_t start = root_.size() + 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (!name.empty()) {
      const auto& names = listing(folder);
      auto it = names.find(foldCase(name));
      if (it != names.end() && it->second != name) return true;
      folder += "/" + name;
    }
    start = end + 1;
  }
  return false;
}

void reportOnce(const std::string& path) {
  const fault_notice::Fault fault(fault_notice::kUpload, kNotUploaded, "同一目录中有仅大小写不同的同名项,不上传", path);
  fault_notice::tellOnce("case clash:" + path, fault, "本地有仅大小写不同的同名项,不同步此项:" + path);
}

}  // namespace local_case_clash
