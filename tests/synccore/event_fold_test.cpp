// Folding events into the file table, on a real sync root and the real store.
#include <gtest/gtest.h>

#include <atomic>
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
enum DiskKind { Nothing, SameTime, NewTimeSameContent, NewContent, Folder };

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
        if (c.disk == NewContent) EXPECT_EQ(row["size"].asString(), std::to_string(kNew.size()));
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
  env.addOption("/我的文件/unselected", 0);
  env.addOption("/我的文件/selected", 1);
  env.addEvent(-1, "create", env.my + "/unselected", T1);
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
  EXPECT_TRUE(env.fileRow(env.my + "/unselected").isNull());
  EXPECT_EQ(env.fileRow(env.my + "/selected")["type"].asString(), "255");
  EXPECT_EQ(env.fileRow(env.my + "/name ")["type"].asString(), "1");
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
