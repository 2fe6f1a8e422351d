// The hooks around the engine's own local changes and server folders, alone
// and through the three hooked file operations.
#include <gtest/gtest.h>

#include "exec_env.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_op_hooks.h"
#include "synccore/hooked_file_ops.h"

using namespace exectest;
using enginetest::EngineEnv;

namespace {

// Shorthand for the wide paths that the hooked file operations take.
std::wstring w(const std::string& s) { return EncodeUtil::utf8ToWide(s); }

// Lighter than exectest::Fixture: no server session and no clock change, only the engine
// environment and the recording monitor on the global watcher pointer.
struct HookFixture {
  HookFixture() { m_s_file_monitor_i = &monitor; }
  ~HookFixture() { m_s_file_monitor_i = nullptr; }
  EngineEnv env;
  orvatest::RecordingMonitor monitor;
};

}  // namespace

TEST(DeleteHook, ResultsKindsAndSizes) {
  struct Case {
    const char* isdir;  // nullptr: no member
    const char* result;
    const char* size;   // nullptr: no member
    const char* notice; // "" none
    const char* noticeSize;  // nullptr: no "size" member in the notice
    bool rowGone;
  };
  // Files give notice 18 on success and 19 on failure; folders give 16 and 17. "Success" in any
  // case counts as success. Any other result, like "refused", counts as failure. A missing or "2"
  // isdir is treated as a file. path_not_exist, in any case, removes the row without a notice. A
  // file notice copies size, or "0" when absent. A folder success notice has no size, while a
  // folder failure carries the empty one.
  const Case cases[] = {
      {"0", "success", "12", "18", "12", true},
      {"0", "Success", nullptr, "18", "0", true},
      {nullptr, "failure", "5", "19", "5", false},
      {"2", "failure", "5", "19", "5", false},
      {"0", "PATH_NOT_EXIST", "5", "", nullptr, true},
      {"1", "success", "", "16", nullptr, true},
      {"1", "failure", "", "17", "", false},
      {"1", "path_not_exist", "", "", nullptr, true},
      {"0", "refused", "7", "19", "7", false},
  };
  for (const Case& c : cases) {
    HookFixture f;
    ASSERT_TRUE(f.env.ready());
    const std::string path = f.env.myFiles() + "/item";
    f.env.addFile(row(path, 5, 1));
    Json::Value text(Json::objectValue);
    text["file_path"] = path;
    text["result"] = c.result;
    if (c.isdir) text["isdir"] = c.isdir;
    if (c.size) text["size"] = c.size;
    enginetest::clearNotices();
    // The hook takes the finished delete's outcome as JSON text with file_path, result, and
    // optional isdir and size.
    onAfterDelete(EncodeUtil::toJsonText(text));
    SCOPED_TRACE(std::string(c.result) + " isdir " + (c.isdir ? c.isdir : "-"));
    EXPECT_EQ(f.env.fileRow(path).isNull(), c.rowGone);
    // Every outcome, including failure, ends the watcher's ignore of the path with exactly one
    // remove_ignore.
    EXPECT_EQ(f.monitor.calls(), std::vector<std::string>{"remove_ignore " + path});
    const auto ids = noticeIds();
    // An empty notice id in the table means no notice may be sent.
    if (*c.notice == 0) {
      EXPECT_TRUE(ids.empty());
      continue;
    }
    ASSERT_EQ(ids, std::vector<std::string>{c.notice});
    const Json::Value n = noticesOf(std::stoi(c.notice))[0];
    EXPECT_EQ(n["file_path"].asString(), path);
    EXPECT_EQ(n["type"].asString(), "tray_msg");
    if (c.noticeSize) EXPECT_EQ(n["size"].asString(), c.noticeSize);
    else EXPECT_FALSE(n.isMember("size"));
  }
}

// The selection row is stored relative to the areas ("/我的文件/d") while the hook gets the absolute
// path; the hook still finds it. The row goes on success and on path_not_exist, and stays on
// failure.
TEST(DeleteHook, AFolderGoneTakesItsSelectionRow) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  for (const char* result : {"success", "path_not_exist", "failure"}) {
    SyncOptionRecord r;
    r.file_id = 3;
    r.file_path = mine("/d");
    r.option = 1;
    int err = 0;
    ASSERT_TRUE(f.env.store->addOptionSyncItem(&r, &err));
    Json::Value text(Json::objectValue);
    text["file_path"] = f.env.myFiles() + "/d";
    text["isdir"] = "1";
    text["result"] = result;
    onAfterDelete(EncodeUtil::toJsonText(text));
    EXPECT_EQ(f.env.rows("ov_cm_option_sync").size(), std::string(result) == "failure" ? 1u : 0u) << result;
    // The table is emptied each round so the next result starts from a fresh selection row.
    f.env.store->clearTable("ov_cm_option_sync", &err);
  }
}

TEST(Hooks, TextsThatDoNotParseOrLackMembersChangeNothing) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  const std::string path = f.env.myFiles() + "/x";
  f.env.addFile(row(path, 5, 1));
  // The texts are: empty, an empty object, an array, a path with no result, and a result whose
  // file member has no path. None may remove the row or send a notice.
  for (const std::string& text : {std::string(), std::string("{}"), std::string("[1]"), std::string("{\"file_path\":\"" + path + "\"}"),
                                  std::string("{\"result\":\"success\",\"file\":{\"id\":1}}")}) {
    enginetest::clearNotices();
    onBeforeLocalChange(text);
    onAfterCreateDir(text);
    onAfterDelete(text);
    onAfterCreateServerDir(text);
    EXPECT_TRUE(enginetest::notices().empty()) << text;
    EXPECT_FALSE(f.env.fileRow(path).isNull()) << text;
  }
  // Only the before hook acted, on the one text that names a path.
  EXPECT_EQ(f.monitor.calls(), std::vector<std::string>{"add_ignore " + path});
}

// With context 0, none of the callback forms does anything. With 42, the before hook records
// add_ignore, and the create-dir hook records remove_ignore and sends notice 8. The delete
// callback is not rerun with 42.
TEST(Hooks, CallbackFormsRunOnlyWithAContext) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  const std::string text = "{\"file_path\":\"" + f.env.myFiles() + "/a\",\"result\":\"success\"}";
  onBeforeLocalChangeCallback(text, 0);
  onAfterCreateDirCallback(text, 0);
  onAfterDeleteCallback(text, 0);
  EXPECT_TRUE(f.monitor.calls().empty());
  EXPECT_TRUE(enginetest::notices().empty());
  onBeforeLocalChangeCallback(text, 42);
  onAfterCreateDirCallback(text, 42);
  EXPECT_EQ(f.monitor.calls().size(), 2u);
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"8"});
}

// Text with no file id gives the row file_id -1. The 40-character hash is cut to its first 32
// characters, and "create" with success sends notice 12.
TEST(Hooks, ServerFolderRecord) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  const std::string path = f.env.myFiles() + "/docs";
  Json::Value text(Json::objectValue);
  text["result"] = "success";
  text["msg"] = "create";
  text["file"]["path"] = path;
  text["file"]["type"] = 0;
  text["file"]["parent"] = "0";
  text["file"]["mtime"] = "2024-03-05 07:08:09";
  text["file"]["hash"] = std::string(40, 'a');
  onAfterCreateServerDir(EncodeUtil::toJsonText(text));
  Json::Value row = f.env.fileRow(path);
  ASSERT_FALSE(row.isNull());
  EXPECT_EQ(row["file_id"].asString(), "-1");
  EXPECT_EQ(row["hash_old"].asString(), std::string(32, 'a'));
  EXPECT_EQ(row["type"].asString(), "0");
  EXPECT_EQ(row["parent_id"].asString(), "0");
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"12"});

  // A folder the server had already (every upload into it makes sure of the
  // folders above): its row is written, and it is not told as created again.
  enginetest::clearNotices();
  // "exist" still writes the row but sends no notice.
  text["msg"] = "exist";
  text["file"]["path"] = f.env.myFiles() + "/docs/sub";
  onAfterCreateServerDir(EncodeUtil::toJsonText(text));
  EXPECT_FALSE(f.env.fileRow(f.env.myFiles() + "/docs/sub").isNull());
  EXPECT_TRUE(noticeIds().empty());

  enginetest::clearNotices();
  text["msg"] = "create";
  // A failed create writes no row and sends notice 13.
  text["result"] = "failure";
  text["file"]["path"] = f.env.myFiles() + "/other";
  onAfterCreateServerDir(EncodeUtil::toJsonText(text));
  EXPECT_TRUE(f.env.fileRow(f.env.myFiles() + "/other").isNull());
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"13"});
}

TEST(HookedFileOps, RecycleAFileAndRemoveAFolder) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  const std::string file = f.env.myFiles() + "/r.txt";
  orvatest::writeFile(file, "12345");
  f.env.addFile(row(file, 9, 1));
  // With context 1, the file goes to the Trash, its row is dropped, the ignore pair wraps the
  // operation, and notice 18 reports the 5 bytes read before the move.
  ASSERT_TRUE(recycleLocalFile(w(file), 1));
  EXPECT_TRUE(inTrash("r.txt"));
  EXPECT_TRUE(f.env.fileRow(file).isNull());
  EXPECT_EQ(f.monitor.calls(), (std::vector<std::string>{"add_ignore " + file, "remove_ignore " + file}));
  ASSERT_EQ(noticesOf(18).size(), 1u);
  EXPECT_EQ(noticesOf(18)[0]["size"].asString(), "5");
  EXPECT_EQ(noticesOf(18)[0]["msg"].asString(), "删除本地文件成功");

  // Gone already: the failure keeps the row, with the size it could not read.
  enginetest::clearNotices();
  f.env.addFile(row(file, 9, 1));
  // The same call on a missing file returns false and keeps the row; notice 19 carries size -1.
  EXPECT_FALSE(recycleLocalFile(w(file), 1));
  EXPECT_FALSE(f.env.fileRow(file).isNull());
  ASSERT_EQ(noticesOf(19).size(), 1u);
  EXPECT_EQ(noticesOf(19)[0]["size"].asString(), "-1");

  // 260 UTF-16 units or more: refused before any hook.
  f.monitor.clear();
  enginetest::clearNotices();
  // The path's tail alone is 260 characters, so the whole path is well over the limit and nothing
  // is hooked or told.
  const std::string longPath = f.env.myFiles() + "/" + std::string(260, 'n');
  EXPECT_FALSE(recycleLocalFile(w(longPath), 1));
  EXPECT_TRUE(f.monitor.calls().empty());
  EXPECT_TRUE(enginetest::notices().empty());

  // A folder holding only a dot file passes the emptiness test but stays.
  const std::string dir = f.env.myFiles() + "/dots";
  orvatest::writeFile(dir + "/.x", "");
  // The folder holds only ".x": it returns false with notice 17, and the dot file survives. Once
  // ".x" is gone, the same call succeeds with notice 16.
  EXPECT_FALSE(removeEmptyLocalDir(w(dir), 1));
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"17"});
  EXPECT_TRUE(orvatest::exists(dir + "/.x"));
  orvatest::removeTree(dir + "/.x");
  enginetest::clearNotices();
  EXPECT_TRUE(removeEmptyLocalDir(w(dir), 1));
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"16"});
}

TEST(HookedFileOps, CreateLevelsWithNoticesPerLevel) {
  HookFixture f;
  ASSERT_TRUE(f.env.ready());
  const std::string base = f.env.myFiles() + "/a";
  // Writing .keep creates "a", so only "b" and "c" are new. Each new level gets its own ignore
  // pair and notice 8.
  orvatest::writeFile(base + "/.keep", "");
  const std::string deep = base + "/b/c";
  FileInfo r0 = row(base + "/b", 4, 0);
  // A pending create row for "b" is reset to changed 0 and an empty tag once the folder is made.
  r0.changed = 1;
  r0.tag = "create";
  f.env.addFile(r0);
  // The trailing "/\r\n" is trimmed before the levels are made.
  ASSERT_TRUE(createLocalDirs(w(deep + "/\r\n"), 1));
  EXPECT_TRUE(FileFolderUtil::isDirectory(w(deep)));
  EXPECT_EQ(f.monitor.calls(), (std::vector<std::string>{"add_ignore " + base + "/b", "remove_ignore " + base + "/b",
                                                         "add_ignore " + deep, "remove_ignore " + deep}));
  EXPECT_EQ(noticeIds(), (std::vector<std::string>{"8", "8"}));
  EXPECT_EQ(f.env.fileRow(base + "/b")["changed"].asString(), "0");
  EXPECT_EQ(f.env.fileRow(base + "/b")["tag"].asString(), "");
  // There already: true, no hook.
  f.monitor.clear();
  // Folders already present return true without touching the watcher.
  EXPECT_TRUE(createLocalDirs(w(deep), 1));
  EXPECT_TRUE(f.monitor.calls().empty());
  // Context 0: created, nothing told.
  enginetest::clearNotices();
  // Context 0 still creates the folder, but no hook runs and no notice is sent.
  EXPECT_TRUE(createLocalDirs(w(base + "/quiet"), 0));
  EXPECT_TRUE(f.monitor.calls().empty());
  EXPECT_TRUE(enginetest::notices().empty());
}
