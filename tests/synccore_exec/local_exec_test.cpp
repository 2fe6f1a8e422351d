// The local-side executors and the conflict copies against the test server
// and a real sync folder: the sync folder follows the server.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "exec_env.h"
#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_executors.h"
#include "synccore/sync_handler_task.h"

using namespace exectest;
using enginetest::EngineEnv;

namespace {

// Names are sorted so tests can index them; a name and its conflict copy sort with the shorter,
// plain name first.
std::vector<std::string> listNames(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  platform::listDirectory(folder, entries);
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(LocalExecutors, EmptyFilesAreMadeOnDiskWithoutADownload) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const std::string path = f.local("/empty.txt");
  SyncExecutors exec(1);
  // Size 0 with the MD5 of empty content makes the file directly. The row gets id 55, notice 10 is
  // sent, and no download is queued.
  SyncAction a = actionOf("create", SIDE_LOCAL, path, 55, 1, 0, "D41D8CD98F00B204E9800998ECF8427E", 0);
  EXPECT_TRUE(exec.addLocal(a));
  EXPECT_TRUE(orvatest::exists(path));
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"10"});
  EXPECT_EQ(f.env.fileRow(path)["file_id"].asString(), "55");
  EXPECT_EQ(f.monitor.calls(), (std::vector<std::string>{"add_ignore " + path, "remove_ignore " + path}));
  EXPECT_FALSE(downloadQueued(55, path));

  // Again, with the file there: only the row is set synced.
  enginetest::clearNotices();
  // Marking the row changed proves the second call resets it: changed becomes 0, hash_old becomes
  // MD5_EMPTY, and no notice is sent.
  StringMap changed = {{"CHANGED", "1"}, {"TAG", "modify"}};
  ErrorInfo e;
  FileSyncUtil::updateDbFile(e, changed, {{"FILE_PATH", path}});
  EXPECT_TRUE(exec.addLocal(a));
  EXPECT_TRUE(enginetest::notices().empty());
  EXPECT_EQ(f.env.fileRow(path)["changed"].asString(), "0");
  EXPECT_EQ(f.env.fileRow(path)["hash_old"].asString(), MD5_EMPTY);

  // Size 0 with another hash is a download.
  SyncAction other = actionOf("create", SIDE_LOCAL, f.local("/odd.txt"), 56, 1, 0, md5("x"), 0);
  // Size 0 alone is not enough; any other hash queues a download and writes nothing.
  EXPECT_TRUE(exec.addLocal(other));
  EXPECT_FALSE(orvatest::exists(f.local("/odd.txt")));
  EXPECT_TRUE(downloadQueued(56, f.local("/odd.txt")));
}

TEST(LocalExecutors, FoldersAreMadeLevelByLevel) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  // Only "c" has a selection row, using the server id, yet its parents are made too; each of the
  // three levels sends notice 8.
  const int64_t id = f.s.server.mkdir(f.s.ann, "/a/b/c");
  const std::string path = f.local("/a/b/c");
  f.addOption(mine("/a/b/c"), 1, id);
  SyncExecutors exec(1);
  SyncAction a = actionOf("create", SIDE_LOCAL, path, id, 0, f.s.server.entry(id)->parent);
  EXPECT_TRUE(exec.addLocal(a));
  EXPECT_TRUE(FileFolderUtil::isDirectory(EncodeUtil::utf8ToWide(path)));
  EXPECT_EQ(noticeIds(), (std::vector<std::string>{"8", "8", "8"}));
  EXPECT_EQ(f.env.fileRow(path)["file_id"].asString(), std::to_string(id));

  // Not selected: nothing happens.
  SyncAction off = actionOf("create", SIDE_LOCAL, f.local("/off"), 90, 0, 0);
  // "/off" has no selection row, so the action is refused and nothing is written.
  EXPECT_FALSE(exec.addLocal(off));
  EXPECT_FALSE(orvatest::exists(f.local("/off")));
}

TEST(LocalExecutors, Deletions) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.addOption(mine("/d"), 1);
  f.syncedFolder("/d");
  const int64_t same = f.syncedFile("/d/same.txt", "same");
  const int64_t edited = f.syncedFile("/d/edited.txt", "before");
  // The local file now differs from the synced row's "before" hash.
  orvatest::writeFile(f.local("/d/edited.txt"), "after, longer");
  SyncExecutors exec(1);

  SyncAction a = actionOf("delete", SIDE_LOCAL, f.local("/d/same.txt"), same, 1, 0, md5("same"), 4);
  // Content matching the row goes to the Trash with notice 18 "删除文件成功"; its size 4 comes from the
  // action.
  EXPECT_TRUE(exec.deleteLocal(a));
  EXPECT_TRUE(inTrash("same.txt"));
  EXPECT_TRUE(f.env.fileRow(f.local("/d/same.txt")).isNull());
  ASSERT_EQ(noticesOf(18).size(), 1u);
  EXPECT_EQ(noticesOf(18)[0]["msg"].asString(), "删除文件成功");
  EXPECT_EQ(noticesOf(18)[0]["size"].asString(), "4");
  EXPECT_EQ(f.monitor.calls(), (std::vector<std::string>{"add_ignore " + f.local("/d/same.txt"),
                                                         "remove_ignore " + f.local("/d/same.txt")}));

  // Changed since: kept and uploaded as a new file.
  SyncAction b = actionOf("delete", SIDE_LOCAL, f.local("/d/edited.txt"), edited, 1, 0, md5("before"), 6);
  // A file changed since its last sync is not deleted: it is kept and queued for upload as new,
  // and the call still returns true.
  EXPECT_TRUE(exec.deleteLocal(b));
  EXPECT_EQ(orvatest::readFile(f.local("/d/edited.txt")), "after, longer");
  EXPECT_TRUE(uploadQueued(f.local("/d/edited.txt")));

  // Gone already: only the row goes.
  f.env.addFile(row(f.local("/d/gone.txt"), 61, 1));
  SyncAction c = actionOf("delete", SIDE_LOCAL, f.local("/d/gone.txt"), 61, 1, 0, md5("g"), 1);
  // A file already missing on disk only loses its row, and the call returns true.
  EXPECT_TRUE(exec.deleteLocal(c));
  EXPECT_TRUE(f.env.fileRow(f.local("/d/gone.txt")).isNull());
}

TEST(LocalExecutors, AFolderDeletedOnTheServerGoesThroughTheHooks) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.addOption(mine("/gone"), 1);
  const int64_t folder = f.syncedFolder("/gone");
  const int64_t file = f.syncedFile("/gone/in.txt", "in");
  // The folder's and file's rows are entered into the process-wide DeletedPathIndex as deleted
  // before deleteLocal runs, and the index is cleared right after.
  for (const auto& kv : {std::make_pair(f.local("/gone"), folder), std::make_pair(f.local("/gone/in.txt"), file)}) {
    FileInfo r;
    ASSERT_TRUE(FileSyncUtil::getFileRowByPath(kv.first, r));
    r.status = STATUS_DELETED;
    DeletedPathIndex::instance().add(r);
  }
  SyncExecutors exec(1);
  SyncAction a = actionOf("delete", SIDE_LOCAL, f.local("/gone"), folder, 0, 0);
  // The folder is removed through the hooks: its file goes to the Trash with one notice 18, and
  // both rows go. The folder's selection row stays, and the folder's remove_ignore is the last
  // watcher call.
  EXPECT_TRUE(exec.deleteLocal(a));
  DeletedPathIndex::instance().clear();
  EXPECT_FALSE(orvatest::exists(f.local("/gone")));
  EXPECT_TRUE(inTrash("in.txt"));
  EXPECT_TRUE(f.env.fileRow(f.local("/gone")).isNull());
  EXPECT_TRUE(f.env.fileRow(f.local("/gone/in.txt")).isNull());
  EXPECT_EQ(noticesOf(18).size(), 1u);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/gone")), 1);
  const auto calls = f.monitor.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "add_ignore " + f.local("/gone/in.txt")), calls.end());
  EXPECT_EQ(calls.back(), "remove_ignore " + f.local("/gone"));
}

TEST(LocalExecutors, AFileInAnUnselectedFolderStays) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  // Option 0 marks "/off" unselected, so deleting a file inside it fails and leaves both file and
  // row.
  f.addOption(mine("/off"), 0);
  const int64_t id = f.syncedFile("/off/k.txt", "k");
  SyncExecutors exec(1);
  SyncAction a = actionOf("delete", SIDE_LOCAL, f.local("/off/k.txt"), id, 1, 0, md5("k"), 1);
  EXPECT_FALSE(exec.deleteLocal(a));
  EXPECT_TRUE(orvatest::exists(f.local("/off/k.txt")));
  EXPECT_FALSE(f.env.fileRow(f.local("/off/k.txt")).isNull());
}

TEST(LocalExecutors, RenamesNeverReplaceATarget) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  const int64_t id = f.syncedFile("/r.txt", "r");
  orvatest::writeFile(f.local("/taken.txt"), "mine");
  SyncExecutors exec(1);
  SyncAction a = actionOf("rename", SIDE_LOCAL, f.local("/r.txt"), id, 1, 0, md5("r"), 1);
  a.new_file_id = id;
  a.new_file_path = f.local("/taken.txt");
  a.new_type = 1;
  a.new_parent_id = 0;
  a.new_hash = md5("r");
  // An existing target is never overwritten: the call fails, and both files and the old row stay
  // as they were.
  EXPECT_FALSE(exec.renameLocal(a));
  EXPECT_EQ(orvatest::readFile(f.local("/taken.txt")), "mine");
  EXPECT_EQ(orvatest::readFile(f.local("/r.txt")), "r");
  EXPECT_FALSE(f.env.fileRow(f.local("/r.txt")).isNull());

  // To a free name: the row follows, and the same content needs no download.
  a.new_file_path = f.local("/moved.txt");
  // To a free name, the row moves with the same id. Its hash equals the action's new hash, so no
  // download is queued.
  EXPECT_TRUE(exec.renameLocal(a));
  EXPECT_EQ(orvatest::readFile(f.local("/moved.txt")), "r");
  EXPECT_TRUE(f.env.fileRow(f.local("/r.txt")).isNull());
  EXPECT_EQ(f.env.fileRow(f.local("/moved.txt"))["file_id"].asString(), std::to_string(id));
  EXPECT_FALSE(downloadQueued(id, f.local("/moved.txt")));
  const auto calls = f.monitor.calls();
  // The first call is the filter on the refused target; the last is the filter removal on the
  // moved one.
  EXPECT_EQ(calls.front(), "add_filter " + f.local("/taken.txt"));
  EXPECT_EQ(calls.back(), "remove_filter " + f.local("/moved.txt"));
}

TEST(LocalExecutors, ModifyFetchesOnlyWhatChangedOnTheServer) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  struct Case {
    const char* rel;
    const char* serverNow;  // the server's content in the action
    const char* localNow;   // nullptr: nothing on disk
    bool download;
    bool upload;
  };
  // Each file starts synced at "v1". Changed only on the server, or missing locally, means
  // download. Equal on both sides means nothing. Changed on both sides keeps the local edit and
  // uploads it instead of downloading.
  const Case cases[] = {
      {"/unchanged.txt", "server v2", "v1", true, false},  // changed on the server only
      {"/current.txt", "v1", "v1", false, false},          // both hold the server's content
      {"/edited.txt", "server v2", "local v2", false, true},
      {"/missing.txt", "v1", nullptr, true, false},
  };
  SyncExecutors exec(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const int64_t id = f.syncedFile(c.rel, "v1");
    if (c.localNow) orvatest::writeFile(f.local(c.rel), c.localNow);
    else orvatest::removeTree(f.local(c.rel));
    SyncAction a = actionOf("modify", SIDE_LOCAL, f.local(c.rel), id, 1, 0, md5(c.serverNow), 9);
    EXPECT_TRUE(exec.modifyLocal(a));
    EXPECT_EQ(downloadQueued(id, f.local(c.rel)), c.download);
    EXPECT_EQ(uploadQueued(f.local(c.rel)), c.upload);
    // The local content is never overwritten by modifyLocal itself.
    if (c.localNow) {
      EXPECT_EQ(orvatest::readFile(f.local(c.rel)), c.localNow);
    }
  }
  // A received-share file changed on the server and unchanged here is fetched too.
  const std::string shared = f.env.shares() + "/bob/p/s.txt";
  orvatest::writeFile(shared, "old");
  // row() stamps SHARED 1 from the received-share path; the parent id 70 matches the action.
  FileInfo r0 = row(shared, 71, 1, md5("old"));
  r0.parent_id = 70;
  f.env.addFile(r0);
  SyncAction s = actionOf("modify", SIDE_LOCAL, shared, 71, 1, 70, md5("new"), 3);
  EXPECT_TRUE(exec.modifyLocal(s));
  EXPECT_TRUE(downloadQueued(71, shared));
}

TEST(Conflicts, BothSidesAreKept) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.addOption(mine("/c"), 1);
  f.syncedFolder("/c");
  const int64_t id = f.syncedFile("/c/a.txt", "base");
  f.s.server.putFile(f.s.ann, "/c/a.txt", "theirs");
  orvatest::writeFile(f.local("/c/a.txt"), "mine");
  SyncExecutors exec(1);
  // The first side is the local file with id -1; the second side is the server file. The row still
  // holds "base", the disk "mine" and the server "theirs".
  SyncAction a = actionOf("create", SIDE_LOCAL, f.local("/c/a.txt"), -1, 1, 0, md5("mine"), 4);
  a.confilict = 1;
  a.new_file_id = id;
  a.new_file_path = f.local("/c/a.txt");
  a.new_type = 1;
  a.new_parent_id = f.s.server.entry(id)->parent;
  a.new_hash = md5("theirs");
  EXPECT_TRUE(exec.addLocal(a));
  const auto names = listNames(f.local("/c"));
  // Only the copy is listed: a_冲突文件_ plus fourteen digits, keeping ".txt". It holds "mine" and is
  // queued for upload, and the server file is queued to download to the original path.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("a_冲突文件_[0-9]{14}\\.txt"))) << names[0];
  const std::string copy = f.local("/c/" + names[0]);
  EXPECT_EQ(orvatest::readFile(copy), "mine");
  EXPECT_TRUE(uploadQueued(copy));
  EXPECT_TRUE(downloadQueued(id, f.local("/c/a.txt")));
  // The watcher was told about both ends of the rename.
  const auto calls = f.monitor.calls();
  // The watcher must have seen the original and the copy ignored, and a filter set and removed on
  // the copy.
  for (const std::string& expected : {"add_ignore " + f.local("/c/a.txt"), "add_ignore " + copy, "add_filter " + copy,
                                      "remove_filter " + copy}) {
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
  }

  // A folder where the server has a file: the folder and its content move to
  // the conflict copy, recorded as new for the next pass to upload, and the
  // server's file comes to the path.
  const int64_t file = f.s.server.putFile(f.s.ann, "/c/dir", "the server's file dir");
  orvatest::writeFile(f.local("/c/dir/x.txt"), "x");
  // This reuses the conflict action with the folder as the local side and the server's file as the
  // second side.
  SyncAction d = a;
  d.file_path = f.local("/c/dir");
  d.type = 0;
  d.new_file_id = file;
  d.new_file_path = f.local("/c/dir");
  d.new_hash = md5("the server's file dir");
  // The folder copy takes no extension. Create events for it and its file let the next pass upload
  // them. The path stays empty until the queued download runs.
  EXPECT_TRUE(exec.addLocal(d));
  EXPECT_FALSE(orvatest::exists(f.local("/c/dir")));
  EXPECT_TRUE(downloadQueued(file, f.local("/c/dir")));
  std::string folderCopy;
  for (const std::string& n : listNames(f.local("/c")))
    if (std::regex_match(n, std::regex("dir_冲突文件_[0-9]{14}"))) folderCopy = f.local("/c/" + n);
  ASSERT_FALSE(folderCopy.empty());
  EXPECT_EQ(orvatest::readFile(folderCopy + "/x.txt"), "x");
  std::set<std::string> recorded;
  for (const Json::Value& e : f.env.rows("ov_cm_event"))
    if (e["action"].asString() == "create") recorded.insert(e["file_path"].asString());
  EXPECT_EQ(recorded, (std::set<std::string>{folderCopy, folderCopy + "/x.txt"}));
}

TEST(Conflicts, ANewServerFolderWhereANewLocalFileStandsKeepsBoth) {
  // The comparer gives this conflict the local file's path with ids -1 and the
  // server folder as its second side.
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.addOption(mine("/c"), 1);
  f.syncedFolder("/c");
  const int64_t folder = f.s.server.mkdir(f.s.ann, "/c/dd");
  orvatest::writeFile(f.local("/c/dd"), "the local file");
  SyncExecutors exec(1);
  // Ids -1 on the local side, as the comparer gives them; the second side is the new server
  // folder.
  SyncAction a = actionOf("create", SIDE_LOCAL, f.local("/c/dd"), -1, 1, -1);
  a.confilict = 1;
  a.new_file_id = folder;
  a.new_file_path = f.local("/c/dd");
  a.new_type = 0;
  a.new_parent_id = f.s.server.entry(folder)->parent;
  EXPECT_TRUE(exec.addLocal(a));
  EXPECT_TRUE(FileFolderUtil::isDirectory(EncodeUtil::utf8ToWide(f.local("/c/dd"))));
  const auto names = listNames(f.local("/c"));
  // Sorting puts "dd", now the server folder, before the copy holding the local file. The copy is
  // queued for upload, and the folder row takes the server id.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[1], std::regex("dd_冲突文件_[0-9]{14}"))) << names[1];
  EXPECT_EQ(orvatest::readFile(f.local("/c/" + names[1])), "the local file");
  EXPECT_TRUE(uploadQueued(f.local("/c/" + names[1])));
  EXPECT_EQ(f.env.fileRow(f.local("/c/dd"))["file_id"].asString(), std::to_string(folder));
}

TEST(Conflicts, ADownloadNeverReplacesALocalChange) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const int64_t id = f.syncedFile("/b.txt", "base");
  orvatest::writeFile(f.local("/b.txt"), "local edit");
  SyncExecutors exec(1);
  // No conflict flag is set, but the local content differs from the row's "base" and the server
  // hash differs too. addLocal still makes a b_冲突文件_ copy before queuing the download.
  SyncAction a = actionOf("create", SIDE_LOCAL, f.local("/b.txt"), id, 1, 0, md5("server edit"), 11);
  EXPECT_TRUE(exec.addLocal(a));
  const auto names = listNames(f.env.myFiles());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("b_冲突文件_", 0) == 0; }),
            1);
  EXPECT_TRUE(downloadQueued(id, f.local("/b.txt")));
}

TEST(Dispatch, ActionsReachTheirExecutorsThroughTheHandler) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const int64_t id = f.syncedFile("/s.txt", "s");
  SyncHandlerTask task;
  struct Case {
    SyncAction action;
    bool result;
    const char* notice;
  };
  // Kind and side choose the executor: a local create of an empty file sends 10, and a server
  // delete sends 22 and removes the server file. "Create" with a capital letter matches no
  // executor: it returns false and sends nothing.
  const Case cases[] = {
      {actionOf("create", SIDE_LOCAL, f.local("/e.txt"), 81, 1, 0, MD5_EMPTY, 0), true, "10"},
      {actionOf("delete", SIDE_SERVER, f.local("/s.txt"), id, 1, 0, md5("s"), 1), true, "22"},
      {actionOf("Create", SIDE_SERVER, f.local("/e.txt"), 81, 1, 0, MD5_EMPTY, 0), false, ""},
  };
  for (const Case& c : cases) {
    enginetest::clearNotices();
    EXPECT_EQ(dispatchSyncAction(c.action, &task), c.result) << c.action.action << " " << c.action.position;
    // An empty notice id in the table means no notice may follow.
    EXPECT_EQ(noticeIds(), *c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
  }
  EXPECT_TRUE(orvatest::exists(f.local("/e.txt")));
  EXPECT_FALSE(f.s.server.find(f.s.ann, "/s.txt").has_value());
}
