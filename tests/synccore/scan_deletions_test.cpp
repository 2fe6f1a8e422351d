// The scan against the rows whose item is gone, on a real sync root and the
// real store: the deletions it records, the renames the fold makes of them,
// and the guard that holds them back when the folder looks lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "engine/engine_env.h"
#include "scan_env.h"
#include "synccore/imp_disk_scan.h"
#include "synccore/imp_event_file_update.h"

using namespace scantest;

namespace {

size_t heldBackNotices() {
  size_t n = 0;
  for (const std::string& text : enginetest::notices()) n += text.find("\"msg_id\":\"40\"") != std::string::npos;
  return n;
}

class ScanDeletions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env.store, nullptr);
    scan.setLocalStore(env.store);
    scan.setIgnore(env.ignore);
    env.addOption("/我的文件", 1);
  }
  // A synchronised file with its row; its id is `id`.
  void syncedFile(const std::string& path, int64_t id, const std::string& bytes) {
    writeFile(path, bytes, T0);
    env.addRow(path, id, 1, md5Of(bytes), T0, 0, "", 0, FILE_INFO_DEFAULT_AUTHORITY, bytes.size());
  }
  std::map<std::string, std::string> events() {
    std::map<std::string, std::string> out;  // path -> "action id"
    for (const Json::Value& e : env.rows("ov_cm_event"))
      out[e["file_path"].asString()] = e["action"].asString() + " " + e["file_id"].asString();
    return out;
  }
  ScanEnv env;
  ImpDiskScan scan;
};

// A file, a folder with its content and a never-synchronised file gone: the
// deletions the watcher would have written, which the fold turns into tags
// (and into nothing for the row that never reached the server).
TEST_F(ScanDeletions, RowsWhoseItemIsGoneBecomeDeletions) {
  syncedFile(env.my + "/kept.txt", 1, "k");
  env.addRow(env.my + "/gone.txt", 2, 1, md5Of("g"), T0);
  env.addRow(env.my + "/dir", 3, 0, "", T0);
  env.addRow(env.my + "/dir/in.txt", 4, 1, md5Of("i"), T0);
  env.addRow(env.my + "/new-gone.txt", -1, 1, "", T0, 1, "create");
  env.addRow(env.shares + "/bob/shared/gone.txt", 5, 1, md5Of("s"), T0, 0, "", 1);  // no selection: not ours
  EXPECT_EQ(scan.scan(), 0);
  EXPECT_EQ(events(), (std::map<std::string, std::string>{{env.my + "/gone.txt", "delete 2"},
                                                          {env.my + "/dir", "delete 3"},
                                                          {env.my + "/dir/in.txt", "delete 4"},
                                                          {env.my + "/new-gone.txt", "delete -1"}}));
  EXPECT_EQ(heldBackNotices(), 0u);
  ASSERT_TRUE(startUpdate(0));
  EXPECT_EQ(env.fileRow(env.my + "/gone.txt")["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(env.my + "/dir/in.txt")["tag"].asString(), "delete");
  EXPECT_TRUE(env.fileRow(env.my + "/new-gone.txt").isNull());
  EXPECT_EQ(env.fileRow(env.my + "/kept.txt")["tag"].asString(), "");
}

// A file gone from one place and the same content new at another is its
// rename or move, folded as one "rename" of its row (the server id kept);
// other content, or a file whose folder went too, stays a deletion.
TEST_F(ScanDeletions, TheSameContentElsewhereIsFoldedAsARename) {
  const std::string moved = "moved content";
  env.addRow(env.my + "/old.txt", 11, 1, md5Of(moved), T0, 0, "", 0, FILE_INFO_DEFAULT_AUTHORITY, moved.size());
  writeFile(env.my + "/sub/new.txt", moved, T1);
  env.addRow(env.my + "/sub", 12, 0, "", T0);
  env.addRow(env.my + "/edited.txt", 13, 1, md5Of("before"), T0, 0, "", 0, FILE_INFO_DEFAULT_AUTHORITY, 6);
  writeFile(env.my + "/edited2.txt", "after!", T1);  // same size, other content
  env.addRow(env.my + "/folder", 14, 0, "", T0);
  env.addRow(env.my + "/folder/x.txt", 15, 1, md5Of("x"), T0, 0, "", 0, FILE_INFO_DEFAULT_AUTHORITY, 1);
  writeFile(env.my + "/folder2/x.txt", "x", T1);  // the folder renamed
  EXPECT_EQ(scan.scan(), 0);
  ASSERT_TRUE(startUpdate(0));

  const Json::Value renamed = env.fileRow(env.my + "/sub/new.txt");
  EXPECT_EQ(renamed["file_id"].asString(), "11");
  EXPECT_EQ(renamed["tag"].asString(), "rename");
  EXPECT_TRUE(env.fileRow(env.my + "/old.txt").isNull());
  EXPECT_EQ(env.fileRow(env.my + "/edited.txt")["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(env.my + "/edited2.txt")["file_id"].asString(), "-1");
  EXPECT_EQ(env.fileRow(env.my + "/folder/x.txt")["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(env.my + "/folder2/x.txt")["file_id"].asString(), "-1");
}

// The guard: when the folder looks lost, no deletion is recorded and one
// notice says so, also over a second scan; below the thresholds deletions
// are recorded.
TEST(ScanDeletionsGuard, TheGuardHoldsDeletionsBackWhenTheFolderLooksLost) {
  struct Case {
    const char* name;
    int files;  // synchronised files in 我的文件/d
    int gone;   // of them removed
    std::function<void(ScanEnv&)> damage;
    bool heldBack;
  };
  const std::vector<Case> cases = {
      {"a few gone", 10, 3, nullptr, false},
      {"more than half gone, but not more than 50", 20, 15, nullptr, false},
      {"more than 50 gone, but not more than half", 120, 55, nullptr, false},
      {"more than half and more than 50 gone", 100, 60, nullptr, true},
      {"a top folder missing", 10, 2, [](ScanEnv& e) { orvatest::removeTree(e.groups); }, true},
      {"a top folder that is a file", 10, 2,
       [](ScanEnv& e) {
         orvatest::removeTree(e.shares);
         orvatest::writeFile(e.shares, "not a folder");
       },
       true},
      {"the sync folder replaced by an empty folder", 10, 0,
       [](ScanEnv& e) {
         orvatest::removeTree(e.root);
         ::mkdir(e.root.c_str(), 0700);
       },
       true},
      {"the sync folder on another file system than before", 10, 2,
       [](ScanEnv& e) { e.params.setUserValue("SYNC_FOLDER", "FILE_SYSTEM", "0123456789abcdef"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanEnv env;
    ImpDiskScan scan;
    scan.setLocalStore(env.store);
    scan.setIgnore(env.ignore);
    env.addOption("/我的文件", 1);
    scan.scan();  // the whole folder seen once: its file system is noted
    for (int i = 0; i < c.files; ++i) {
      const std::string path = env.my + "/d/f" + std::to_string(i) + ".txt";
      writeFile(path, "f", T0);
      env.addRow(path, 100 + i, 1, md5Of("f"), T0, 0, "", 0, FILE_INFO_DEFAULT_AUTHORITY, 1);
    }
    for (int i = 0; i < c.gone; ++i) ::unlink((env.my + "/d/f" + std::to_string(i) + ".txt").c_str());
    if (c.damage) c.damage(env);
    enginetest::clearNotices();
    EXPECT_EQ(scan.scan(), 0);
    EXPECT_EQ(scan.scan(), 0);
    size_t deletes = 0;
    for (const Json::Value& e : env.rows("ov_cm_event")) deletes += e["action"].asString() == "delete";
    EXPECT_EQ(deletes, c.heldBack ? 0u : static_cast<size_t>(c.gone));
    EXPECT_EQ(heldBackNotices(), c.heldBack ? 1u : 0u);
  }
}

}  // namespace
