// End to end with faults the user can mend: items the host may not read or
// name, a damaged store between two runs, listings the server spoils, names
// no local file system can hold, and a full disk. Each is told once, the rest
// syncs, the cycle ends, and what was missing arrives once the fault is gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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
  orvatest::writeFile(mine + "/Clash.txt", "first in byte order, synced");
  orvatest::writeFile(mine + "/clash.txt", "differs only in case, left here");
  const Fault faults[] = {
      {"mode 000 file", mine + "/locked.txt", "7711"},
      {"mode 000 folder", mine + "/lockeddir", "7711"},
      {"name not UTF-8", mine + "/bad\\xFFname.txt", "7712"},
      {"name that differs from another only in case", mine + "/clash.txt", "7714"},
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
  EXPECT_EQ(told.size(), std::size(faults));

  // Mended: the file is readable again and goes up with the next round.
  ::chmod((mine + "/locked.txt").c_str(), 0644);
  ::chmod((mine + "/lockeddir").c_str(), 0755);
  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(h.server.readFile(h.ann, "/locked.txt").value_or(""), "may not be read");
  EXPECT_EQ(h.server.readFile(h.ann, "/lockeddir/inner.txt").value_or(""), "inside a folder that may not be read");
  EXPECT_EQ(h.trayNotices("6").size(), std::size(faults));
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

    const size_t from = h.noticeLines().size();
    ASSERT_TRUE(h.startHost());
    ASSERT_TRUE(h.syncRound(180));
    ASSERT_TRUE(h.syncRound(120));
    EXPECT_EQ(h.compareMine(), "");
    // Told once, on the damaged file kept aside.
    const std::vector<Json::Value> rebuilt = h.trayNotices("6", from);
    ASSERT_EQ(noticesWithCode(h, "6", "7715", from), 1u);
    for (const Json::Value& v : rebuilt)
      if (v["msg_errno"].asString().rfind("7715", 0) == 0)
        EXPECT_EQ(v["file_path"].asString().rfind(db + ".broken-", 0), 0u) << v["file_path"].asString();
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

// A listing entry as the server writes it, from the server's record.
Json::Value listed(const testserver::ServerEntry& e) {
  Json::Value j(Json::objectValue);
  j["id"] = std::to_string(e.id);
  j["parent"] = std::to_string(e.parent);
  j["type"] = std::to_string(e.type);
  j["path"] = e.path;
  j["name"] = e.name;
  j["owner"] = std::to_string(e.owner);
  j["size"] = std::to_string(e.size);
  j["hash"] = e.hash;
  j["mtime"] = "2026-01-01 10:00:00";
  j["status"] = "0";
  return j;
}

// Entries the engine refuses, in the listings of every pass: each is told
// once in the run of the client however many rounds meet it, and the
// entries beside them sync.
TEST(EndToEnd, RefusedListingEntriesAreToldOnceOverRounds) {
  Harness h;
  ASSERT_TRUE(h.ready());
  for (const char* p : {"/good.txt", "/clash/Name.txt", "/clash/name.txt", "/negative.txt", "/twice.txt",
                        "/twice copy.txt", "/both/inner.txt", "/both file.txt", "/huge.txt"})
    h.server.putFile(h.ann, p, std::string("content of ") + p);
  const int64_t bob = h.server.addUser("corp", "bob", "pw");
  h.server.putFile(bob, "/proj/plan.txt", "shared plan");
  const int64_t unreadable = h.server.putFile(bob, "/proj/unreadable.txt", "its record is spoilt");
  const std::string share = h.shareWithAnn(bob, "bob", "/proj", 1);

  struct Refused {
    const char* name;
    std::string told;  // what the notice names: its path ends with it
    std::function<void(std::map<std::string, Json::Value>&)> spoil;
  } refused[] = {
      {"names that differ only in case", "/clash/name.txt", nullptr},
      {"a negative size", "/negative.txt",
       [](std::map<std::string, Json::Value>& e) { e["/negative.txt"]["size"] = "-5"; }},
      {"one path twice", "/twice.txt",
       [](std::map<std::string, Json::Value>& e) {
         e["/twice copy.txt"]["path"] = "/twice.txt";
         e["/twice copy.txt"]["name"] = "twice.txt";
       }},
      {"a file and a folder at one path", "/both",
       [](std::map<std::string, Json::Value>& e) {
         e["/both file.txt"]["path"] = "/both";
         e["/both file.txt"]["name"] = "both";
       }},
      {"a huge size", "/huge.txt",
       [](std::map<std::string, Json::Value>& e) { e["/huge.txt"]["size"] = "92233720368547758070"; }},
      // Listed well, but the download's own look-up answers without a hash.
      {"a record the download cannot read", "/proj/unreadable.txt", nullptr},
  };
  {
    testserver::Fault f;
    f.kind = testserver::FaultKind::Members;
    f.route = "/files/onemeta";
    f.field = "fileid";
    f.fieldValue = std::to_string(unreadable);
    f.times = 100000;
    f.members = "{\"files\":{\"id\":\"" + std::to_string(unreadable) + "\",\"type\":\"1\"}}";
    h.server.armFault(f);
  }
  std::map<std::string, Json::Value> own;
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) own[e.path] = listed(e);
  for (const Refused& r : refused)
    if (r.spoil) r.spoil(own);
  Json::Value files(Json::arrayValue);
  for (const auto& e : own) files.append(e.second);
  Json::Value members(Json::objectValue);
  members["files"] = files;
  const std::string ownMembers = Json::FastWriter().write(members);
  for (const char* route : {"/files/meta", "/files/updates"}) {
    testserver::Fault f;
    f.kind = testserver::FaultKind::Members;
    f.route = route;
    f.times = 100000;
    f.members = ownMembers;
    h.server.armFault(f);
  }
  // A share entry whose owner name would lead out of the shares folder,
  // beside the share's own entries.
  {
    const std::optional<testserver::ServerEntry> plan = h.server.find(bob, "/proj/plan.txt");
    ASSERT_TRUE(plan);
    Json::Value shareFiles(Json::arrayValue);
    for (const testserver::ServerEntry& e : h.server.list(bob)) {
      Json::Value j = listed(e);
      j["owner_name"] = "bob";
      j["owner_type"] = "0";
      j["privilege"] = Json::Value(Json::arrayValue);
      j["privilege"].append("download");
      shareFiles.append(j);
    }
    Json::Value hostile = listed(*plan);
    hostile["id"] = std::to_string(plan->id + 100000);
    hostile["owner_name"] = "../../escape";
    hostile["owner_type"] = "0";
    hostile["privilege"] = shareFiles[0]["privilege"];
    shareFiles.append(hostile);
    Json::Value m(Json::objectValue);
    m["files"] = shareFiles;
    testserver::Fault f;
    f.kind = testserver::FaultKind::Members;
    f.route = "/share/receive";
    f.field = "all";
    f.fieldValue = "true";
    f.times = 100000;
    f.members = Json::FastWriter().write(m);
    h.server.armFault(f);
  }

  ASSERT_TRUE(h.startHost());
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(h.syncRound(120)) << "round " << round;
  std::this_thread::sleep_for(std::chrono::seconds(5));  // timed passes too
  EXPECT_EQ(orvatest::readFile(h.myFiles() + "/good.txt"), "content of /good.txt");
  EXPECT_EQ(orvatest::readFile(share + "/plan.txt"), "shared plan");

  // Every failure-like notice, by what it names.
  std::vector<Json::Value> told;
  for (const std::string& line : h.noticeLines()) {
    Json::Value v;
    if (!Json::Reader().parse(line, v) || v["type"].asString() != "tray_msg") continue;
    const std::string id = v["msg_id"].asString();
    if (id == "3" || id == "6" || id == "37" || id == "38") told.push_back(v);
  }
  auto toldFor = [&](const std::string& tail) {
    size_t n = 0;
    for (const Json::Value& v : told) {
      const std::string p = v["file_path"].asString();
      if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) ++n;
    }
    return n;
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(toldFor(r.told), 1u);
  }
  // Told on the shares folder, never on the path the entry names.
  size_t escape = 0;
  for (const Json::Value& v : told)
    if (v["file_path"].asString() == h.root + "/我接收的共享" && v["msg_errno"].asString().rfind("7717", 0) == 0)
      ++escape;
  EXPECT_EQ(escape, 1u) << "the share entry that leaves its folder";
  EXPECT_EQ(told.size(), std::size(refused) + 1) << [&] {
    std::string all;
    for (const Json::Value& v : told) all += Json::FastWriter().write(v);
    return all;
  }();
  EXPECT_FALSE(orvatest::exists(h.root + "/escape"));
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
