// End to end: every change of either side is carried and every sync-now ends
// with its completion notice, in automatic and in manual mode (automatic sync
// off), over names that begin or end with a blank, CJK names ending in one and
// folders whose names end in one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

struct Mode {
  const char* name;
  bool manual;
};

// The rounds after the first sync, each a change of one or both sides.
struct Round {
  const char* what;
  std::function<void(Harness&)> change;
};

void renameLocal(Harness& h, const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename((h.myFiles() + from).c_str(), (h.myFiles() + to).c_str()), 0) << from;
}

void removeLocal(Harness& h, const std::string& path) {
  std::error_code ec;
  ASSERT_GT(std::filesystem::remove_all(h.myFiles() + path, ec), 0u) << path;
}

const Round kRounds[] = {
    {"local: new files and a new folder with blanks",
     [](Harness& h) {
       orvatest::writeFile(h.myFiles() + "/新 文件 .txt", "cjk, trailing blank");
       orvatest::writeFile(h.myFiles() + "/new dir /a .txt", "in a folder ending in a blank");
       orvatest::writeFile(h.myFiles() + "/ leading.txt", "leading blank");
     }},
    {"server: new files, an edit",
     [](Harness& h) {
       h.server.putFile(h.ann, "/ srv lead.txt", "server, leading blank");
       h.server.putFile(h.ann, "/尾 /服务端 .txt", "server, in 尾 ");
       h.server.putFile(h.ann, "/trailing blank.txt ", "edited on the server");
     }},
    {"local: an edit, a rename, a move into another folder",
     [](Harness& h) {
       orvatest::writeFile(h.myFiles() + "/尾 /文件 .txt", "edited here");
       renameLocal(h, "/plain 3.txt", "/plain 3 renamed .txt");
       renameLocal(h, "/plain 4.txt", "/尾 /plain 4.txt");
     }},
    {"local: a file and a folder with four files deleted",
     [](Harness& h) {
       removeLocal(h, "/plain 5.txt");
       removeLocal(h, "/four ");
     }},
    {"nothing changed", [](Harness&) {}},
    {"server: a rename, a deletion, a new folder ending in a blank",
     [](Harness& h) {
       ASSERT_TRUE(h.server.rename(h.ann, "/plain 6.txt", "plain 6 .txt"));
       ASSERT_TRUE(h.server.remove(h.ann, "/plain 7.txt"));
       h.server.putFile(h.ann, "/新目录 /b .txt", "new server folder");
     }},
    {"both sides: new files",
     [](Harness& h) {
       orvatest::writeFile(h.myFiles() + "/dir /local new.txt", "local");
       h.server.putFile(h.ann, "/dir /server new.txt", "server");
     }},
    {"local: an edit then a rename of the same file",
     [](Harness& h) {
       orvatest::writeFile(h.myFiles() + "/plain 8.txt", "edited, then renamed");
       renameLocal(h, "/plain 8.txt", "/plain 8 .txt");
     }},
    {"nothing changed", [](Harness&) {}},
    {"both sides: a new folder ending in a blank, an edit of a name with a leading blank",
     [](Harness& h) {
       orvatest::writeFile(h.myFiles() + "/另一个 /c .txt", "local folder ending in a blank");
       h.server.putFile(h.ann, "/ leading blank.txt", "edited on the server");
     }},
};

class EveryChange : public ::testing::TestWithParam<Mode> {};

TEST_P(EveryChange, TenSyncNowRoundsEachEndAndCarryEveryChange) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.manualMode = GetParam().manual;
  h.server.putFile(h.ann, "/trailing blank.txt ", "trailing");
  h.server.putFile(h.ann, "/ leading blank.txt", "leading");
  h.server.putFile(h.ann, "/尾 /文件 .txt", "cjk in a folder ending in a blank");
  h.server.putFile(h.ann, "/dir /x.txt", "x");
  for (int i = 0; i < 4; ++i) h.server.putFile(h.ann, "/four /f" + std::to_string(i) + " .txt", "four");
  for (int i = 0; i < 12; ++i) h.server.putFile(h.ann, "/plain " + std::to_string(i) + ".txt", "plain");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120)) << "no end of the first sync";
  ASSERT_EQ(h.compareMine(), "");

  for (const Round& r : kRounds) {
    SCOPED_TRACE(r.what);
    r.change(h);
    // A hang, not the speed, fails the round: one shares pass interval and a
    // pass are a few seconds here.
    ASSERT_TRUE(h.syncRound(90)) << "no end of the round: " << r.what;
    EXPECT_EQ(h.compareMine(), "") << r.what;
  }
  EXPECT_EQ(h.stopHost(), 0);
}

// Without a sync-now, in automatic mode: the user's changes right after the
// engine wrote a file, changes the watcher lost, uploads the server refused
// for a while or for want of space, and a server deletion deep below the
// sync folder.
TEST(EveryChangeCarried, ByTheTimedPasses) {
  Harness h;
  ASSERT_TRUE(h.ready());
  // The watcher loses what happens below flood/, as when the kernel's queue
  // overflows.
  orvatest::ScopedEnv lose("ORVA_TEST_INOTIFY_LOSE_UNDER", h.myFiles() + "/flood");
  h.server.putFile(h.ann, "/flood/seed.txt", "seed");
  h.server.putFile(h.ann, "/faulty.txt", "v1");
  std::string deep = "/deep";
  for (int level = 0; deep.size() < 420; ++level) deep += "/" + std::string(80, static_cast<char>('a' + level)) + " 深";
  h.server.putFile(h.ann, deep + "/f.txt", "deep");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120));
  ASSERT_EQ(h.compareMine(), "");
  ASSERT_GE((h.myFiles() + deep + "/f.txt").size(), 400u);

  // The user's change 1 s after the engine downloaded the file.
  struct Change {
    const char* name;
    std::function<void(const std::string& local)> make;
    std::function<bool(Harness&)> onServer;
  };
  const Change changes[] = {
      {"edit", [](const std::string& p) { orvatest::writeFile(p, "edited"); },
       [](Harness& h) { return h.server.readFile(h.ann, "/quick/edit.txt").value_or("") == "edited"; }},
      {"rename", [](const std::string& p) { std::rename(p.c_str(), (p + ".renamed").c_str()); },
       [](Harness& h) {
         return h.server.find(h.ann, "/quick/rename.txt.renamed") && !h.server.find(h.ann, "/quick/rename.txt");
       }},
      {"delete", [](const std::string& p) { ::unlink(p.c_str()); },
       [](Harness& h) { return !h.server.find(h.ann, "/quick/delete.txt"); }},
      {"edit then rename",
       [](const std::string& p) {
         orvatest::writeFile(p, "edited, renamed");
         std::rename(p.c_str(), (p + ".renamed").c_str());
       },
       [](Harness& h) {
         return h.server.readFile(h.ann, "/quick/edit then rename.txt.renamed").value_or("") == "edited, renamed" &&
                !h.server.find(h.ann, "/quick/edit then rename.txt");
       }},
  };
  for (const Change& c : changes) h.server.putFile(h.ann, "/quick/" + std::string(c.name) + ".txt", "from the server");
  for (const Change& c : changes) {
    ASSERT_TRUE(h.waitForDownload(h.myFiles() + "/quick/" + c.name + ".txt", 60)) << c.name;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const Change& c : changes) c.make(h.myFiles() + "/quick/" + c.name + ".txt");
  for (const Change& c : changes) {
    // Two passes are two seconds here; the bound is for a loaded machine.
    EXPECT_TRUE(h.waitUntil([&] { return c.onServer(h); }, 30)) << c.name << " did not reach the server";
  }

  // Creations the watcher lost reach the server through a full scan.
  for (int i = 0; i < 5; ++i) orvatest::writeFile(h.myFiles() + "/flood/lost " + std::to_string(i) + ".txt", "lost");
  EXPECT_TRUE(h.waitUntil([&] { return h.server.find(h.ann, "/flood/lost 4.txt") && h.server.find(h.ann, "/flood/lost 0.txt"); }, 60))
      << "the lost creations never reached the server";

  // The server refuses the upload's start for a while: the edit arrives.
  h.server.armFault(Harness::fault(testserver::FaultKind::Status, "/files/start", 500, 6));
  orvatest::writeFile(h.myFiles() + "/faulty.txt", "v2");
  EXPECT_TRUE(h.waitUntil([&] { return h.server.readFile(h.ann, "/faulty.txt").value_or("") == "v2"; }, 90))
      << "the edit never arrived after the faults";
  size_t faulted = 0;
  for (const testserver::LoggedRequest& r : h.server.requests("/files/start")) faulted += r.fault.empty() ? 0 : 1;
  EXPECT_EQ(faulted, 6u);

  // The user's space is full: told once, uploaded once the space grows.
  int64_t used = 0;
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) used += e.size;
  h.server.addUser("corp", "ann", "pw", used + 100);
  const size_t noticesBefore = h.noticeLines().size();
  orvatest::writeFile(h.myFiles() + "/big one.bin", std::string(20000, 'b'));
  orvatest::writeFile(h.myFiles() + "/big two.bin", std::string(30000, 'c'));
  ASSERT_TRUE(h.waitForNotice("\"msg_id\":\"39\"", noticesBefore, 60)) << "no notice of the full space";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  size_t told = 0;
  const std::vector<std::string> lines = h.noticeLines();
  for (size_t i = noticesBefore; i < lines.size(); ++i) told += lines[i].find("\"msg_id\":\"39\"") != std::string::npos;
  EXPECT_EQ(told, 1u);
  h.server.addUser("corp", "ann", "pw", 10LL * 1024 * 1024 * 1024);
  EXPECT_TRUE(h.waitUntil([&] { return h.server.find(h.ann, "/big one.bin") && h.server.find(h.ann, "/big two.bin"); }, 90))
      << "not uploaded after the space grew";

  // A server deletion reaches a file 400 characters below the sync folder.
  ASSERT_TRUE(h.server.remove(h.ann, "/deep"));
  const std::string deepFile = h.myFiles() + deep + "/f.txt";
  EXPECT_TRUE(h.waitUntil([&] { return !orvatest::exists(deepFile); }, 60)) << "the deep file is still there";
  EXPECT_EQ(h.trashedContent(deepFile).value_or("<not in the Trash>"), "deep");

  // The session is lost: every listing answers 608. The sync-now's cycle
  // does not end while its passes fail, and ends once a pass lists again.
  for (const char* route : {"/files/meta", "/files/updates"})
    h.server.armFault(Harness::fault(testserver::FaultKind::Errno, route, 608, 100000));
  const size_t beforeLoss = h.noticeLines().size();
  ASSERT_EQ(::kill(h.host, SIGUSR1), 0);
  ASSERT_TRUE(h.waitForNotice("\"msg\":\"立刻同步一次\"", beforeLoss, 60));
  std::this_thread::sleep_for(std::chrono::seconds(8));
  bool ended = false;
  const std::vector<std::string> during = h.noticeLines();
  for (size_t i = beforeLoss; i < during.size(); ++i) ended = ended || during[i].find("\"msg_id\":\"1\"") != std::string::npos;
  EXPECT_FALSE(ended) << "completion reported while the listings fail";
  h.server.clearFaults();
  EXPECT_TRUE(h.waitForNotice("\"msg_id\":\"1\"", beforeLoss, 60)) << "no completion once the listings work";

  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.stopHost(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryChange,
                         ::testing::Values(Mode{"Automatic", false}, Mode{"Manual", true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
