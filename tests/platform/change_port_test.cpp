// The change port on real folders: what a tree reports for each kind of change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/change_port.h"
#include "support/test_env.h"

using platform::ChangeCompletion;
using platform::ChangePort;

namespace {

// Each record pairs its action code with its name relative to the tree root.
typedef std::vector<std::pair<uint32_t, std::string>> Records;  // (action, name)

class ChangePortTest : public ::testing::Test {
 protected:
  // Two sibling trees are watched, while outside is created but never added, so moves into it
  // leave the watched area.
  void SetUp() override {
    ASSERT_TRUE(port_.open());
    ::mkdir(a().c_str(), 0755);
    ::mkdir(b().c_str(), 0755);
    ::mkdir((dir_ / "outside").c_str(), 0755);
    treeA_ = port_.addTree(a());
    treeB_ = port_.addTree(b());
    ASSERT_GE(treeA_, 0);
    ASSERT_GE(treeB_, 0);
  }
  std::string a() const { return dir_ / "A"; }
  std::string b() const { return dir_ / "B"; }

  // Every record of a tree until the port has been quiet for a moment.
  Records drain(int tree) {
    Records out;
    ChangeCompletion c;
    while (port_.wait(c, 300)) {
      if (c.tree == tree)
        for (auto& r : c.records) out.emplace_back(r.action, r.name);
      else if (tree == treeA_ || tree == treeB_)
        other_[c.tree].insert(other_[c.tree].end(), c.records.begin(), c.records.end());
    }
    return out;
  }
  void write(const std::string& path, const std::string& text = "x") { orvatest::writeFile(path, text); }

  orvatest::TempDir dir_{"port"};
  ChangePort port_;
  int treeA_ = -1, treeB_ = -1;
  std::map<int, std::vector<platform::ChangeRecord>> other_;
};

// writeFile on a new name yields 1 then 3, and rewriting yields only 3. A rename yields 4 with the
// old name then 5 with the new one, and unlink yields 2.
TEST_F(ChangePortTest, FilesAddedWrittenRenamedAndRemoved) {
  write(a() + "/f.txt");
  EXPECT_EQ(drain(treeA_), (Records{{1, "f.txt"}, {3, "f.txt"}}));
  write(a() + "/f.txt", "more");
  EXPECT_EQ(drain(treeA_), (Records{{3, "f.txt"}}));
  ASSERT_EQ(::rename((a() + "/f.txt").c_str(), (a() + "/g.txt").c_str()), 0);
  EXPECT_EQ(drain(treeA_), (Records{{4, "f.txt"}, {5, "g.txt"}}));
  ASSERT_EQ(::unlink((a() + "/g.txt").c_str()), 0);
  EXPECT_EQ(drain(treeA_), (Records{{2, "g.txt"}}));
}

TEST_F(ChangePortTest, FoldersKeepTheirWatchesWhereTheyGo) {
  ::mkdir((a() + "/d").c_str(), 0755);
  EXPECT_EQ(drain(treeA_), (Records{{1, "d"}}));
  write(a() + "/d/in.txt");
  // Changes inside a subfolder carry the path below the tree root, here d/in.txt.
  EXPECT_EQ(drain(treeA_), (Records{{1, "d/in.txt"}, {3, "d/in.txt"}}));

  // Renamed inside: later changes carry the new path.
  ASSERT_EQ(::rename((a() + "/d").c_str(), (a() + "/e").c_str()), 0);
  EXPECT_EQ(drain(treeA_), (Records{{4, "d"}, {5, "e"}}));
  write(a() + "/e/in.txt", "2");
  // The rename updated the watch, so the write is reported under e rather than d.
  EXPECT_EQ(drain(treeA_), (Records{{3, "e/in.txt"}}));

  // Moved to the other tree: removed here, added there, watched there.
  ASSERT_EQ(::rename((a() + "/e").c_str(), (b() + "/e").c_str()), 0);
  // B reports the arriving folder and the file it already holds, both as 1. A's single record, a 2
  // for e, was gathered into other_ during this drain.
  EXPECT_EQ(drain(treeB_), (Records{{1, "e"}, {1, "e/in.txt"}}));
  ASSERT_EQ(other_[treeA_].size(), 1u);
  EXPECT_EQ(other_[treeA_][0].action, 2u);
  EXPECT_EQ(other_[treeA_][0].name, "e");
  write(b() + "/e/in.txt", "3");
  EXPECT_EQ(drain(treeB_), (Records{{3, "e/in.txt"}}));

  // Moved out: removed, then nothing more from inside it.
  const std::string out = dir_ / "outside/e";
  ASSERT_EQ(::rename((b() + "/e").c_str(), out.c_str()), 0);
  // After the move out, writes inside the folder produce no records from B.
  EXPECT_EQ(drain(treeB_), (Records{{2, "e"}}));
  write(out + "/in.txt", "4");
  write(out + "/new.txt");
  EXPECT_EQ(drain(treeB_), Records{});
}

TEST_F(ChangePortTest, AFolderArrivingFullReportsWhatItHolds) {
  const std::string src = dir_ / "outside/full";
  ::mkdir(src.c_str(), 0755);
  ::mkdir((src + "/sub").c_str(), 0755);
  write(src + "/one");
  write(src + "/sub/two");
  ASSERT_EQ(::rename(src.c_str(), (a() + "/full").c_str()), 0);
  Records got = drain(treeA_);
  // Sorted because the test fixes which records arrive but not their order.
  std::sort(got.begin(), got.end());
  // Every entry of the arriving tree is reported as added, at every depth.
  EXPECT_EQ(got, (Records{{1, "full"}, {1, "full/one"}, {1, "full/sub"}, {1, "full/sub/two"}}));
  // The moved-in subtree is watched.
  write(a() + "/full/sub/three");
  EXPECT_EQ(drain(treeA_), (Records{{1, "full/sub/three"}, {3, "full/sub/three"}}));
}

TEST_F(ChangePortTest, PostWakesAnEmptyCompletionAndBadTreesAreRefused) {
  // post yields a completion flagged wake that carries no records.
  port_.post();
  ChangeCompletion c;
  ASSERT_TRUE(port_.wait(c, 1000));
  EXPECT_TRUE(c.wake);
  EXPECT_TRUE(c.records.empty());
  // A missing path and a plain file are both refused with -1.
  EXPECT_EQ(port_.addTree(dir_ / "missing"), -1);
  write(dir_ / "file");
  EXPECT_EQ(port_.addTree(dir_ / "file"), -1);
  port_.close();
  // After close, wait returns false.
  EXPECT_FALSE(port_.wait(c, 10));
}

// The kernel's limits, emulated by the port's test hooks: a new folder for
// which no watch is left, and a queue that overflowed.
TEST(ChangePortLimits, AFolderWithoutAWatchAndLostChangesAreReported) {
  orvatest::TempDir dir{"limits"};
  struct Seen {
    std::vector<std::pair<uint32_t, std::string>> records;
    bool unwatched = false;
    bool overflow = false;
  };
  auto drain = [](ChangePort& port) {
    Seen seen;
    ChangeCompletion c;
    while (port.wait(c, 300)) {
      seen.unwatched = seen.unwatched || c.unwatched;
      seen.overflow = seen.overflow || c.overflow;
      for (auto& r : c.records) seen.records.emplace_back(r.action, r.name);
    }
    return seen;
  };
  {
    // With the watch limit at 1, adding A succeeds, but the folder created later gets no watch.
    orvatest::ScopedEnv limit("ORVA_TEST_INOTIFY_MAX_WATCHES", "1");
    ::mkdir((dir / "A").c_str(), 0755);
    ChangePort port;
    ASSERT_TRUE(port.open());
    std::vector<std::string> said;
    port.setDiagnostics([&said](const std::string& text) { said.push_back(text); });
    ASSERT_GE(port.addTree(dir / "A"), 0);
    EXPECT_FALSE(port.watchLimitReached());
    ::mkdir((dir / "A/new").c_str(), 0755);
    Seen seen = drain(port);
    // The new folder is still reported with 1, but the completion is flagged unwatched. One
    // diagnostic names the sysctl to raise, and the file written inside the new folder is never
    // seen.
    EXPECT_EQ(seen.records, (Records{{1, "new"}}));
    EXPECT_TRUE(seen.unwatched);
    EXPECT_TRUE(port.watchLimitReached());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("fs.inotify.max_user_watches"), std::string::npos) << said[0];
    orvatest::writeFile(dir / "A/new/unseen", "x");
    EXPECT_TRUE(drain(port).records.empty());
  }
  {
    // Changes under B/lost are dropped and flagged as overflow, while kept in B reports normally.
    orvatest::ScopedEnv lose("ORVA_TEST_INOTIFY_LOSE_UNDER", dir / "B/lost");
    ::mkdir((dir / "B").c_str(), 0755);
    ::mkdir((dir / "B/lost").c_str(), 0755);
    ChangePort port;
    ASSERT_TRUE(port.open());
    ASSERT_GE(port.addTree(dir / "B"), 0);
    orvatest::writeFile(dir / "B/lost/x", "x");
    orvatest::writeFile(dir / "B/kept", "k");
    Seen seen = drain(port);
    EXPECT_TRUE(seen.overflow);
    EXPECT_EQ(seen.records, (Records{{1, "kept"}, {3, "kept"}}));
  }
}

}  // namespace
