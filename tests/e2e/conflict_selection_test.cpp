// End to end, rounds 3 and 5: conflicts, where both sides changed one name
// between two rounds, end with both versions on both sides; a folder taken out
// of the selection is neither fetched nor uploaded, and arrives once selected
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

// The contents no file of 我的文件 holds, and those no file of the server's
// own tree holds, one line each; "" when each is on both sides.
std::string lostContents(const Harness& h, const std::vector<std::string>& contents) {
  std::set<std::string> local, server;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(h.myFiles(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) local.insert(orvatest::readFile(it->path().string()));
  }
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) {
    if (e.type != 1) continue;
    if (std::optional<std::string> bytes = h.server.readFile(h.ann, e.path)) server.insert(*bytes);
  }
  std::string out;
  for (const std::string& c : contents) {
    if (!local.count(c)) out += "not local: " + c + "\n";
    if (!server.count(c)) out += "not on the server: " + c + "\n";
  }
  return out;
}

std::string listing(const Harness& h) {
  std::string out;
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) out += e.path + (e.type == 0 ? "/\n" : "\n");
  return out;
}

TEST(EndToEnd, Round3ConflictsKeepBothVersions) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/c/both.txt", "base");
  h.server.putFile(h.ann, "/c/stay.txt", "unchanged");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");

  // One name changed on both sides between two rounds, each case with its own
  // contents, all of which must be on both sides afterwards.
  const std::string m = h.myFiles();
  struct Case {
    std::function<void()> server, local;
    std::vector<std::string> contents;
  };
  const std::vector<Case> cases = {
      // A file edited on both sides: the server's version under the name, the
      // local one as its conflict copy.
      {[&] { h.server.putFile(h.ann, "/c/both.txt", "edited on the server"); },
       [&] { orvatest::writeFile(m + "/c/both.txt", "edited locally"); },
       {"edited on the server", "edited locally"}},
      // A new server folder where a new local file stands: the folder under
      // the name, the file as its conflict copy.
      {[&] { h.server.putFile(h.ann, "/c/dd/in.txt", "inside the server's folder dd"); },
       [&] { orvatest::writeFile(m + "/c/dd", "the local file dd"); },
       {"inside the server's folder dd", "the local file dd"}},
      // A new server file where a new local folder stands: the file under
      // the name, the folder with its content as its conflict copy.
      {[&] { h.server.putFile(h.ann, "/c/ff", "the server's file ff"); },
       [&] { orvatest::writeFile(m + "/c/ff/inner.txt", "inside the local folder ff"); },
       {"the server's file ff", "inside the local folder ff"}},
  };
  std::vector<std::string> all = {"unchanged"};
  for (const Case& c : cases) {
    c.server();
    c.local();
    all.insert(all.end(), c.contents.begin(), c.contents.end());
  }

  ASSERT_TRUE(h.syncRound(240));
  if (!lostContents(h, all).empty()) {
    // The folder's copy reaches the server in the pass after the one that
    // made it.
    ASSERT_TRUE(h.syncRound(240));
  }
  EXPECT_EQ(h.compareMine(), "") << listing(h);
  EXPECT_EQ(lostContents(h, all), "") << listing(h);
  EXPECT_EQ(orvatest::readFile(m + "/c/ff"), "the server's file ff");
}

TEST(EndToEnd, Round5SelectiveSync) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/keep/k.txt", "kept");
  const int64_t sel = h.server.mkdir(h.ann, "/sel");
  h.server.putFile(h.ann, "/sel/a.txt", "in the unselected folder");
  h.server.putFile(h.ann, "/sel/deep/b.txt", "deeper in it");
  const int64_t keep = h.server.find(h.ann, "/keep")->id;
  // The user unticks "sel" in the folder tree before the first sync: 我的文件
  // is then partly selected.
  const std::string selId = std::to_string(sel), keepId = std::to_string(keep);
  ASSERT_TRUE(h.changeSelection({"2 0 /我的文件", "1 " + keepId + " /我的文件/keep", "0 " + selId + " /我的文件/sel"}));
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMineExcept("/sel"), "");
  EXPECT_FALSE(std::filesystem::exists(h.myFiles() + "/sel")) << "an unselected folder was fetched";

  // Changes under the unselected folder stay on their side.
  h.server.putFile(h.ann, "/sel/new.txt", "new on the server");
  orvatest::writeFile(h.myFiles() + "/sel/local.txt", "put locally");
  h.server.putFile(h.ann, "/keep/k2.txt", "kept too");
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMineExcept("/sel"), "");
  EXPECT_FALSE(h.server.find(h.ann, "/sel/local.txt")) << "a file under an unselected folder was uploaded";
  EXPECT_FALSE(std::filesystem::exists(h.myFiles() + "/sel/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(h.myFiles() + "/sel/new.txt"));

  // Ticked again, the folder's server files arrive, the local one goes up.
  ASSERT_TRUE(h.changeSelection({"1 0 /我的文件", "1 " + selId + " /我的文件/sel"}));
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "") << listing(h);
  EXPECT_EQ(orvatest::readFile(h.myFiles() + "/sel/deep/b.txt"), "deeper in it");
}

}  // namespace
}  // namespace e2e
