// End to end: the host program runs the five libraries against the test
// server; each round edits one or both sides, asks for a sync-now and ends
// with the oracle: the local 我的文件 equals the server's own tree.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

bool hasRoute(const testserver::TestServer& server, const std::string& route) {
  return !server.requests(route).empty();
}

TEST(EndToEnd, TheHostLogsInRunsTheStartSequenceAnswersSyncNowAndStops) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/docs/a.txt", "alpha");
  ASSERT_TRUE(h.startHost());
  EXPECT_TRUE(hasRoute(h.server, "/user/login"));
  // The first own-files pass after init asks for the full listing.
  const size_t from = h.noticeLines().size();
  ASSERT_TRUE(h.waitForNotice("\"state\":\"started\"", 0, 5));
  for (int i = 0; i < 100 && !hasRoute(h.server, "/files/meta"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(hasRoute(h.server, "/files/meta"));
  ::kill(h.host, SIGUSR1);
  EXPECT_TRUE(h.waitForNotice("\"msg\":\"立刻同步一次\"", from, 30));
  EXPECT_EQ(h.stopHost(), 0);
  EXPECT_TRUE(h.waitForNotice("\"state\":\"stopped\"", from, 1));
}

// A normal session, login, a change on each side, a deletion and quit,
// leaves no error in any log file; the engine's start line is there.
TEST(EndToEnd, ANormalSessionLogsNoError) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/docs/a.txt", "alpha");
  orvatest::writeFile(h.myFiles() + "/docs/gone.txt", "deleted by the user soon");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120));
  orvatest::writeFile(h.myFiles() + "/docs/b.txt", "beta");
  h.server.putFile(h.ann, "/docs/c.txt", "gamma");
  ASSERT_TRUE(h.syncRound(120));
  ASSERT_EQ(std::remove((h.myFiles() + "/docs/gone.txt").c_str()), 0);
  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.stopHost(), 0);

  std::string alarms;
  bool started = false;
  for (const auto& file : std::filesystem::directory_iterator(h.logDir())) {
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("[ERROR]", 0) == 0 || line.rfind("[FATAL]", 0) == 0)
        alarms += file.path().filename().string() + ": " + line + "\n";
      if (line.find("file sync start") != std::string::npos) started = true;
    }
  }
  EXPECT_EQ(alarms, "");
  EXPECT_TRUE(started) << "the engine's start line is missing";
}

TEST(EndToEnd, Round1InitialSyncDownThenUp) {
  Harness h;
  ASSERT_TRUE(h.ready());
  for (int folder = 0; folder < 20; ++folder) {
    for (int file = 0; file < 10; ++file) {
      const std::string path = "/d" + std::to_string(folder % 5) + "/sub" + std::to_string(folder) + "/f" +
                               std::to_string(file) + ".txt";
      h.server.putFile(h.ann, path, "content of " + path);
    }
  }
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240)) << "no end of the sync run";
  EXPECT_EQ(h.compareMine(), "");
  ASSERT_EQ(h.stopHost(), 0);

  // Up, onto an empty account of another user.
  Harness up;
  ASSERT_TRUE(up.ready());
  for (int i = 0; i < 30; ++i) {
    orvatest::writeFile(up.myFiles() + "/u" + std::to_string(i % 3) + "/n" + std::to_string(i) + ".bin",
                        std::string(100 + i, static_cast<char>('a' + i % 26)));
  }
  ASSERT_TRUE(up.startHost());
  ASSERT_TRUE(up.syncRound(240));
  EXPECT_EQ(up.compareMine(), "");
}

TEST(EndToEnd, Round2ChangesOnEachSide) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/keep/a.txt", "a");
  h.server.putFile(h.ann, "/keep/b.txt", "b");
  h.server.putFile(h.ann, "/old/c.txt", "c");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");

  // Local changes, right after the round that wrote the files: create, edit, rename, move, delete; an empty file; odd names.
  const std::string m = h.myFiles();
  orvatest::writeFile(m + "/new folder/with blank.txt", "blank");
  orvatest::writeFile(m + "/keep/a.txt", "a, edited");
  orvatest::writeFile(m + "/keep/\"quoted\" 100%.txt", "odd");
  orvatest::writeFile(m + "/中文 目录/文件.txt", "cjk");
  orvatest::writeFile(m + "/empty.txt", "");
  ASSERT_EQ(std::rename((m + "/keep/b.txt").c_str(), (m + "/keep/b2.txt").c_str()), 0);
  ASSERT_EQ(std::rename((m + "/old").c_str(), (m + "/keep/old").c_str()), 0);
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");

  // Server changes.
  h.server.putFile(h.ann, "/keep/a.txt", "a, edited on the server");
  h.server.putFile(h.ann, "/srv/new.txt", "from the server");
  ASSERT_TRUE(h.server.rename(h.ann, "/keep/b2.txt", "b3.txt"));
  int errnum = 0;
  ASSERT_TRUE(h.server.move(h.ann, "/keep/old", "/", &errnum)) << errnum;
  ASSERT_TRUE(h.server.remove(h.ann, "/empty.txt"));
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");
}

}  // namespace
}  // namespace e2e
