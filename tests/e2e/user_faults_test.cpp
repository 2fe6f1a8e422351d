// End to end with faults the user can mend: items the host may not read or
// name, a damaged store between two runs, listings the server spoils, names
// no local file system can hold, and a full disk. Each is told once, the rest
// syncs, the cycle ends, and what was missing arrives once the fault is gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The notices of one id whose error text begins with `code`.
size_t noticesWithCode(const Harness& h, const char* msgId, const std::string& code, size_t from = 0) {
  size_t n = 0;
  for (const Json::Value& v : h.trayNotices(msgId, from))
    if (v["msg_errno"].asString().rfind(code, 0) == 0) ++n;
  return n;
}

bool hasSyncEnd(const Harness& h, size_t from) { return !h.trayNotices("1", from).empty(); }

// The sync root's top folders, again on a disk mounted over the root.
void makeTopFolders(const Harness& h) {
  for (const char* top : {"我的文件", "我接收的共享", "组文件"}) fs::create_directories(h.root + "/" + top);
}

TEST(EndToEnd, LocalFaultsAreToldOnceAndTheRestSyncs) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.withoutDacOverride = true;
  const std::string mine = h.myFiles();
  struct Fault {
    const char* name;
    std::string path;  // the item the notice names
    const char* code;
  };
  orvatest::writeFile(mine + "/ok/a.txt", "syncs");
  orvatest::writeFile(mine + "/locked.txt", "may not be read");
  ::chmod((mine + "/locked.txt").c_str(), 0);
  orvatest::writeFile(mine + "/lockeddir/inner.txt", "inside a folder that may not be read");
  ::chmod((mine + "/lockeddir").c_str(), 0);
  orvatest::writeFile(mine + "/bad\xff" "name.txt", "a name that is not UTF-8");
  const Fault faults[] = {
      {"mode 000 file", mine + "/locked.txt", "7711"},
      {"mode 000 folder", mine + "/lockeddir", "7711"},
      {"name not UTF-8", mine + "/bad\\xFFname.txt", "7712"},
  };

  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120)) << "the cycle did not end";
  EXPECT_EQ(h.server.readFile(h.ann, "/ok/a.txt").value_or(""), "syncs");
  EXPECT_FALSE(h.server.find(h.ann, "/locked.txt"));
  ASSERT_TRUE(h.syncRound(120));
  const std::vector<Json::Value> told = h.trayNotices("6");
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    size_t n = 0;
    for (const Json::Value& v : told) {
      if (v["file_path"].asString() == f.path) {
        ++n;
        EXPECT_EQ(v["msg_errno"].asString().substr(0, 4), f.code);
      }
    }
    EXPECT_EQ(n, 1u);
  }
  EXPECT_EQ(told.size(), 3u);

  // Mended: the file is readable again and goes up with the next round.
  ::chmod((mine + "/locked.txt").c_str(), 0644);
  ::chmod((mine + "/lockeddir").c_str(), 0755);
  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(h.server.readFile(h.ann, "/locked.txt").value_or(""), "may not be read");
  EXPECT_EQ(h.server.readFile(h.ann, "/lockeddir/inner.txt").value_or(""), "inside a folder that may not be read");
  EXPECT_EQ(h.trayNotices("6").size(), 3u);
  EXPECT_EQ(h.stopHost(), 0);
}

TEST(EndToEnd, ADamagedStoreIsRebuiltAndNothingIsLost) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/docs/server.txt", "from the server");
  h.server.putFile(h.ann, "/docs/both.txt", "first version");
  orvatest::writeFile(h.myFiles() + "/local/mine.txt", "from this side");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120));
  ASSERT_EQ(h.compareMine(), "");
  ASSERT_EQ(h.stopHost(), 0);
  const std::vector<std::string> dbs = h.hostDatabases();
  ASSERT_FALSE(dbs.empty());
  const std::string db = dbs.back();

  struct Damage {
    const char* name;
    void (*apply)(const std::string& db);
  } damages[] = {
      {"cut to half", [](const std::string& db) { fs::resize_file(db, fs::file_size(db) / 2); }},
      {"garbage", [](const std::string& db) { orvatest::writeFile(db, orvatest::patternBytes(65536, 9)); }},
  };
  int round = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ++round;
    const std::string n = std::to_string(round);
    d.apply(db);
    // Changes on both sides while the client was down, one of them on a
    // file both sides hold: the local edit must survive as a conflict copy.
    h.server.putFile(h.ann, "/docs/new on the server " + n + ".txt", "server " + n);
    orvatest::writeFile(h.myFiles() + "/local/new here " + n + ".txt", "local " + n);
    const std::string edit = "edited here while down, round " + n;
    orvatest::writeFile(h.myFiles() + "/docs/both.txt", edit);

    ASSERT_TRUE(h.startHost());
    ASSERT_TRUE(h.syncRound(180));
    ASSERT_TRUE(h.syncRound(120));
    EXPECT_EQ(h.compareMine(), "");
    bool editKept = false;
    for (const testserver::ServerEntry& e : h.server.list(h.ann))
      if (e.type != 0 && h.server.readFile(h.ann, e.path).value_or("") == edit) editKept = true;
    EXPECT_TRUE(editKept) << "the local edit is on neither side";
    EXPECT_EQ(orvatest::readFile(h.myFiles() + "/docs/new on the server " + n + ".txt"), "server " + n);
    EXPECT_EQ(h.server.readFile(h.ann, "/local/new here " + n + ".txt").value_or(""), "local " + n);
    size_t aside = 0;
    for (const auto& e : fs::directory_iterator(fs::path(db).parent_path()))
      if (e.path().filename().string().rfind(fs::path(db).filename().string() + ".broken-", 0) == 0 &&
          e.path().string().find("-wal") == std::string::npos)
        ++aside;
    EXPECT_EQ(aside, static_cast<size_t>(round));
    ASSERT_EQ(h.stopHost(), 0);
  }
}

// A full listing spoilt on the way: told once with the reply check's code,
// and the next pass asks again and syncs what the server holds.
TEST(EndToEnd, HostileListingsAreToldAndTheNextGoodListingSyncs) {
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/docs/first.txt", "first");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(120));
  struct Reply {
    const char* name;
    std::string body;
  } replies[] = {
      {"malformed", "{\"result\":\"success\",\"files\":[{\"id\":12,,}]}"},
      {"truncated", "{\"result\":\"success\",\"files\":[{\"id\":12,\"parent\":0,\"type\":1,\"path\":\"/docs/x"},
      {"html", "<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>"},
  };
  int round = 0;
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.name);
    const std::string name = "/docs/after " + std::to_string(++round) + ".txt";
    const size_t from = h.noticeLines().size();
    testserver::Fault fault;
    fault.kind = testserver::FaultKind::Body;
    fault.route = "/files/meta";
    fault.members = r.body;
    h.server.armFault(fault);
    h.server.putFile(h.ann, name, "arrives with the next good listing");
    ASSERT_EQ(::kill(h.host, SIGUSR1), 0);
    EXPECT_TRUE(h.waitUntil([&] { return noticesWithCode(h, "3", "7303", from) > 0; }, 60)) << "no notice";
    EXPECT_TRUE(h.waitUntil([&] { return orvatest::exists(h.myFiles() + name); }, 90)) << "not fetched after";
    EXPECT_EQ(noticesWithCode(h, "3", "7303", from), 1u);
  }

  // A name no local file system holds: refused once, not again while the
  // listing stays the same; its neighbour syncs.
  const size_t from = h.noticeLines().size();
  h.server.putFile(h.ann, "/long/" + std::string(300, 'n') + ".txt", "too long a name");
  h.server.putFile(h.ann, "/long/short.txt", "fits");
  ASSERT_TRUE(h.syncRound(120));
  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(orvatest::readFile(h.myFiles() + "/long/short.txt"), "fits");
  EXPECT_EQ(noticesWithCode(h, "3", "7713", from), 1u);
  EXPECT_EQ(h.stopHost(), 0);
}

// The sync folder on a small tmpfs: a download that finds it full is told
// once with the room it needs, the cycle does not end while files are
// missing, and once there is room the files arrive without a sync-now.
TEST(EndToEnd, AFullDiskIsToldAndTheFilesArriveOnceThereIsRoom) {
  Harness h;
  ASSERT_TRUE(h.ready());
  orvatest::SmallDisk disk(h.root, "size=1m,mode=0700");
  if (!disk.mounted()) GTEST_SKIP() << disk.problem();
  makeTopFolders(h);
  for (int i = 0; i < 5; ++i)
    h.server.putFile(h.ann, "/docs/part " + std::to_string(i) + ".bin", orvatest::patternBytes(300 * 1024, i + 1));
  h.server.putFile(h.ann, "/docs/big.bin", orvatest::patternBytes(1536 * 1024, 9));

  ASSERT_TRUE(h.startHost());
  ASSERT_EQ(::kill(h.host, SIGUSR1), 0);
  ASSERT_TRUE(h.waitUntil([&] { return noticesWithCode(h, "3", "7572", 0) > 0; }, 120)) << "no notice";
  const Json::Value told = h.trayNotices("3")[0];
  EXPECT_NE(told["msg_errno"].asString().find("需要可用空间"), std::string::npos) << told.toStyledString();
  // Files are missing: no end of the cycle, however long it waits.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  EXPECT_FALSE(hasSyncEnd(h, 0));
  EXPECT_NE(h.compareMine(), "");

  const size_t before = h.noticeLines().size();
  ASSERT_TRUE(disk.remount("size=64m,mode=0700"));
  EXPECT_TRUE(h.waitUntil([&] { return h.compareMine().empty(); }, 120)) << h.compareMine();
  EXPECT_TRUE(h.waitUntil([&] { return hasSyncEnd(h, before); }, 60)) << "no end of the cycle after";
  EXPECT_EQ(noticesWithCode(h, "3", "7572", 0), 1u);
  for (const Json::Value& v : h.trayNotices("3")) EXPECT_NE(v["msg_errno"].asString(), "0");
  EXPECT_EQ(h.stopHost(), 0);
  EXPECT_EQ(h.workFilesLeft(), "");
}

// A big file whose blocks all arrive in the cache (another disk) but that
// does not fit when the finished work file is moved onto the small sync
// disk: the full disk is told once, never a general failure, and the file
// arrives once there is room.
TEST(EndToEnd, AFileThatDoesNotFitAtItsFinalMoveArrivesOnceThereIsRoom) {
  Harness h;
  ASSERT_TRUE(h.ready());
  orvatest::SmallDisk disk(h.root, "size=20m,mode=0700");
  if (!disk.mounted()) GTEST_SKIP() << disk.problem();
  makeTopFolders(h);
  h.server.putFile(h.ann, "/big/thirty.bin", orvatest::patternBytes(30 * 1024 * 1024, 3));

  ASSERT_TRUE(h.startHost());
  ASSERT_EQ(::kill(h.host, SIGUSR1), 0);
  ASSERT_TRUE(h.waitUntil([&] { return noticesWithCode(h, "3", "7572", 0) > 0; }, 180)) << "no notice";
  ASSERT_TRUE(disk.remount("size=64m,mode=0700"));
  EXPECT_TRUE(h.waitUntil([&] { return h.compareMine().empty(); }, 180)) << h.compareMine();
  EXPECT_EQ(noticesWithCode(h, "3", "7572", 0), 1u);
  for (const Json::Value& v : h.trayNotices("3"))
    EXPECT_EQ(v["msg_errno"].asString().rfind("7572", 0), 0u) << v.toStyledString();
  EXPECT_EQ(h.stopHost(), 0);
  EXPECT_EQ(h.workFilesLeft(), "");
}

}  // namespace
}  // namespace e2e
