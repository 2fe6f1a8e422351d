// End to end: changes made while the client is not running. A round syncs
// both sides, the host stops, the user (or another user of the space) changes
// files, and the restarted host's start-up scan and one round carry every
// change to the other side: a deletion stays deleted, a rename reaches the
// server as one rename keeping the item's id, and a folder deleted on the
// server leaves this side except what in it was never synchronised. After
// each round the local tree equals the server's, contents compared by hash.
//
// The mass-deletion guard: a sync folder replaced by an empty one, or a top
// folder gone, deletes nothing on the server; the files come back and one
// notice tells the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

// One case works in a folder of its own, below 我的文件 and the server's root.
struct Case {
  Harness& h;
  std::string dir;  // "/Name", a server path
  std::map<std::string, int64_t> ids;
  std::string local(const std::string& path) const { return h.myFiles() + dir + path; }
  std::string server(const std::string& path) const { return dir + path; }
  int64_t put(const std::string& path, const std::string& bytes) {
    return ids[path] = h.server.putFile(h.ann, server(path), bytes);
  }
  bool onServer(const std::string& path) const { return h.server.find(h.ann, server(path)).has_value(); }
  int64_t serverId(const std::string& path) const {
    const auto e = h.server.find(h.ann, server(path));
    return e ? e->id : -1;
  }
  std::string serverBytes(const std::string& path) const {
    return h.server.readFile(h.ann, server(path)).value_or("(not on the server)");
  }
};

struct OfflineCase {
  const char* name;
  std::function<void(Case&)> arrange;    // before the first round
  std::function<void(Case&)> whileDown;  // with the host stopped
  std::function<void(Case&)> check;      // after the restart's round
};

std::string big(size_t size) { return orvatest::patternBytes(size, 4547); }

const std::vector<OfflineCase>& localCases() {
  static const std::vector<OfflineCase> cases = {
      {"DeleteFile",
       [](Case& c) {
         c.put("/a.txt", "a");
         c.put("/keep.txt", "k");
       },
       [](Case& c) { ::unlink(c.local("/a.txt").c_str()); },
       [](Case& c) {
         EXPECT_FALSE(c.onServer("/a.txt"));
         EXPECT_TRUE(c.onServer("/keep.txt"));
       }},
      {"DeleteFolderWithFiles",
       [](Case& c) {
         c.put("/f/x.txt", "x");
         c.put("/f/g/y.txt", "y");
         c.put("/keep.txt", "k");
       },
       [](Case& c) { orvatest::removeTree(c.local("/f")); },
       [](Case& c) {
         EXPECT_FALSE(c.onServer("/f"));
         EXPECT_FALSE(c.onServer("/f/g/y.txt"));
       }},
      {"RenameFile", [](Case& c) { c.put("/a.txt", "renamed"); },
       [](Case& c) { ASSERT_EQ(std::rename(c.local("/a.txt").c_str(), c.local("/b.txt").c_str()), 0); },
       [](Case& c) {
         EXPECT_EQ(c.serverId("/b.txt"), c.ids["/a.txt"]);
         EXPECT_FALSE(c.onServer("/a.txt"));
       }},
      {"MoveFileIntoAnotherFolder",
       [](Case& c) {
         c.put("/a.txt", "moved");
         c.put("/sub/s.txt", "s");
       },
       [](Case& c) { ASSERT_EQ(std::rename(c.local("/a.txt").c_str(), c.local("/sub/a.txt").c_str()), 0); },
       [](Case& c) {
         EXPECT_EQ(c.serverId("/sub/a.txt"), c.ids["/a.txt"]);
         EXPECT_FALSE(c.onServer("/a.txt"));
       }},
      {"RenameFolder",
       [](Case& c) {
         c.put("/f/x.txt", "x");
         c.put("/f/y.txt", "y");
       },
       [](Case& c) { ASSERT_EQ(std::rename(c.local("/f").c_str(), c.local("/g").c_str()), 0); },
       [](Case& c) {
         EXPECT_EQ(c.serverBytes("/g/x.txt"), "x");
         EXPECT_FALSE(c.onServer("/f"));
       }},
      {"EditFile", [](Case& c) { c.put("/a.txt", "v1"); },
       [](Case& c) { orvatest::writeFile(c.local("/a.txt"), "v2, edited while the client was down"); },
       [](Case& c) {
         EXPECT_EQ(c.serverBytes("/a.txt"), "v2, edited while the client was down");
         EXPECT_EQ(c.serverId("/a.txt"), c.ids["/a.txt"]);
       }},
      // Renamed, it reaches the server as one rename: no deletion, no upload.
      {"RenameBigFile", [](Case& c) { c.put("/big.bin", big(20 << 20)); },
       [](Case& c) { ASSERT_EQ(std::rename(c.local("/big.bin").c_str(), c.local("/big2.bin").c_str()), 0); },
       [](Case& c) {
         const std::string id = std::to_string(c.ids["/big.bin"]);
         EXPECT_EQ(c.serverId("/big2.bin"), c.ids["/big.bin"]);
         EXPECT_EQ(c.h.requestsWith("/files/rename", "fileid", id), 1u);
         EXPECT_EQ(c.h.requestsWith("/files/delete", "fileid", id), 0u);
         EXPECT_EQ(c.h.requestsWith("/blocks/start", "fileid", id) + c.h.requestsWith("/blocks/upload", "fileid", id),
                   0u);
       }},
  };
  return cases;
}

const std::vector<OfflineCase>& serverCases() {
  static const std::vector<OfflineCase> cases = {
      // The server's version comes back: nothing is lost.
      {"DeleteFileEditedOnServer", [](Case& c) { c.put("/a.txt", "v1"); },
       [](Case& c) {
         ::unlink(c.local("/a.txt").c_str());
         c.put("/a.txt", "v2 from the server");
       },
       [](Case& c) { EXPECT_EQ(orvatest::readFile(c.local("/a.txt")), "v2 from the server"); }},
      {"ServerDeletesFolder",
       [](Case& c) {
         c.put("/f/x.txt", "x");
         c.put("/f/g/y.txt", "y");
         c.put("/keep.txt", "k");
       },
       [](Case& c) { ASSERT_TRUE(c.h.server.remove(c.h.ann, c.server("/f"))); },
       [](Case& c) {
         EXPECT_FALSE(orvatest::exists(c.local("/f")));
         EXPECT_EQ(c.h.trashedContent(c.local("/f/g/y.txt")).value_or("(not in the Trash)"), "y");
         EXPECT_FALSE(c.onServer("/f"));
       }},
      // The new file survives on both sides; the synced one goes.
      {"ServerDeletesFolderOverANewLocalFile", [](Case& c) { c.put("/f/x.txt", "x"); },
       [](Case& c) {
         ASSERT_TRUE(c.h.server.remove(c.h.ann, c.server("/f")));
         orvatest::writeFile(c.local("/f/new.txt"), "new while the client was down");
       },
       [](Case& c) {
         EXPECT_EQ(c.serverBytes("/f/new.txt"), "new while the client was down");
         EXPECT_EQ(orvatest::readFile(c.local("/f/new.txt")), "new while the client was down");
         EXPECT_FALSE(orvatest::exists(c.local("/f/x.txt")));
         EXPECT_FALSE(c.onServer("/f/x.txt"));
       }},
  };
  return cases;
}

// A group of cases in one pair of rounds: each case's folder is its own.
class OfflineRound : public ::testing::TestWithParam<const std::vector<OfflineCase>*> {};

TEST_P(OfflineRound, ChangesMadeWhileStoppedReachTheOtherSide) {
  Harness h;
  ASSERT_TRUE(h.ready());
  std::vector<Case> cases;
  for (const OfflineCase& oc : *GetParam()) cases.push_back(Case{h, std::string("/") + oc.name, {}});
  for (size_t i = 0; i < cases.size(); ++i) (*GetParam())[i].arrange(cases[i]);
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");
  ASSERT_EQ(h.stopHost(), 0);

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE((*GetParam())[i].name);
    (*GetParam())[i].whileDown(cases[i]);
  }
  h.server.clearRequests();
  ASSERT_TRUE(h.restartAndSettle());
  EXPECT_EQ(h.compareMine(), "");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE((*GetParam())[i].name);
    (*GetParam())[i].check(cases[i]);
  }
  EXPECT_EQ(h.stopHost(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OfflineRound, ::testing::Values(&localCases(), &serverCases()),
                         [](const ::testing::TestParamInfo<const std::vector<OfflineCase>*>& info) {
                           return std::string(info.param == &localCases() ? "LocalChanges" : "ServerChanges");
                         });

// The sync folder replaced by an empty folder, then the own-files folder
// removed: the scan finds every row gone, holds the deletions back and says
// so once; nothing is deleted on the server and the files come back.
TEST(OfflineGuard, AMissingSyncFolderOrTopFolderDeletesNothingOnTheServer) {
  Harness h;
  ASSERT_TRUE(h.ready());
  for (int i = 0; i < 3; ++i) h.server.putFile(h.ann, "/d" + std::to_string(i) + "/a.txt", "a" + std::to_string(i));
  h.server.putFile(h.ann, "/top.txt", "top");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");
  ASSERT_EQ(h.stopHost(), 0);

  const std::vector<std::pair<const char*, std::function<void()>>> losses = {
      {"the sync folder replaced by an empty folder",
       [&] {
         ASSERT_EQ(std::rename(h.root.c_str(), (h.root + ".away").c_str()), 0);
         ASSERT_EQ(::mkdir(h.root.c_str(), 0700), 0);
         orvatest::removeTree(h.root + ".away");
       }},
      {"the own-files folder removed", [&] { orvatest::removeTree(h.myFiles()); }},
  };
  for (const auto& loss : losses) {
    SCOPED_TRACE(loss.first);
    loss.second();
    h.server.clearRequests();
    const size_t from = h.noticeLines().size();
    ASSERT_TRUE(h.restartAndSettle());
    EXPECT_EQ(h.compareMine(), "");
    EXPECT_TRUE(h.server.requests("/files/delete").empty());
    size_t told = 0;
    const std::vector<std::string> lines = h.noticeLines();
    for (size_t i = from; i < lines.size(); ++i) told += lines[i].find("\"msg_id\":\"40\"") != std::string::npos;
    EXPECT_EQ(told, 1u);
    ASSERT_EQ(h.stopHost(), 0);
    // The engine brings back what the server has; the unused top folders are
    // the user's to make again.
    for (const char* top : {"我的文件", "我接收的共享", "组文件"}) ::mkdir((h.root + "/" + top).c_str(), 0700);
  }
}

}  // namespace
}  // namespace e2e
