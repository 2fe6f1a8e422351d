// End to end: the user's synced files are not the client's own. What the sync
// makes gets the modes the user's programs would give it (0666 or 0777 less
// the umask), a file that the server's new content replaces keeps its
// permission bits, whole and by blocks, and a conflict copy keeps the mode of
// the file it moved aside.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using orvatest::modeOf;

// The path of the file below `folder` that holds `bytes`, or "".
std::string fileHolding(const std::string& folder, const std::string& bytes) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && orvatest::readFile(e.path().string()) == bytes) return e.path().string();
  return std::string();
}

class SyncedModes : public ::testing::TestWithParam<unsigned> {};

TEST_P(SyncedModes, FilesGetTheUmasksModesAndKeepTheirOwnWhenReplaced) {
  const unsigned mask = GetParam();
  orvatest::ScopedUmask scoped(mask);  // the host inherits it
  Harness h;
  ASSERT_TRUE(h.ready());
  const std::string m = h.myFiles();
  const size_t big = 3 * 1024 * 1024 + 17;  // above the small-file limit: by blocks
  struct Replaced {
    const char* path;
    unsigned mode;  // what the user gives it after the first round
    bool byBlocks;
  };
  const Replaced replaced[] = {
      {"/run.sh", 0755, false},
      {"/shared/group.txt", 0664, false},
      {"/tool.bin", 0755, true},
      {"/shared/group.bin", 0664, true},
  };
  unsigned seed = 1;
  for (const Replaced& r : replaced)
    h.server.putFile(h.ann, r.path, r.byBlocks ? orvatest::patternBytes(big, seed++) : "first " + std::string(r.path));
  h.server.putFile(h.ann, "/new dir/deeper/a.txt", "new");
  h.server.putFile(h.ann, "/new dir/deeper/b.bin", orvatest::patternBytes(big, 50));
  h.server.putFile(h.ann, "/both.txt", "base");

  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");
  for (const char* file : {"/new dir/deeper/a.txt", "/new dir/deeper/b.bin", "/both.txt", "/run.sh", "/tool.bin"})
    EXPECT_EQ(modeOf(m + file), 0666 & ~mask) << file;
  for (const char* folder : {"/new dir", "/new dir/deeper", "/shared"})
    EXPECT_EQ(modeOf(m + folder), 0777 & ~mask) << folder;

  for (const Replaced& r : replaced) {
    ASSERT_EQ(::chmod((m + r.path).c_str(), r.mode), 0) << r.path;
    h.server.putFile(h.ann, r.path,
                     r.byBlocks ? orvatest::patternBytes(big, seed++) : "second " + std::string(r.path));
  }
  // Both sides change one file: the local one moves aside with its mode.
  ASSERT_EQ(::chmod((m + "/both.txt").c_str(), 0640), 0);
  orvatest::writeFile(m + "/both.txt", "edited locally");
  h.server.putFile(h.ann, "/both.txt", "edited on the server");

  ASSERT_TRUE(h.syncRound(240));
  if (!h.compareMine().empty()) ASSERT_TRUE(h.syncRound(240));  // the copy's upload may take a pass more
  EXPECT_EQ(h.compareMine(), "");
  for (const Replaced& r : replaced) {
    EXPECT_EQ(orvatest::readFile(m + r.path), h.server.readFile(h.ann, r.path).value_or("?")) << r.path;
    EXPECT_EQ(modeOf(m + r.path), r.mode) << r.path;
  }
  EXPECT_EQ(orvatest::readFile(m + "/both.txt"), "edited on the server");
  EXPECT_EQ(modeOf(m + "/both.txt"), 0666 & ~mask);  // a new file where the copy moved away
  const std::string copy = fileHolding(m, "edited locally");
  ASSERT_NE(copy, "") << "no conflict copy";
  EXPECT_EQ(modeOf(copy), 0640u) << copy;
  EXPECT_EQ(h.stopHost(), 0);
}

INSTANTIATE_TEST_SUITE_P(Umask, SyncedModes, ::testing::Values(022u, 002u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Umask0" + std::to_string(info.param / 8) + std::to_string(info.param % 8);
                         });

}  // namespace
}  // namespace e2e
