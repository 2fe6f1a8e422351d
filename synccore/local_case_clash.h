#pragma once
// Local names that differ only in ASCII letter case. The server's space
// treats such names as one, the local file system as two: of each such group
// in one folder only the first name in byte order is synchronised; the others
// get no event and no row, and each is told once as a file not uploaded
// (code 7714, see fault_notice.h).
#include <map>
#include <string>
#include <vector>

namespace local_case_clash {

// The ASCII lower-case form used to group names.
std::string foldCase(const std::string& name);

// True when one of the path's components below `root` has a sibling on disk
// with the same folded name that comes first in byte order. The listings it
// reads are kept in the object, so a batch of paths lists each folder once.
class ShadowTest {
 public:
  explicit ShadowTest(const std::string& root) : root_(root) {}
  bool isShadowed(const std::string& path);

 private:
  // Folded name -> first name in byte order, for one folder.
  const std::map<std::string, std::string>& listing(const std::string& folder);

  std::string root_;
  std::map<std::string, std::map<std::string, std::string>> folders_;
};

constexpr int kNotUploaded = 7714;

// Logs and tells a left-alone name, once per path in the run of the client.
void reportOnce(const std::string& path);

}  // namespace local_case_clash
