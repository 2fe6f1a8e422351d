// Deletions across the two sides and folder operations on the server,
// against the test server and a real sync folder; the file watcher is a
// recorder, the handler's hooks a small stand-in that does what the handler
// does with them.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "engine_env.h"
#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "support/recording_monitor.h"
#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

using enginetest::EngineEnv;
using enginetest::ServerSession;
using enginetest::mine;
using enginetest::received;
using enginetest::grp;

namespace {

// The hex MD5 of a byte string. The rows' hash columns are written in this form, and the queued
// hash is compared against it.
std::string md5(const std::string& bytes) { return FileFolderUtil::getDataMd5(bytes.data(), bytes.size()); }


// The handler's side of the hooks: disregard and end it in the watcher,
// drop the rows of a deleted path, write the row of a server folder.
struct Hooks : SyncHandlerHooks {
  // Every call is recorded, and the file_path from the JSON is added to the watcher's temporary
  // ignore list, so the engine's own local change is disregarded there.
  void onBeforeLocalChange(const std::string& json) override {
    calls.push_back("before " + json);
    if (m_s_file_monitor_i) m_s_file_monitor_i->addTempIgnorePath(EncodeUtil::utf8ToWide(field(json, "file_path")));
  }
  // Ends the watcher's ignore entry for the path and drops the path's row from ov_cm_file. The
  // tests check that the add comes before the remove in the monitor's calls.
  void onAfterDelete(const std::string& json) override {
    calls.push_back("after " + json);
    const std::string path = field(json, "file_path");
    if (m_s_file_monitor_i) m_s_file_monitor_i->removeTempIgnorePath(EncodeUtil::utf8ToWide(path));
    int err = 0;
    m_s_db_manager_i->deleteItem("ov_cm_file", {{"FILE_PATH", path}}, &err);
  }
  // Writes the row of a folder the engine has reached on the server, from the id, parent and path
  // of the file object in the JSON. msg and path are recorded, which shows 'exist' for a level
  // already present and 'create' for a new one.
  void onAfterCreateServerDir(const std::string& json) override {
    Json::Value v = ServerSession::parse(json);
    created.push_back(v["msg"].asString() + " " + v["file"]["path"].asString());
    FileInfo row;
    row.file_id = std::stoll(v["file"]["id"].asString());
    row.parent_id = std::stoll(v["file"]["parent"].asString());
    row.type = 0;
    row.file_path = v["file"]["path"].asString();
    ErrorInfo error;
    FileSyncUtil::updateFileTableByPath(error, row);
  }
  // With jsoncpp, a missing key yields an empty string here.
  static std::string field(const std::string& json, const char* key) { return ServerSession::parse(json)[key].asString(); }
  std::vector<std::string> calls, created;
};

// A notice as the engine writes it, with the time it carries.
std::string noticeText(const std::string& sent, int id, const std::string& msg, const std::string& path,
                       const std::string& size) {
  // The time is read back from the sent notice itself, so the comparison checks every other field
  // and the key order whatever time was stamped. If there is no time, '?' is used and the match
  // fails.
  std::smatch m;
  const std::string time =
      std::regex_search(sent, m, std::regex("\"msg_time\":\"([^\"]*)\"")) ? m[1].str() : std::string("?");
  return "{\"file_path\":\"" + path + "\",\"msg\":\"" + msg + "\",\"msg_id\":\"" + std::to_string(id) +
         "\",\"msg_time\":\"" + time + "\",\"size\":\"" + size + "\",\"type\":\"tray_msg\"}\n";
}

// The notice of that id and path, or an empty text.
std::string noticeFor(int id, const std::string& path) {
  // Returns the first notice with both that id and that path; an empty result means none was sent.
  for (const std::string& n : enginetest::notices()) {
    const Json::Value v = ServerSession::parse(n);
    if (v["msg_id"].asString() == std::to_string(id) && v["file_path"].asString() == path) return n;
  }
  return std::string();
}

void mkdirs(const std::string& path) { ASSERT_TRUE(FileFolderUtil::createDirectories(EncodeUtil::utf8ToWide(path))); }

// Looks for a trashed item by its name alone under XDG_DATA_HOME's Trash/files folder.
bool inTrash(const std::string& name) {
  return orvatest::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/" + name);
}

struct Fixture {
  // Makes the recording monitor the engine's watcher for the fixture's lifetime; the destructor
  // clears the pointer so later tests do not reach a destroyed monitor.
  Fixture() { m_s_file_monitor_i = &monitor; }
  ~Fixture() { m_s_file_monitor_i = nullptr; }
  // A file on both sides with its row; `local` differs from `content` when edited since.
  int64_t syncedFile(const std::string& rel, const std::string& content, const std::string& local) {
    // The server holds content and the disk holds local. The row's hash and size come from
    // content, so a different local marks the file as edited since the last sync.
    const int64_t id = s.server.putFile(s.ann, rel, content);
    orvatest::writeFile(env.myFiles() + rel, local);
    FileInfo row = EngineEnv::record(env.myFiles() + rel, id, 1, md5(content));
    row.size = static_cast<int64_t>(content.size());
    env.addFile(row);
    return id;
  }
  int64_t syncedFolder(const std::string& rel) {
    // The folder exists on the server, on disk and as a row carrying the server's id.
    const int64_t id = s.server.mkdir(s.ann, rel);
    mkdirs(env.myFiles() + rel);
    env.addFile(EngineEnv::record(env.myFiles() + rel, id, 0));
    return id;
  }
  EngineEnv env;
  ServerSession s;
  orvatest::RecordingMonitor monitor;
};

// Deletes d on the server and tidies the local side. Unchanged files go to the trash and emptied
// folders are removed. The edited file stays and so keeps d. Rows go with their items, while the
// selection row of /d/empty survives.
TEST(ServerDeletion, SubtreeWithTheLocalTidyUp) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const std::string d = f.env.myFiles() + "/d";
  f.syncedFolder("/d");
  f.syncedFile("/d/keep.txt", "kept bytes", "kept bytes");
  f.syncedFile("/d/edit.txt", "original", "edited locally");
  f.syncedFolder("/d/empty");
  f.syncedFolder("/d/sub");
  f.syncedFile("/d/sub/x.txt", "x", "x");
  // Gone on the server already (675), and not on disk either.
  const int64_t lost = f.s.server.putFile(f.s.ann, "/d/lost.txt", "l");
  f.env.addFile(EngineEnv::record(d + "/lost.txt", lost, 1, md5("l")));
  f.s.server.remove(f.s.ann, "/d/lost.txt");
  f.env.addOption(mine("/d/empty"), 1);
  // In use: its MD5 cannot be computed, and an empty one matches nothing,
  // not even a row without a hash.
  const int64_t busy = f.s.server.putFile(f.s.ann, "/d/busy.txt", "b");
  orvatest::writeFile(d + "/busy.txt", "b");
  f.env.addFile(EngineEnv::record(d + "/busy.txt", busy, 1));
  // While busy.txt is in use, no MD5 can be taken, so the file stays on disk and keeps its row.
  platform::setFileInUseForTest(d + "/busy.txt", true);

  // Returns false even though every server entry under d is removed.
  EXPECT_FALSE(FileSyncUtil::deleteToServerSubDir(d));  // edit.txt keeps d in place
  platform::setFileInUseForTest(d + "/busy.txt", false);
  EXPECT_TRUE(orvatest::exists(d + "/busy.txt"));
  EXPECT_FALSE(f.env.fileRow(d + "/busy.txt").isNull());

  for (const char* rel : {"/d", "/d/keep.txt", "/d/edit.txt", "/d/empty", "/d/sub", "/d/sub/x.txt"}) {
    EXPECT_FALSE(f.s.server.find(f.s.ann, rel).has_value()) << rel;
  }
  EXPECT_TRUE(inTrash("keep.txt"));
  EXPECT_TRUE(inTrash("x.txt"));
  EXPECT_FALSE(orvatest::exists(d + "/keep.txt"));
  EXPECT_TRUE(orvatest::exists(d + "/edit.txt"));
  EXPECT_FALSE(orvatest::exists(d + "/empty"));
  EXPECT_FALSE(orvatest::exists(d + "/sub"));
  EXPECT_TRUE(f.env.fileRow(d + "/keep.txt").isNull());
  EXPECT_FALSE(f.env.fileRow(d + "/edit.txt").isNull());
  EXPECT_TRUE(f.env.fileRow(d + "/lost.txt").isNull());
  EXPECT_TRUE(f.env.fileRow(d + "/empty").isNull());
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/d/empty")), 1);

  // In these checks, id 16 is used for the empty folder, 18 for deleted files with their size in
  // bytes ('kept bytes' gives 10, lost.txt 0) and 20 for the server folder sub. The edited file
  // gets no notice.
  const std::string n16 = noticeFor(16, d + "/empty");
  EXPECT_EQ(n16, noticeText(n16, 16, "删除目录成功", d + "/empty", ""));
  const std::string n18 = noticeFor(18, d + "/keep.txt");
  EXPECT_EQ(n18, noticeText(n18, 18, "删除文件成功", d + "/keep.txt", "10"));
  const std::string lost18 = noticeFor(18, d + "/lost.txt");
  EXPECT_EQ(lost18, noticeText(lost18, 18, "删除本地文件成功", d + "/lost.txt", "0"));
  const std::string n20 = noticeFor(20, d + "/sub");
  EXPECT_EQ(n20, noticeText(n20, 20, "删除服务端目录成功", d + "/sub", ""));
  EXPECT_TRUE(noticeFor(18, d + "/edit.txt").empty());

  // Every local removal was hidden from the watcher, before and after.
  const auto calls = f.monitor.calls();
  // For each removed item, an add_ignore call must come before its remove_ignore in the recorded
  // order.
  for (const std::string& gone : {d + "/keep.txt", d + "/sub/x.txt", d + "/empty", d + "/sub"}) {
    const auto add = std::find(calls.begin(), calls.end(), "add_ignore " + gone);
    const auto remove = std::find(calls.begin(), calls.end(), "remove_ignore " + gone);
    EXPECT_TRUE(add != calls.end() && remove != calls.end() && add < remove) << gone;
  }
}

// The share owner's folder has a row and a selection row with id 0. The call succeeds, and only
// that row goes: no delete request is sent, and the selection row and the file below it remain.
TEST(ServerDeletion, AShareRootAmongTheRowsStopsThere) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const std::string bob = f.env.shares() + "/bob";
  orvatest::writeFile(bob + "/proj/f.txt", "f");
  f.env.addFile(EngineEnv::record(bob, 70, 0));
  f.env.addOption(received("/bob"), 1, 0);
  f.s.server.clearRequests();
  EXPECT_TRUE(FileSyncUtil::deleteToServerSubDir(bob));
  EXPECT_TRUE(f.env.fileRow(bob).isNull());
  EXPECT_EQ(FileSyncUtil::syncOptionExists(received("/bob")), 1);
  EXPECT_TRUE(f.s.server.requests("/files/delete").empty());
  EXPECT_TRUE(orvatest::exists(bob + "/proj/f.txt"));
}

TEST(ServerDeletion, OneItemAndTheShareChecks) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const int64_t bob = f.s.server.addUser("corp", "bob", "pw");
  const int64_t proj = f.s.server.mkdir(bob, "/proj");
  const int64_t moved = f.s.server.putFile(bob, "/proj/moved.txt", "m");
  const int64_t lost = f.s.server.putFile(bob, "/proj/lost.txt", "l");
  f.s.server.mkdir(bob, "/proj/sub");
  f.s.server.share(proj, f.s.ann, 2);
  ASSERT_TRUE(f.s.server.move(bob, "/proj/moved.txt", "/proj/sub"));
  f.s.server.remove(bob, "/proj/lost.txt");
  const std::string local = f.env.shares() + "/bob/proj";
  f.env.addFile(EngineEnv::record(local + "/lost.txt", lost, 1));
  f.s.server.clearRequests();

  int errNo = -1;
  // Ids 0 and -1 are not looked up: both calls succeed without sending any request.
  EXPECT_TRUE(FileSyncUtil::deleteToServer(local + "/x", errNo, 0));
  EXPECT_TRUE(FileSyncUtil::deleteToServer(local + "/x", errNo, -1));
  EXPECT_TRUE(f.s.server.requests().empty());
  // Moved on the server: not deleted there.
  EXPECT_TRUE(FileSyncUtil::deleteToServer(local + "/moved.txt", errNo, moved));
  EXPECT_TRUE(f.s.server.find(bob, "/proj/sub/moved.txt").has_value());
  // Lost on the server: only the row goes.
  EXPECT_TRUE(FileSyncUtil::deleteToServer(local + "/lost.txt", errNo, lost));
  EXPECT_TRUE(f.env.fileRow(local + "/lost.txt").isNull());
  EXPECT_TRUE(f.s.server.requests("/files/delete").empty());
  // A shared folder the server has elsewhere, or not at all, is queued for
  // local removal; own folders are never asked about.
  const int64_t subId = f.s.server.find(bob, "/proj/sub")->id;
  // Of these four calls, only the old name and the lost id queue a removal. The two rows come back
  // in call order, each as type 2 at position local.
  EXPECT_EQ(FileSyncUtil::deleteSharedDirToLocal(EngineEnv::record(f.env.myFiles() + "/proj", subId, 0)), 0);
  EXPECT_EQ(FileSyncUtil::deleteSharedDirToLocal(EngineEnv::record(local + "/sub", subId, 0)), 0);
  EXPECT_EQ(FileSyncUtil::deleteSharedDirToLocal(EngineEnv::record(local + "/old name", subId, 0)), 0);
  EXPECT_EQ(FileSyncUtil::deleteSharedDirToLocal(EngineEnv::record(local + "/lost", lost, 0)), 0);
  std::vector<SyncAction> queued;
  ASSERT_TRUE(FileSyncUtil::readSyncSmallRows(queued));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].file_path, local + "/old name");
  EXPECT_EQ(queued[0].type, 2);
  EXPECT_EQ(queued[0].position, "local");
  EXPECT_EQ(queued[1].file_path, local + "/lost");

  // An own file is deleted; a second delete reports the server's number.
  const int64_t own = f.s.server.putFile(f.s.ann, "/o.txt", "o");
  // The first delete succeeds with errNo 0. The second finds the file gone, returns false and sets
  // errNo to the server's 675.
  EXPECT_TRUE(FileSyncUtil::deleteToServer(f.env.myFiles() + "/o.txt", errNo, own));
  EXPECT_EQ(errNo, 0);
  EXPECT_FALSE(FileSyncUtil::deleteToServer(f.env.myFiles() + "/o.txt", errNo, own));
  EXPECT_EQ(errNo, 675);
}

// While d still holds a file on disk, the call returns 7703 and queues nothing. Once d is gone, it
// queues sub/old.txt for the server with its row's hash, then new.txt, whose id is 0, for the
// local database.
TEST(ServerDeletion, QueuedForAFolderDeletedLocally) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string d = env.myFiles() + "/d";
  env.addFile(EngineEnv::record(d, 4, 0));
  env.addFile(EngineEnv::record(d + "/new.txt", 0, 1));
  env.addFile(EngineEnv::record(d + "/sub/old.txt", 5, 1, md5("o")));
  ErrorInfo error;
  orvatest::writeFile(d + "/x", "");
  EXPECT_EQ(FileSyncUtil::actionDeleteServerSubDir(d, error), 7703);
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 0u);
  orvatest::removeTree(d);
  error = ErrorInfo();
  ASSERT_EQ(FileSyncUtil::actionDeleteServerSubDir(d, error), 0);
  std::vector<SyncAction> queued;
  ASSERT_TRUE(FileSyncUtil::readSyncSmallRows(queued));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].file_path, d + "/sub/old.txt");
  EXPECT_EQ(queued[0].position, "server");
  EXPECT_EQ(queued[0].hash, md5("o"));
  EXPECT_EQ(queued[1].file_path, d + "/new.txt");
  EXPECT_EQ(queued[1].position, "localDB");
}

TEST(LocalDeletion, WhatTheServerDeletedGoesUnlessChangedOrDeselected) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const std::string g = f.env.myFiles() + "/g";
  // Each item is placed in both the deleted-path index and the file table with status deleted and
  // id 50. The row's hash and size come from content, so only an unchanged local copy matches.
  auto deleted = [&](const std::string& rel, int type, const std::string& content, const std::string& local) {
    if (type == 1) orvatest::writeFile(g + rel, local);
    else mkdirs(g + rel);
    FileInfo r = EngineEnv::record(g + rel, 50, type, md5(content));
    r.status = STATUS_DELETED;
    r.size = static_cast<int64_t>(content.size());
    DeletedPathIndex::instance().add(r);
    f.env.addFile(r);
  };
  DeletedPathIndex::instance().clear();
  deleted("/same.txt", 1, "s", "s");
  deleted("/edited.txt", 1, "e", "changed");
  deleted("/off/f.txt", 1, "f", "f");
  deleted("/offdir", 0, "", "");
  deleted("/emptydir", 0, "", "");
  // vanished.txt is indexed and has a row, but nothing on disk. The hooks receive a path_not_exist
  // report with its size 3, and its row is dropped.
  FileInfo vanished = EngineEnv::record(g + "/vanished.txt", 51, 1);
  vanished.status = STATUS_DELETED;
  vanished.size = 3;
  DeletedPathIndex::instance().add(vanished);
  f.env.addFile(vanished);
  // off and offdir get selection 0, and emptydir selection 1. Only emptydir is removed, with
  // notice 16, and it keeps its selection row.
  f.env.addOption(mine("/g/off"), 0);
  f.env.addOption(mine("/g/offdir"), 0);
  f.env.addOption(mine("/g/emptydir"), 1);
  Hooks hooks;
  ErrorInfo error;

  // The call fails overall with code 7709 and that message, yet same.txt is still trashed and the
  // emptydir folder removed.
  EXPECT_FALSE(FileSyncUtil::deleteLocalDeletedOnServer(error, g, &hooks));
  EXPECT_EQ(error.code, 7709);
  EXPECT_EQ(error.msg, "删除目录失败");
  EXPECT_TRUE(inTrash("same.txt"));
  EXPECT_TRUE(orvatest::exists(g + "/edited.txt"));
  EXPECT_TRUE(orvatest::exists(g + "/off/f.txt"));
  EXPECT_TRUE(orvatest::exists(g + "/offdir"));
  EXPECT_FALSE(orvatest::exists(g + "/emptydir"));
  EXPECT_TRUE(f.env.fileRow(g + "/same.txt").isNull());
  EXPECT_TRUE(f.env.fileRow(g + "/vanished.txt").isNull());
  EXPECT_FALSE(f.env.fileRow(g + "/edited.txt").isNull());
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/g/emptydir")), 1);
  EXPECT_FALSE(noticeFor(16, g + "/emptydir").empty());
  // The hooks saw the removal of same.txt and the report of the vanished file.
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(),
                      "after {\"file_path\":\"" + g + "/vanished.txt\",\"isdir\":\"0\",\"result\":\"path_not_exist\","
                      "\"size\":\"3\"}\n"),
            hooks.calls.end());
  const auto calls = f.monitor.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "add_ignore " + g + "/same.txt"), calls.end());
  // What went is out of the index; what stays is still in it.
  std::vector<FileInfo> left;
  DeletedPathIndex::instance().collectUnder(g, left);
  // Six deleted records were indexed under g, so exactly two have left the index.
  EXPECT_EQ(left.size(), 4u);

  // Below a deselected folder the folder itself stays.
  mkdirs(g + "/off/inner");
  EXPECT_FALSE(FileSyncUtil::deleteLocalDeletedOnServer(error, g + "/off/inner", &hooks));
  EXPECT_TRUE(orvatest::exists(g + "/off/inner"));
  DeletedPathIndex::instance().clear();
}

// /a already exists on the server and is reported as exist. Only b and c cause /files/create
// requests, and the first of them carries /a's server id as parentid. The hook writes the row of
// each level.
TEST(ServerFolders, CreatedLevelByLevel) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  f.env.addOption(mine(""), 1);
  f.s.server.mkdir(f.s.ann, "/a");
  orvatest::writeFile(f.env.myFiles() + "/a/b/c/.keep", "");
  Hooks hooks;
  ASSERT_TRUE(FileSyncUtil::createServerFolder(f.env.myFiles() + "/a/b/c", &hooks));
  EXPECT_EQ(hooks.created, (std::vector<std::string>{"exist " + f.env.myFiles() + "/a", "create " +
                                                     f.env.myFiles() + "/a/b", "create " + f.env.myFiles() + "/a/b/c"}));
  ASSERT_TRUE(f.s.server.find(f.s.ann, "/a/b/c").has_value());
  const auto creates = f.s.server.requests("/files/create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0].fields.at("parentid"), std::to_string(f.s.server.find(f.s.ann, "/a")->id));

  // A name the space cannot hold: refused before any request.
  orvatest::writeFile(f.env.myFiles() + "/docs/a:b/.keep", "");
  f.s.server.clearRequests();
  EXPECT_FALSE(FileSyncUtil::createServerFolder(f.env.myFiles() + "/docs/a:b", &hooks));
  EXPECT_TRUE(f.s.server.requests().empty());
  // The valid parent docs is not created either, because the whole path is refused up front.
  EXPECT_FALSE(f.s.server.find(f.s.ann, "/docs").has_value());
}

// The owner level bob (id 0) and proj (its server id) are reached through selection rows. Only new
// is created, with proj as parentid.
TEST(ServerFolders, ShareLevelsAndTheSharedFoldersRow) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const int64_t bob = f.s.server.addUser("corp", "bob", "pw");
  const int64_t proj = f.s.server.mkdir(bob, "/proj");
  f.s.server.share(proj, f.s.ann, 2);
  f.env.addOption(received(""), 1);
  f.env.addOption(received("/bob"), 1, 0);
  f.env.addOption(received("/bob/proj"), 1, proj);
  const std::string local = f.env.shares() + "/bob/proj";
  f.env.addFile(EngineEnv::record(local, proj, 0));
  orvatest::writeFile(local + "/new/.keep", "");
  Hooks hooks;
  f.s.server.clearRequests();
  ASSERT_TRUE(FileSyncUtil::createServerFolder(local + "/new", &hooks));
  EXPECT_TRUE(f.s.server.find(bob, "/proj/new").has_value());
  const auto creates = f.s.server.requests("/files/create");
  ASSERT_EQ(creates.size(), 1u);  // neither bob's folder nor proj
  EXPECT_EQ(creates[0].fields.at("parentid"), std::to_string(proj));

  // A shared folder without its selection row: the level fails and loses its row.
  const std::string other = f.env.shares() + "/bob/other";
  orvatest::writeFile(other + "/x/.keep", "");
  // The row with id 99 is the one the failed level drops.
  f.env.addFile(EngineEnv::record(other + "/x", 99, 0));
  f.s.server.clearRequests();
  EXPECT_FALSE(FileSyncUtil::createServerFolder(other + "/x", &hooks));
  EXPECT_TRUE(f.env.fileRow(other + "/x").isNull());
  EXPECT_TRUE(f.s.server.requests("/files/create").empty());
}

// After an on-disk rename, the old tree's server entries end with status 2 and every row is
// dropped. A create event with file id -1 is queued for each path now on disk, including the empty
// folder that never had a row. gone.txt, already deleted on the server, does not stop the call.
TEST(ServerFolders, ARenameDeletesTheOldTreeAndQueuesTheNewOne) {
  Fixture f;
  ASSERT_TRUE(f.env.ready() && f.s.ready());
  const int64_t old = f.syncedFolder("/old");
  const int64_t sub = f.syncedFolder("/old/sub");
  const int64_t file = f.syncedFile("/old/f.txt", "f", "f");
  const int64_t deep = f.syncedFile("/old/sub/g.txt", "g", "g");
  const int64_t gone = f.s.server.putFile(f.s.ann, "/old/gone.txt", "x");
  f.env.addFile(EngineEnv::record(f.env.myFiles() + "/old/gone.txt", gone, 1));
  f.s.server.remove(f.s.ann, "/old/gone.txt");
  // The parent ids the walk follows.
  for (const auto& kv : std::vector<std::pair<std::string, int64_t>>{
           {"/old/sub", old}, {"/old/f.txt", old}, {"/old/gone.txt", old}, {"/old/sub/g.txt", sub}}) {
    ErrorInfo e;
    // Sets PARENT_ID on the row matched by FILE_PATH; a result of 0 means the update succeeded.
    ASSERT_EQ(FileSyncUtil::updateDbFile(e, {{"PARENT_ID", std::to_string(kv.second)}},
                                         {{"FILE_PATH", f.env.myFiles() + kv.first}}),
              0);
  }
  // The folder moved on disk, with an empty folder inside.
  const std::string now = f.env.myFiles() + "/new";
  // The move happens on disk only, so the server and the rows still describe /old when the call
  // runs.
  ASSERT_EQ(std::rename((f.env.myFiles() + "/old").c_str(), now.c_str()), 0);
  mkdirs(now + "/empty");

  ASSERT_TRUE(FileSyncUtil::renameFolderToServer(old, now));
  for (int64_t id : {old, sub, file, deep}) EXPECT_EQ(f.s.server.entry(id)->status, 2) << id;
  EXPECT_EQ(f.env.rows("ov_cm_file").size(), 0u);
  std::set<std::string> events;
  for (const Json::Value& row : f.env.rows("ov_cm_event")) {
    EXPECT_EQ(row["action"].asString(), "create");
    EXPECT_EQ(row["file_id"].asString(), "-1");
    events.insert(row["file_path"].asString());
  }
  EXPECT_EQ(events, (std::set<std::string>{now, now + "/sub", now + "/sub/g.txt", now + "/f.txt", now + "/empty"}));
  // Returns false for a folder that does not exist locally.
  EXPECT_FALSE(FileSyncUtil::reCreateLocalFolderToServer(f.env.myFiles() + "/none"));
}

}  // namespace
