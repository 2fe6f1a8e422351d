// The server-side executors against the test server: the server follows a
// local change.
#include <gtest/gtest.h>

#include <set>

#include "exec_env.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_executors.h"

using namespace exectest;
using enginetest::EngineEnv;
using testserver::Fault;
using testserver::FaultKind;

namespace {

Fault fault(FaultKind kind, const char* route, int value) {
  Fault f;
  f.kind = kind;
  f.route = route;
  f.value = value;
  f.times = 1;
  return f;
}

}  // namespace

TEST(ServerExecutors, EmptyFileIsCreatedWithoutAnUpload) {
  struct Case {
    const char* name;
    int faultErrno;  // 0 none, -1 an HTTP failure
    bool result;
    const char* notice;  // "" none
    bool rowTakesServerId;
  };
  const Case cases[] = {
      {"fresh.txt", 0, true, "14", true},
      {"there.txt", 600, true, "", false},
      {"broken.txt", -1, false, "15", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.ready());
    SCOPED_TRACE(c.name);
    const std::string path = f.local(std::string("/") + c.name);
    orvatest::writeFile(path, "");
    f.env.addFile(row(path, -1, 1));
    if (c.faultErrno > 0) f.s.server.armFault(fault(FaultKind::Errno, "/files/create", c.faultErrno));
    if (c.faultErrno < 0) f.s.server.armFault(fault(FaultKind::Status, "/files/create", 500));
    f.s.server.clearRequests();
    SyncExecutors exec(1);
    SyncAction a = actionOf("create", SIDE_SERVER, path, -1, 1, 0, MD5_EMPTY, 0);
    EXPECT_EQ(exec.addServer(a), c.result);
    EXPECT_EQ(f.s.server.requests("/files/create").size(), 1u);
    EXPECT_TRUE(f.s.server.requests("/files/start").empty());
    EXPECT_FALSE(uploadQueued(path));
    const auto ids = noticeIds();
    if (*c.notice) {
      ASSERT_EQ(ids, std::vector<std::string>{c.notice});
      EXPECT_EQ(noticesOf(std::stoi(c.notice))[0]["size"].asString(), "0");
      EXPECT_TRUE(noticesOf(std::stoi(c.notice))[0].isMember("msg_errno"));
    } else {
      EXPECT_TRUE(ids.empty());
    }
    const Json::Value row = f.env.fileRow(path);
    if (c.rowTakesServerId) {
      auto entry = f.s.server.find(f.s.ann, std::string("/") + c.name);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(row["file_id"].asString(), std::to_string(entry->id));
    } else {
      EXPECT_EQ(row["file_id"].asString(), "-1");
    }
  }
}

TEST(ServerExecutors, FilesWithContentGoToTheUploadManager) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const std::string path = f.local("/new/a.txt");
  orvatest::writeFile(path, "abc");
  SyncExecutors exec(1);
  // The folder is made on the server first (its parent id unknown).
  SyncAction a = actionOf("create", SIDE_SERVER, path, -1, 1, -1, md5("abc"), 3);
  EXPECT_TRUE(exec.addServer(a));
  EXPECT_TRUE(f.s.server.find(f.s.ann, "/new").has_value());
  EXPECT_TRUE(uploadQueued(path));
  EXPECT_EQ(noticeIds(), std::vector<std::string>{"12"});

  // At the size limit: refused, its row removed, notice 37.
  const std::string big = f.local("/big.bin");
  orvatest::writeFile(big, "0123456789");
  f.env.addFile(row(big, -1, 1));
  const int64_t limit = maxFileSize;
  maxFileSize = 10;
  SyncAction b = actionOf("modify", SIDE_SERVER, big, -1, 1, 0, md5("0123456789"), 10);
  EXPECT_FALSE(exec.modifyServer(b));
  maxFileSize = limit;
  EXPECT_TRUE(f.env.fileRow(big).isNull());
  ASSERT_EQ(noticesOf(37).size(), 1u);
  EXPECT_EQ(noticesOf(37)[0]["msg"].asString(), "文件超过最大限制(不能上传)");
  EXPECT_EQ(noticesOf(37)[0]["size"].asString(), "10");
  EXPECT_FALSE(uploadQueued(big));
}

TEST(ServerExecutors, ContentTheServerHasOnlySetsTheRowSynced) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  const int64_t id = f.syncedFile("/same.txt", "same");
  const std::string path = f.local("/same.txt");
  StringMap changed = {{"CHANGED", "1"}, {"TAG", "modify"}};
  ErrorInfo e;
  FileSyncUtil::updateDbFile(e, changed, {{"FILE_PATH", path}});
  SyncExecutors exec(1);
  SyncAction a = actionOf("modify", SIDE_SERVER, path, id, 1, 0, md5("same"), 4);
  EXPECT_TRUE(exec.modifyServer(a));
  const Json::Value row = f.env.fileRow(path);
  EXPECT_EQ(row["changed"].asString(), "0");
  EXPECT_EQ(row["tag"].asString(), "");
  EXPECT_EQ(row["type"].asString(), "1");
  EXPECT_FALSE(uploadQueued(path));
}

// A pass that saw the row still changed while the file's upload ran queues
// the upload once more; by the time it is carried out the row is synced with
// the server's id and this content, and nothing is uploaded or told again.
TEST(ServerExecutors, AnUploadQueuedBeforeTheLastOneEndedIsNotRepeated) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const int64_t id = f.syncedFile("/done.txt", "uploaded");
  const std::string path = f.local("/done.txt");
  SyncExecutors exec(1);
  SyncAction stale = actionOf("create", SIDE_SERVER, path, -1, 1, 0, md5("uploaded"), 8);
  EXPECT_TRUE(exec.addServer(stale));
  EXPECT_FALSE(uploadQueued(path));
  EXPECT_EQ(f.env.fileRow(path)["file_id"].asString(), std::to_string(id));

  // Edited since: the content differs from the row's, so it goes up.
  orvatest::writeFile(path, "edited after the upload");
  SyncAction edited = actionOf("create", SIDE_SERVER, path, -1, 1, 0, md5("edited after the upload"), 23);
  EXPECT_TRUE(exec.addServer(edited));
  EXPECT_TRUE(uploadQueued(path));
}

// The scan that ran while the upload ended saw the file's time differ from
// the server's record the upload wrote, and marked the row changed again; its
// content is still the one the row last synchronised, so the older action
// queued before the file had a server id sends nothing.
TEST(ServerExecutors, AnUploadQueuedBeforeTheFileHadAnIdIsNotRepeatedWhenARescanMarkedItChanged) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const std::string path = f.local("/rescanned.txt");
  const int64_t id = f.s.server.putFile(f.s.ann, "/rescanned.txt", "uploaded");
  orvatest::writeFile(path, "uploaded");
  FileInfo r = row(path, id, 1, md5("uploaded"));
  r.parent_id = f.s.server.entry(id)->parent;
  r.changed = 1;
  r.tag = "modify";
  f.env.addFile(r);
  SyncExecutors exec(1);
  SyncAction stale = actionOf("create", SIDE_SERVER, path, -1, 1, 0, md5("uploaded"), 8);
  EXPECT_TRUE(exec.addServer(stale));
  EXPECT_FALSE(uploadQueued(path));
}

TEST(ServerExecutors, Deletions) {
  struct Case {
    const char* rel;
    int type;
    int faultErrno;
    bool result;
    const char* notice;
    bool rowGone;
  };
  const Case cases[] = {
      {"/f.txt", 1, 0, true, "22", true},
      {"/g.txt", 1, 601, true, "22", true},
      {"/h.txt", 1, 650, false, "23", false},
      {"/d", 0, 601, true, "20", true},
      {"/e", 0, 650, false, "21", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.ready());
    SCOPED_TRACE(c.rel);
    const int64_t id = c.type == 1 ? f.syncedFile(c.rel, "x") : f.syncedFolder(c.rel);
    const std::string path = f.local(c.rel);
    orvatest::removeTree(path);
    if (c.faultErrno) f.s.server.armFault(fault(FaultKind::Errno, "/files/delete", c.faultErrno));
    SyncExecutors exec(1);
    SyncAction a = actionOf("delete", SIDE_SERVER, path, id, c.type, 0, "", 1);
    EXPECT_EQ(exec.deleteServer(a), c.result);
    EXPECT_EQ(noticeIds(), std::vector<std::string>{c.notice});
    EXPECT_EQ(f.env.fileRow(path).isNull(), c.rowGone);
    if (c.faultErrno == 0) {
      EXPECT_FALSE(f.s.server.find(f.s.ann, c.rel).has_value());
    }
  }
}

TEST(ServerExecutors, DeleteOfAFolderStillOnDiskCreatesItInstead) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  const std::string path = f.local("/keep");
  orvatest::writeFile(path + "/.k", "");
  SyncExecutors exec(1);
  SyncAction a = actionOf("delete", SIDE_SERVER, path, 77, 0, 0);
  EXPECT_TRUE(exec.deleteServer(a));
  EXPECT_TRUE(f.s.server.find(f.s.ann, "/keep").has_value());
  EXPECT_TRUE(f.s.server.requests("/files/delete").empty());

  // Without a server id nothing is sent and the row goes.
  f.env.addFile(row(f.local("/none.txt"), 0, 1));
  SyncAction b = actionOf("delete", SIDE_SERVER, f.local("/none.txt"), 0, 1, 0);
  EXPECT_FALSE(exec.deleteServer(b));
  EXPECT_TRUE(f.env.fileRow(f.local("/none.txt")).isNull());
  EXPECT_TRUE(f.s.server.requests("/files/delete").empty());
}

TEST(ServerExecutors, ShareRootItemsAreNeitherDeletedNorRenamed) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  const std::string owner = f.env.shares() + "/bob";
  const std::string file = owner + "/top.txt";        // depth 3
  const std::string folder = owner + "/proj";         // depth 3
  orvatest::writeFile(file, "t");
  orvatest::writeFile(folder + "/in.txt", "i");
  SyncExecutors exec(1);
  struct Case {
    const char* kind;
    std::string path;
    int type;
  };
  const Case cases[] = {{"delete", file, 1}, {"rename", file, 1}, {"rename", folder, 0}};
  for (const Case& c : cases) {
    f.env.addFile(row(c.path, 41, c.type));
    f.env.addFile(row(folder + "/in.txt", 42, 1));
    f.s.server.clearRequests();
    SyncAction a = actionOf(c.kind, SIDE_SERVER, c.path, 41, c.type, 5);
    const bool ok = std::string(c.kind) == "delete" ? exec.deleteServer(a) : exec.renameServer(a);
    EXPECT_FALSE(ok) << c.kind << " " << c.path;
    EXPECT_TRUE(f.env.fileRow(c.path).isNull()) << c.kind << " " << c.path;
    EXPECT_TRUE(f.s.server.requests().empty());
    EXPECT_EQ(f.env.fileRow(folder + "/in.txt").isNull(), c.type == 0);
  }
  EXPECT_TRUE(orvatest::exists(file));
}

// A local rename or move reaches the server as one rename request keeping the
// item's id, changed content following as an upload onto that id; an item
// the server no longer has is uploaded anew under the new name.
TEST(ServerExecutors, AFileRenameOrMoveIsOneServerRenameKeepingTheId) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.syncedFolder("/dir");
  struct Case {
    const char* from;
    const char* to;
    const char* edit;       // new local content, or none
    bool goneOnServer;      // the server deleted the item meanwhile
  };
  const std::vector<Case> cases = {
      {"/a.txt", "/b.txt", nullptr, false},
      {"/m.txt", "/dir/m.txt", nullptr, false},
      {"/dir/out.txt", "/out.txt", nullptr, false},
      {"/e.txt", "/e2.txt", "edited and renamed", false},
      {"/g.txt", "/g2.txt", nullptr, true},
  };
  SyncExecutors exec(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const int64_t id = f.syncedFile(c.from, "body");
    const std::string oldPath = f.local(c.from), newPath = f.local(c.to);
    ASSERT_EQ(std::rename(oldPath.c_str(), newPath.c_str()), 0);
    if (c.edit) orvatest::writeFile(newPath, c.edit);
    if (c.goneOnServer) ASSERT_TRUE(f.s.server.remove(f.s.ann, c.from));
    // The row as the fold leaves it after the rename.
    int err = 0;
    ASSERT_TRUE(f.env.store->updateItem("ov_cm_file", {{"FILE_PATH", oldPath}},
                                        {{"FILE_PATH", newPath}, {"TAG", "rename"}, {"CHANGED", "1"}}, &err));
    const size_t renames = f.s.server.requests("/files/rename").size();
    SyncAction a = actionOf("rename", SIDE_SERVER, newPath, id, 1, 0, md5("body"), 4);
    EXPECT_TRUE(exec.renameServer(a));
    if (c.goneOnServer) {
      EXPECT_EQ(a.file_id, -1);
      EXPECT_EQ(f.env.fileRow(newPath)["file_id"].asString(), "-1");
      EXPECT_TRUE(uploadQueued(newPath));
      continue;
    }
    EXPECT_EQ(f.s.server.requests("/files/rename").size(), renames + 1);
    ASSERT_TRUE(f.s.server.find(f.s.ann, c.to).has_value());
    EXPECT_EQ(f.s.server.find(f.s.ann, c.to)->id, id);
    EXPECT_FALSE(f.s.server.find(f.s.ann, c.from).has_value());
    EXPECT_EQ(f.env.fileRow(newPath)["file_id"].asString(), std::to_string(id));
    // An edit stays pending in the row until its upload ends.
    EXPECT_EQ(f.env.fileRow(newPath)["tag"].asString(), c.edit ? "modify" : "");
    EXPECT_EQ(uploadQueued(newPath), c.edit != nullptr);
  }
  EXPECT_TRUE(f.s.server.requests("/files/delete").size() == 1u);  // only the gone one's, answered 675
}

// A local folder rename or move reaches the server as one rename request: the
// folder keeps its id and everything the server holds in it, nothing is
// deleted, and the folder's row loses its "rename". A folder the server no
// longer has is made anew from the local one, nothing deleted on the way.
TEST(ServerExecutors, AFolderRenameOrMoveIsOneServerRenameKeepingItsContent) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  f.addOption(mine(""), 1);
  f.syncedFolder("/dest");
  struct Case {
    const char* from;
    const char* to;
    bool goneOnServer;
  };
  const std::vector<Case> cases = {
      {"/尾 ", "/尾改 ", false}, {"/x", "/x ", false}, {" y", "/dest/ y", false}, {"/g", "/g2", true}};
  SyncExecutors exec(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string from = std::string(c.from[0] == '/' ? "" : "/") + c.from;
    const int64_t id = f.syncedFolder(from);
    const int64_t inside = f.syncedFile(from + "/in .txt", "in");
    const int64_t serverOnly = f.s.server.putFile(f.s.ann, from + "/only on the server.txt", "s");
    const std::string oldPath = f.local(from), newPath = f.local(c.to);
    ASSERT_EQ(std::rename(oldPath.c_str(), newPath.c_str()), 0);
    if (c.goneOnServer) ASSERT_TRUE(f.s.server.remove(f.s.ann, from));
    // The rows as the watcher leaves them after the rename.
    int err = 0;
    ASSERT_TRUE(f.env.store->updateItem("ov_cm_file", {{"FILE_PATH", oldPath}},
                                        {{"FILE_PATH", newPath}, {"TAG", "rename"}, {"CHANGED", "1"}}, &err));
    ASSERT_TRUE(f.env.store->updateItem("ov_cm_file", {{"FILE_PATH", oldPath + "/in .txt"}},
                                        {{"FILE_PATH", newPath + "/in .txt"}}, &err));
    f.s.server.clearRequests();
    SyncAction a = actionOf("rename", SIDE_SERVER, newPath, id, 0, 0);
    EXPECT_TRUE(exec.renameServer(a));
    EXPECT_TRUE(f.s.server.requests("/files/delete").empty());
    if (c.goneOnServer) {
      std::set<std::string> recorded;
      for (const Json::Value& e : f.env.rows("ov_cm_event"))
        if (e["action"].asString() == "create") recorded.insert(e["file_path"].asString());
      EXPECT_EQ(recorded.count(newPath), 1u);
      EXPECT_EQ(recorded.count(newPath + "/in .txt"), 1u);
      continue;
    }
    EXPECT_EQ(f.s.server.requests("/files/rename").size(), 1u);
    ASSERT_TRUE(f.s.server.find(f.s.ann, c.to).has_value());
    EXPECT_EQ(f.s.server.find(f.s.ann, c.to)->id, id);
    EXPECT_EQ(f.s.server.find(f.s.ann, std::string(c.to) + "/in .txt")->id, inside);
    EXPECT_EQ(f.s.server.find(f.s.ann, std::string(c.to) + "/only on the server.txt")->id, serverOnly);
    EXPECT_FALSE(f.s.server.find(f.s.ann, from).has_value());
    EXPECT_EQ(f.env.fileRow(newPath)["file_id"].asString(), std::to_string(id));
    EXPECT_EQ(f.env.fileRow(newPath)["tag"].asString(), "");
  }
}

TEST(ServerExecutors, ForeignKindsAndUnsafePathsAreRefusedUntouched) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  const std::string inside = f.local("/a.txt");
  orvatest::writeFile(inside, "a");
  SyncExecutors exec(1);
  SyncAction upper = actionOf("CREATE", SIDE_SERVER, inside, -1, 1, 0, md5("a"), 1);
  EXPECT_FALSE(exec.addServer(upper));
  SyncAction local = actionOf("create", SIDE_SERVER, inside, -1, 1, 0, md5("a"), 1);
  local.position = "local";
  EXPECT_FALSE(exec.addServer(local));
  for (const std::string& bad : {f.local("/../../escape.txt"), f.local("/x/./y.txt"), f.local("//y.txt"),
                                 f.env.root() + "/elsewhere.txt", f.env.myFiles(), std::string("/tmp/a.txt")}) {
    f.env.addFile(row(bad, 5, 1));
    SyncAction a = actionOf("delete", SIDE_SERVER, bad, 5, 1, 0, "", 1);
    EXPECT_FALSE(exec.deleteServer(a)) << bad;
    EXPECT_FALSE(f.env.fileRow(bad).isNull()) << bad;
  }
  EXPECT_TRUE(f.s.server.requests("/files/delete").empty());
  EXPECT_TRUE(f.s.server.requests("/files/create").empty());
}

TEST(UploadPathRule, AreaDepthIdAndParent) {
  Fixture f;
  ASSERT_TRUE(f.ready());
  struct Case {
    std::string path;
    int64_t id;
    int64_t parent;
    bool valid;
  };
  const std::string r = f.env.shares();
  const std::string g = f.env.groups();
  const Case cases[] = {
      {f.local("/a.txt"), -1, -1, true},
      {f.env.myFiles(), 3, 0, false},
      {f.env.root() + "/x.txt", 3, 0, false},
      {r + "/bob", 3, 0, false},
      {r + "/bob/a.txt", 3, 0, true},
      {r + "/bob/a.txt", -1, 0, false},
      {r + "/bob/a.txt", 3, -1, false},
      {r + "/bob/p/a.txt", -1, 7, true},
      {r + "/bob/p/a.txt", 5, 0, false},
      {g + "/team/a.txt", 5, 7, false},
      {g + "/team/p/a.txt", -1, 7, true},
      {g + "/team/p/a.txt", -1, 0, false},
  };
  SyncExecutors exec(1);
  for (const Case& c : cases) {
    FileInfo info = row(c.path, c.id, 1);
    info.parent_id = c.parent;
    EXPECT_EQ(exec.isUploadPathValid(info), c.valid) << c.path << " id " << c.id << " parent " << c.parent;
  }
  // A refused path loses its row and counts as done.
  const std::string refused = r + "/bob/b.txt";
  orvatest::writeFile(refused, "b");
  f.env.addFile(row(refused, -1, 1));
  FileInfo info = row(refused, -1, 1);
  EXPECT_TRUE(exec.uploadLocalFile(info));
  EXPECT_TRUE(f.env.fileRow(refused).isNull());
  EXPECT_FALSE(uploadQueued(refused));
}
