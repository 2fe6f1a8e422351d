// Folding events into the file table, on a real sync root and the real store.
#include <gtest/gtest.h>

#include "support/forwarding_store.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "scan_env.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/imp_event_file_update.h"

using namespace scantest;

namespace {

const std::string kOld = "old content";
const std::string kNew = "new content, longer";

enum RowKind { NoRow, NeverSynced, SyncedFile, SyncedFolder };
enum DiskKind { Nothing, SameTime, SameTimeNewContent, NewTimeSameContent, NewContent, Folder };

struct FoldCase {
  const char* name;
  RowKind row;
  DiskKind disk;
  int64_t eventId;
  const char* action;
  // Expected file row of the item afterwards (null tag: no row at all).
  const char* tag;
  const char* changed;
  const char* mtime;
  bool newHash;        // HASH_NEW is the MD5 of the new content (else empty)
  const char* child;   // the row below the item: "kept", "delete" (tagged) or "gone"
  bool logs7802;
};

// Rows come with one child row below them; the child's item is not on disk.
void arrangeRow(ScanEnv& env, RowKind kind, const std::string& path) {
  switch (kind) {
    case NoRow:
      return;
    case NeverSynced:
      env.addRow(path, -1, 1, "", T0);
      env.addRow(path + "/child", -1, 1, "", T0);
      return;
    case SyncedFile:
      env.addRow(path, 5, 1, md5Of(kOld), T0);
      env.addRow(path + "/child", 8, 1, md5Of(kOld), T0);
      return;
    case SyncedFolder:
      env.addRow(path, 7, 0, "", T0);
      env.addRow(path + "/child", 8, 1, md5Of(kOld), T0);
      return;
  }
}

// The item on disk; returns the time its event carries.
int64_t arrangeDisk(DiskKind kind, const std::string& path) {
  switch (kind) {
    case Nothing:
      return T1;
    case SameTime:
      writeFile(path, kOld, T0);
      return T0;
    case SameTimeNewContent:  // edited in the second the engine wrote it
      writeFile(path, kNew, T0);
      return T0;
    case NewTimeSameContent:
      writeFile(path, kOld, T1);
      return T1;
    case NewContent:
      writeFile(path, kNew, T1);
      return T1;
    case Folder:
      makeFolder(path, T1);
      return T1;
  }
  return 0;
}

TEST(EventFold, EventRowAndDiskGiveTheTaggedRow) {
  const FoldCase cases[] = {
      // Events without an id, looked up by path.
      {"create of an unknown file", NoRow, NewContent, -1, "create", "create", "1", T1_TEXT, false, "gone", false},
      {"modify of an unknown file", NoRow, NewContent, -1, "modify", "create", "1", T1_TEXT, false, "gone", false},
      {"rename of an unknown file", NoRow, NewContent, -1, "rename", "create", "1", T1_TEXT, false, "gone", false},
      {"create of an unknown folder", NoRow, Folder, -1, "create", "create", "1", T1_TEXT, false, "gone", false},
      {"modify of a never synced file", NeverSynced, NewContent, -1, "modify", "create", "1", T1_TEXT, true, "kept",
       false},
      {"delete of a never synced item", NeverSynced, Nothing, -1, "delete", nullptr, "", "", false, "gone", false},
      {"delete of a synced folder by path", SyncedFolder, Nothing, -1, "delete", "delete", "1", GONE_TEXT, false,
       "delete", false},
      {"delete without a row", NoRow, Nothing, -1, "delete", nullptr, "", "", false, "gone", false},
      {"other action without an id", SyncedFile, NewContent, -1, "touch", "", "0", T0_TEXT, false, "kept", false},
      // Events with an id, looked up by id.
      {"modify, same time", SyncedFile, SameTime, 5, "modify", "modify", "1", T0_TEXT, false, "kept", false},
      {"modify, same time, new content", SyncedFile, SameTimeNewContent, 5, "modify", "modify", "1", T0_TEXT, true,
       "kept", false},
      {"modify by path, same time, new content", SyncedFile, SameTimeNewContent, -1, "modify", "create", "1", T0_TEXT,
       true, "kept", false},
      {"modify, new time, same content", SyncedFile, NewTimeSameContent, 5, "modify", "modify", "1", T1_TEXT, false,
       "kept", false},
      {"modify, new content", SyncedFile, NewContent, 5, "modify", "modify", "1", T1_TEXT, true, "kept", false},
      {"MODIFY in capitals", SyncedFile, NewContent, 5, "MODIFY", "modify", "1", T1_TEXT, true, "kept", false},
      {"delete of a synced file", SyncedFile, Nothing, 5, "delete", "delete", "1", GONE_TEXT, false, "kept", false},
      {"delete of a synced folder", SyncedFolder, Nothing, 7, "delete", "delete", "1", GONE_TEXT, false, "delete",
       false},
      {"create with an id", SyncedFile, NewContent, 5, "create", "", "0", T0_TEXT, false, "kept", true},
      {"other action with an id", SyncedFile, NewContent, 5, "touch", "", "0", T0_TEXT, false, "kept", true},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScanEnv env;
    ASSERT_NE(env.store, nullptr);
    const std::string path = env.my + "/item";
    arrangeRow(env, c.row, path);
    const int64_t time = arrangeDisk(c.disk, path);
    env.addEvent(c.eventId, c.action, path, time);
    const size_t logStart = logSize("ov_synccore_update");

    EXPECT_TRUE(startUpdate(0));

    EXPECT_EQ(env.count("ov_cm_event"), 0);
    const Json::Value row = env.fileRow(path);
    if (c.tag == nullptr) {
      EXPECT_TRUE(row.isNull()) << row.toStyledString();
    } else {
      ASSERT_FALSE(row.isNull());
      EXPECT_EQ(row["tag"].asString(), c.tag);
      EXPECT_EQ(row["changed"].asString(), c.changed);
      EXPECT_EQ(row["m_time"].asString(), c.mtime);
      EXPECT_EQ(row["hash_new"].asString(), c.newHash ? md5Of(kNew) : "");
      if (c.row == NoRow) {
        // A row the fold adds: no server id yet, the item as it is on disk.
        EXPECT_EQ(row["file_id"].asString(), "-1");
        EXPECT_EQ(row["type"].asString(), c.disk == Folder ? "0" : "1");
        EXPECT_EQ(row["attribute"].asString(), "good file");
        if (c.disk == NewContent) {
          EXPECT_EQ(row["size"].asString(), std::to_string(kNew.size()));
        }
      }
    }
    const Json::Value child = env.fileRow(path + "/child");
    if (std::string(c.child) == "gone") {
      EXPECT_TRUE(child.isNull());
    } else {
      ASSERT_FALSE(child.isNull());
      EXPECT_EQ(child["tag"].asString(), std::string(c.child) == "delete" ? "delete" : "");
    }
    EXPECT_EQ(logSince("ov_synccore_update", logStart).find("7802") != std::string::npos, c.logs7802);
  }
}

TEST(EventFold, RenameWithAnIdMovesTheRowAndWithoutOneCreates) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  const std::string oldPath = env.my + "/before.txt";
  const std::string newPath = env.my + "/after.txt";
  env.addRow(oldPath, 5, 1, md5Of(kOld), T0);
  writeFile(newPath, kNew, T1);
  env.addEvent(5, "rename", newPath, T1);
  ASSERT_TRUE(startUpdate(0));
  EXPECT_TRUE(env.fileRow(oldPath).isNull());
  const Json::Value moved = env.fileRow(newPath);
  ASSERT_FALSE(moved.isNull());
  EXPECT_EQ(moved["file_id"].asString(), "5");
  EXPECT_EQ(moved["tag"].asString(), "rename");
  EXPECT_EQ(moved["hash_old"].asString(), md5Of(kOld));
  EXPECT_EQ(moved["hash_new"].asString(), md5Of(kNew));
  EXPECT_EQ(env.count("ov_cm_file"), 1);

  // A renamed folder that the scan then reports as changed (an event by
  // path, without an id) stays a rename, so the user's new name is kept.
  const std::string folder = env.my + "/renamed folder";
  makeFolder(folder, T1);
  env.addRow(folder, 6, 0, "", T0, 1, "rename");
  env.addEvent(-1, "modify", folder, T1);
  ASSERT_TRUE(startUpdate(0));
  EXPECT_EQ(env.fileRow(folder)["tag"].asString(), "rename");
  EXPECT_EQ(env.fileRow(folder)["file_id"].asString(), "6");
}

TEST(EventFold, PathsOutsideTheAreasAndVanishedUnselectedFolders) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  // A top folder itself, the root and a path outside: refused, logged.
  const size_t logStart = logSize("ov_synccore_update");
  for (const std::string& p : {env.my, env.root, env.root + "/elsewhere", std::string("/tmp/x")})
    env.addEvent(-1, "create", p, T1);
  // An unselected folder that is gone loses its selection row, nothing more;
  // a selected one that is gone is folded as usual.
  env.addOption("/我的文件/unselected ", 0);
  env.addOption("/我的文件/selected", 1);
  env.addEvent(-1, "create", env.my + "/unselected ", T1);
  env.addEvent(-1, "create", env.my + "/selected", T1);
  // Separators and line ends around a path are not part of it; blanks are.
  writeFile(env.my + "/name ", "x", T1);
  env.addEvent(-1, "create", env.my + "/name /\r\n", T1);

  ASSERT_TRUE(startUpdate(0));
  EXPECT_NE(logSince("ov_synccore_update", logStart).find(env.my + ",文件路径不合法,不能写入FILE表中"),
            std::string::npos);
  Json::Value options = env.rows("ov_cm_option_sync");
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0]["file_path"].asString(), "/我的文件/selected");
  EXPECT_TRUE(env.fileRow(env.my + "/unselected ").isNull());
  EXPECT_EQ(env.fileRow(env.my + "/selected")["type"].asString(), "255");
  EXPECT_EQ(env.fileRow(env.my + "/name ")["type"].asString(), "1");
  EXPECT_EQ(env.count("ov_cm_file"), 2);

  // The blank stays part of the name when the row is read back.
  writeFile(env.my + "/name ", "changed", T0);
  env.addEvent(-1, "modify", env.my + "/name ", T0);
  ASSERT_TRUE(startUpdate(0));
  EXPECT_EQ(env.fileRow(env.my + "/name ")["hash_new"].asString(), md5Of("changed"));
  EXPECT_EQ(env.count("ov_cm_file"), 2);
}

TEST(EventFold, OfNamesDifferingInCaseOnlyTheFirstInByteOrderGetsARow) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  writeFile(env.my + "/Docs/a.txt", "1", T1);
  writeFile(env.my + "/docs/a.txt", "2", T1);
  writeFile(env.my + "/b.txt", "3", T1);
  writeFile(env.my + "/B.txt", "4", T1);
  // The later names come first: still only the first in byte order is kept.
  for (const char* p : {"/docs/a.txt", "/Docs/a.txt", "/b.txt", "/B.txt"})
    env.addEvent(-1, "create", env.my + p, T1);
  ASSERT_TRUE(startUpdate(0));
  EXPECT_FALSE(env.fileRow(env.my + "/Docs/a.txt").isNull());
  EXPECT_FALSE(env.fileRow(env.my + "/B.txt").isNull());
  EXPECT_EQ(env.count("ov_cm_file"), 2);
}

TEST(EventFold, NoStoreFailsAndARaisedStopFlagKeepsTheEvents) {
  {
    ScanEnv env;
    ASSERT_NE(env.store, nullptr);
    m_s_db_manager_i = nullptr;
    EXPECT_FALSE(startUpdate(0));
  }
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  writeFile(env.my + "/a", "a", T1);
  env.addEvent(-1, "create", env.my + "/a", T1);
  syncStopFlag = true;
  EXPECT_TRUE(startUpdate(0));
  EXPECT_EQ(env.count("ov_cm_event"), 1);
  EXPECT_EQ(env.count("ov_cm_file"), 0);
  syncStopFlag = false;
  EXPECT_TRUE(startUpdate(0));
  EXPECT_EQ(env.count("ov_cm_event"), 0);
  EXPECT_EQ(env.count("ov_cm_file"), 1);
}

}  // namespace

namespace {

// The real store, with a hook after each file-table update.
class HookedStore : public orvatest::ForwardingStore {
 public:
  explicit HookedStore(ILocalStore* real) : ForwardingStore(real) {}
  ~HookedStore() = default;
  std::function<void(int)> afterUpdate;

  bool updateItem(const std::string& t, const StringMap& w, const StringMap& v, int* e) override {
    const bool ok = real_->updateItem(t, w, v, e);
    if (afterUpdate) afterUpdate(++updates_);
    return ok;
  }

 private:
  int updates_ = 0;
};

TEST(EventFold, AStopRaisedMidFoldLeavesTheRestInTheEventTable) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  for (int i = 1; i <= 5; ++i) {
    const std::string p = env.my + "/f" + std::to_string(i);
    env.addRow(p, i, 1, md5Of("x"), T0);
    writeFile(p, "x", T0);
  }
  for (int i = 1; i <= 5; ++i) env.addEvent(i, "modify", env.my + "/f" + std::to_string(i), T0);
  env.addEvent(4, "delete", env.my + "/f4", T1);  // f4: a second event, still in the batch
  HookedStore hooked(env.store);
  // The stop rises during the second event; meanwhile the watcher records a
  // newer event of f5.
  hooked.afterUpdate = [&](int n) {
    if (n != 2) return;
    syncStopFlag = true;
    env.addEvent(5, "delete", env.my + "/f5", T1);
  };
  m_s_db_manager_i = &hooked;
  EXPECT_TRUE(startUpdate(0));
  syncStopFlag = false;

  EXPECT_EQ(env.fileRow(env.my + "/f1")["tag"].asString(), "modify");
  EXPECT_EQ(env.fileRow(env.my + "/f2")["tag"].asString(), "modify");
  for (const char* p : {"/f3", "/f4", "/f5"}) EXPECT_EQ(env.fileRow(env.my + p)["tag"].asString(), "") << p;
  // Back in order, except f5's older event: the newer one stands.
  std::vector<std::string> left;
  for (const Json::Value& e : env.rows("ov_cm_event"))
    left.push_back(e["file_path"].asString().substr(env.my.size()) + " " + e["action"].asString() + " " +
                   e["file_id"].asString() + " " + e["m_time"].asString());
  EXPECT_EQ(left, (std::vector<std::string>{"/f5 delete 5 " + std::string(T1_TEXT),
                                            "/f3 modify 3 " + std::string(T0_TEXT),
                                            "/f4 modify 4 " + std::string(T0_TEXT),
                                            "/f4 delete 4 " + std::string(T1_TEXT)}));
  // The next fold finishes the work in the right order.
  m_s_db_manager_i = env.store;
  ASSERT_TRUE(startUpdate(0));
  EXPECT_EQ(env.fileRow(env.my + "/f3")["tag"].asString(), "modify");
  EXPECT_EQ(env.fileRow(env.my + "/f4")["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(env.my + "/f5")["tag"].asString(), "delete");
}

TEST(EventFold, ASecondFoldWaitsForTheFirst) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  for (const char* name : {"/f0", "/f1"}) {
    writeFile(env.my + name, "x", T0);
    env.addRow(env.my + name, name[2] == '0' ? 1 : 2, 1, md5Of("x"), T0);
  }
  env.addEvent(1, "modify", env.my + "/f0", T0);
  env.addEvent(2, "modify", env.my + "/f1", T0);
  HookedStore hooked(env.store);
  std::future<bool> second;
  // While the first fold is between its two events, f1 is deleted and a
  // second fold is asked for: it must not fold the newer event first.
  hooked.afterUpdate = [&](int n) {
    if (n != 1) return;
    env.addEvent(2, "delete", env.my + "/f1", T1);
    second = std::async(std::launch::async, [] { return startUpdate(0); });
    second.wait_for(std::chrono::milliseconds(300));
  };
  m_s_db_manager_i = &hooked;
  EXPECT_TRUE(startUpdate(0));
  ASSERT_TRUE(second.valid());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(env.fileRow(env.my + "/f1")["tag"].asString(), "delete");
}

TEST(EventFold, ConcurrentFoldsTakeEachEventOnceAndInOrder) {
  ScanEnv env;
  ASSERT_NE(env.store, nullptr);
  constexpr int kSynced = 100;
  constexpr int kEvents = 10000;
  for (int i = 0; i < kSynced; ++i) {
    const std::string p = env.my + "/s/" + std::to_string(i);
    writeFile(p, "s", T0);
    env.addRow(p, 1000 + i, 1, md5Of("s"), T0);
  }
  // Even events create new files; odd ones change a synced file, each
  // file's action alternating between modify and delete.
  auto newPath = [&](int k) { return env.my + "/n/" + std::to_string(k); };
  auto syncedIndex = [](int k) { return (k / 2) % kSynced; };
  auto syncedAction = [](int k) { return ((k / 2) / kSynced + (k / 2) % kSynced) % 2 ? "delete" : "modify"; };
  for (int k = 0; k < kEvents; k += 2) writeFile(newPath(k), "n", T1);

  std::atomic<bool> adding(true);
  std::vector<std::thread> folders;
  for (int t = 0; t < 3; ++t) {
    folders.emplace_back([&] {
      while (adding) startUpdate(0);
    });
  }
  for (int k = 0; k < kEvents; ++k) {
    if (k % 2 == 0) {
      env.addEvent(-1, "create", newPath(k), T1);
    } else {
      const int i = syncedIndex(k);
      env.addEvent(1000 + i, syncedAction(k), env.my + "/s/" + std::to_string(i), T0);
    }
  }
  adding = false;
  for (std::thread& t : folders) t.join();
  ASSERT_TRUE(startUpdate(0));

  EXPECT_EQ(env.count("ov_cm_event"), 0);
  const Json::Value rows = env.rows("ov_cm_file");
  EXPECT_EQ(rows.size(), static_cast<Json::ArrayIndex>(kSynced + kEvents / 2));  // one row a file
  std::map<std::string, std::string> tags;
  for (const Json::Value& r : rows) tags[r["file_path"].asString()] = r["tag"].asString();
  for (int k = 0; k < kEvents; k += 2) ASSERT_EQ(tags[newPath(k)], "create") << k;
  for (int k = kEvents - 2 * kSynced + 1; k < kEvents; k += 2) {
    // The last event of each synced file decides its tag.
    const int i = syncedIndex(k);
    EXPECT_EQ(tags[env.my + "/s/" + std::to_string(i)], syncedAction(k)) << i;
  }
}

}  // namespace
