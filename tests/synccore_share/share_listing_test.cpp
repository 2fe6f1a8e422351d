// The shares comparer's listing, local rows, step drivers and local-only
// passes, on the test server (bob receives ann's shares and his group's
// files), the real store and a real sync folder.
#include <gtest/gtest.h>

#include "include/i_net_control.h"
#include "platform/dynamic_library.h"
#include "share_env.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"
#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "testserver/test_server.h"
#include "transfer/raw_http_peer.h"

using namespace sharetest;

namespace {

// The real server-request object of OV_Transfer, in the engine's globals,
// logged in as `user` (or not logged in when the password is empty).
class Net {
 public:
  // Opens the transfer library and creates the object through its exported factory, then
  // initialises it with the host and a client version. It logs in only when a password is given.
  // Any failure returns early, leaving net null and the engine global untouched; each test asserts
  // on net.net.
  Net(const std::string& hostPort, const std::string& user, const std::string& password) {
    if (!lib_.open("OV_Transfer")) {
      ADD_FAILURE() << lib_.lastError();
      return;
    }
    auto create = lib_.function<CreateINetControlFn>("createINetControl");
    INetControl* n = create ? create() : nullptr;
    // A missing factory or a null object adds no failure here. The caller's ASSERT on net.net
    // reports it.
    if (n == nullptr) return;
    Json::Value init(Json::objectValue);
    init["domain_host"] = hostPort;
    init["client_version"] = "1.0.0.1";
    if (!n->init(EncodeUtil::toJsonText(init))) return;
    std::string reply;
    // An empty password skips the login, as the raw-peer test does, where nothing could answer
    // one.
    if (!password.empty() && n->login(user, password, "corp", &reply) != 0) {
      ADD_FAILURE() << "login failed: " << reply;
      return;
    }
    n->freeString(&reply);
    net = n;
    // The comparer reaches the server through this engine global; publishing it is what makes
    // syncRequest usable.
    m_s_net_control_i = net;
  }
  ~Net() {
    // The global is cleared before the release, so it never points at a released object once this
    // Net is gone.
    m_s_net_control_i = nullptr;
    if (lib_.isOpen()) {
      // The release runs whenever the library opened, even if creating or initialising the object
      // failed.
      auto release = lib_.function<ReleaseINetControlFn>("releaseINetControl");
      if (release) release();
    }
  }
  INetControl* net = nullptr;

 private:
  // Kept open for the whole life of the Net, because the object's code lives in this library.
  platform::DynamicLibrary lib_;
};

// ann shares /proj (every right) and /ro (read only) with bob; bob's group
// g holds /g.
struct Shares {
  Shares() {
    // If the server fails to start, every id stays 0 and nothing is shared, so the tests' later
    // assertions fail.
    if (!server.start()) return;
    const int64_t ann = server.addUser("corp", "ann", "pw");
    bob = server.addUser("corp", "bob", "pw");
    const int64_t g = server.addGroup("g");
    server.addGroupMember(g, bob);
    const int64_t proj = server.mkdir(ann, "/proj");
    a = server.putFile(ann, "/proj/a.txt", "a");
    const int64_t ro = server.mkdir(ann, "/ro");
    r = server.putFile(ann, "/ro/r.txt", "r");
    // proj is shared with 2 and ro with 1. The test below expects ro's files to carry exactly
    // "preview|download".
    server.share(proj, bob, 2);
    server.share(ro, bob, 1);
    // x is created by the group g, so it appears in bob's group listing rather than his share
    // listing.
    x = server.putFile(g, "/g/x.txt", "x");
  }
  testserver::TestServer server;
  int64_t bob = 0, a = 0, r = 0, x = 0;
};

// Fills out and returns true only when the set holds a record at exactly that path.
bool holds(FileInfoSet& set, const std::string& path, FileInfo& out) { return set.findByPath(out, path); }

TEST(ShareListing, FilesSharesAndGroupFilesWithTheirPrivileges) {
  ShareEnv env;
  Shares s;
  Net net(s.server.hostPort(), "bob", "pw");
  ASSERT_TRUE(env.ready() && net.net);
  // A row the listing knows gets the privileges of its share.
  env.row(ShareEnv::rec(env.user("ro/r.txt"), s.r, 1, kAll));

  // One listing fills both server sets. On failure, lastError.msg explains why.
  ASSERT_EQ(env.comp.syncRequest(), 0) << env.comp.lastError.msg;
  FileInfo f;
  ASSERT_TRUE(holds(env.comp.serverUserRecords, env.user("proj/a.txt"), f));
  // A file under proj must carry both the upload and the delete privilege as whole words of its
  // authority.
  EXPECT_TRUE(ImpShareDataComp::hasPrivilege(PRIV_UPLOAD, f.authority)) << f.authority;
  EXPECT_TRUE(ImpShareDataComp::hasPrivilege(PRIV_DELETE, f.authority)) << f.authority;
  ASSERT_TRUE(holds(env.comp.serverUserRecords, env.user("ro/r.txt"), f));
  EXPECT_EQ(f.authority, "preview|download");
  // Share files land only in the user set and group files only in the group set; each is checked
  // both ways.
  EXPECT_FALSE(holds(env.comp.serverGroupRecords, env.user("ro/r.txt"), f));
  ASSERT_TRUE(holds(env.comp.serverGroupRecords, env.group("g/x.txt"), f));
  EXPECT_EQ(f.file_id, s.x);
  EXPECT_FALSE(holds(env.comp.serverUserRecords, env.group("g/x.txt"), f));
  // The row stored before the listing now carries the share's privileges in the local store
  // itself, not just in memory.
  EXPECT_EQ(env.fileRow(env.user("ro/r.txt"))["authority"].asString(), "preview|download");
  // Listing alone queues no action.
  EXPECT_TRUE(env.queued().empty());
}

TEST(ShareListing, AFailureEnvelopeEndsThePass) {
  ShareEnv env;
  Shares s;
  Net net(s.server.hostPort(), "bob", "pw");
  ASSERT_TRUE(env.ready() && net.net);
  // The server answers /share/receive with an error number of 1234. The pass must return that
  // number and leave both server sets empty.
  testserver::Fault fault;
  fault.kind = testserver::FaultKind::Errno;
  fault.route = "/share/receive";
  fault.value = 1234;
  s.server.armFault(fault);
  EXPECT_EQ(env.comp.syncRequest(), 1234);
  EXPECT_EQ(env.comp.lastError.code, 1234);
  std::list<FileInfo> all;
  env.comp.serverUserRecords.getFiles(all);
  env.comp.serverGroupRecords.getFiles(all);
  EXPECT_TRUE(all.empty());
}

TEST(ShareListing, AReplyWithoutFilesGivesEmptySets) {
  ShareEnv env;
  orvatest::RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  // A success reply with no file list. Both sets must come back empty, with a return of 0.
  peer.setAnswer(200, "{\"result\":\"success\"}");
  Net net("127.0.0.1:" + std::to_string(peer.port()), "", "");
  ASSERT_TRUE(env.ready() && net.net);
  EXPECT_EQ(env.comp.syncRequest(), 0);
  std::list<FileInfo> all;
  env.comp.serverUserRecords.getFolders(all);
  env.comp.serverGroupRecords.getFolders(all);
  EXPECT_TRUE(all.empty());
}

TEST(ShareListing, NoServerRequestObject) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // With no server-request object, syncRequest returns 7704 and records the same code.
  m_s_net_control_i = nullptr;
  EXPECT_EQ(env.comp.syncRequest(), 7704);
  EXPECT_EQ(env.comp.lastError.code, 7704);
}

// Row 5 of the local folder decisions: a known folder the server no longer
// has, or has under another name, is queued for removal on the local side;
// one the server still has there is left alone.
TEST(ShareListing, KnownLocalFolderAskedOfTheServer) {
  ShareEnv env;
  Shares s;
  Net net(s.server.hostPort(), "bob", "pw");
  ASSERT_TRUE(env.ready() && net.net);
  // Looks up ann's /proj on the test server to get the real id the server knows.
  const int64_t proj = s.server.find(s.server.findUser("corp", "ann").value(), "/proj")->id;
  struct Case {
    std::string path;
    int64_t id;
    bool removed;
  } cases[] = {{env.user("gone"), 99999, true}, {env.user("proj2"), proj, true}, {env.user("proj"), proj, false}};
  for (const Case& c : cases) {
    const FileInfo r = ShareEnv::rec(c.path, c.id, 0, kAll);
    env.put(r.file_path, Disk::Folder);
    // Each case goes through the user-kind local folder decision with its folder put on disk.
    EXPECT_EQ(env.comp.compLocalFolder(r, SHARE_KIND_USER), 0);
    expectOutcome(env.queued(), c.removed ? queue("delete", "local", 2) : none(), r.file_path);
  }
}

// ---- loading the local rows ----

enum class Lands { Own, User, Group, Dropped };

struct LoadRow {
  const char* name;
  const char* relative;  // below the sync root
  // Ids of -1 and 0 exercise new items; 4 is a known one.
  int64_t id;
  Lands lands;
};

class LoadLocal : public ::testing::TestWithParam<LoadRow> {};

TEST_P(LoadLocal, FilesOrDropsTheRow) {
  const LoadRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // DeletedPathIndex is a process-wide singleton. It is cleared before and after each row so
  // entries from other tests don't change the counts.
  DeletedPathIndex::instance().clear();
  const std::string path = env.root() + "/" + row.relative;
  env.row(ShareEnv::rec(path, row.id, 1, kAll));
  // loadLocalData reads the stored rows and files each one into the user or the group local set,
  // or queues a drop.
  ASSERT_EQ(env.comp.loadLocalData(), 0);
  FileInfo f;
  EXPECT_EQ(holds(env.comp.localUserRecords, path, f), row.lands == Lands::User);
  EXPECT_EQ(holds(env.comp.localGroupRecords, path, f), row.lands == Lands::Group);
  // Dropped rows queue a drop on their path; every other row queues nothing.
  expectOutcome(env.queued(), row.lands == Lands::Dropped ? drop() : none(), path);
  // Every known item that stays is findable as deleted when its share root goes.
  std::vector<FileInfo> known;
  DeletedPathIndex::instance().collectUnder(path, known);
  const bool kept = row.lands == Lands::User || row.lands == Lands::Group;
  // Only kept rows with a positive id are indexed. For example, new_deeper_group_item (id 0) lands
  // in the group set, but nothing is collected under its path.
  EXPECT_EQ(known.size(), kept && row.id > 0 ? 1u : 0u);
  if (!known.empty()) {
    // Indexed entries carry status "2", the deleted status used across these tests.
    EXPECT_EQ(known[0].status, "2");
  }
  DeletedPathIndex::instance().clear();
}

// A new item directly in a group folder is dropped, while a new item directly in a user's folder
// is kept. The row names distinguish the areas by folder depth.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoadLocal,
    ::testing::Values(LoadRow{"own_file", "我的文件/a.txt", 4, Lands::Own},
                      LoadRow{"received_top_folder", "我接收的共享", 4, Lands::Dropped},
                      LoadRow{"sharing_users_folder", "我接收的共享/ann", 4, Lands::Dropped},
                      LoadRow{"received_item", "我接收的共享/ann/a.txt", 4, Lands::User},
                      LoadRow{"new_item_in_users_folder", "我接收的共享/ann/n.txt", -1, Lands::User},
                      LoadRow{"group_folder", "组文件/g", 4, Lands::Dropped},
                      LoadRow{"group_item", "组文件/g/a.txt", 4, Lands::Group},
                      LoadRow{"new_item_in_group_folder", "组文件/g/n.txt", -1, Lands::Dropped},
                      LoadRow{"new_deeper_group_item", "组文件/g/d/n.txt", 0, Lands::Group},
                      LoadRow{"outside_the_areas", "elsewhere/a.txt", 4, Lands::Dropped}),
    [](const ::testing::TestParamInfo<LoadRow>& info) { return std::string(info.param.name); });

TEST(LoadLocal, RowsOfOneIdAreKeptInOrderAndStoppingLeavesNothing) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  env.row(ShareEnv::rec(env.user("d/one.txt"), 9, 1, kAll));
  env.row(ShareEnv::rec(env.user("d/two.txt"), 9, 1, kAll));
  ASSERT_EQ(env.comp.loadLocalData(), 0);
  std::list<FileInfo> both;
  // Both rows share id 9. findById returns them in insertion order, which is why one.txt must come
  // first.
  ASSERT_TRUE(env.comp.localUserRecords.findById(9, both));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.front().file_path, env.user("d/one.txt"));

  // syncStopFlag is global and is reset right after, so later tests are not stopped.
  syncStopFlag = true;
  EXPECT_EQ(env.comp.loadLocalData(), 7704);
  syncStopFlag = false;
  // A stopped load returns 7704 and leaves the local user set without the rows it held before.
  EXPECT_FALSE(env.comp.localUserRecords.findById(9, both));
}

TEST(LoadLocal, NoLocalStore) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  m_s_db_manager_i = nullptr;
  EXPECT_EQ(env.comp.loadLocalData(), 7704);
  // The exact text recorded when the local store is missing.
  EXPECT_EQ(env.comp.lastError.msg, "数据库模块没有加载，m_s_db_manager_i==NULL");
}

// ---- dropping a subtree ----

TEST(DropUnder, OnlyTheFoldersOwnSubtreeDeepestFirst) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // The name holds a quote, a percent sign and an underscore.
  const std::string folder = env.user("a'%_b");
  env.row(ShareEnv::rec(folder, 1, 0, kAll));
  env.row(ShareEnv::rec(folder + "/s", 2, 0, kAll));
  env.row(ShareEnv::rec(folder + "/s/f.txt", 3, 1, kAll));
  env.row(ShareEnv::rec(folder + "/g.txt", 4, 1, kAll));
  // a'%_bc extends the folder's name without a slash, and aX%_b differs from it only at the quote.
  // Neither may be queued.
  env.row(ShareEnv::rec(env.user("a'%_bc/h.txt"), 5, 1, kAll));
  env.row(ShareEnv::rec(env.user("aX%_b/i.txt"), 6, 1, kAll));
  // Only the three rows below folder + "/" are dropped, deepest first. The folder's own row (id 1)
  // is not.
  EXPECT_EQ(env.comp.queueLocalDbDeleteUnder(folder), 1);
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), 3u) << describe(q);
  EXPECT_EQ(q[0].file_path, folder + "/s/f.txt");
  for (const SyncAction& a : q) {
    EXPECT_EQ(a.action + "/" + a.position, "delete/localDB");
    EXPECT_EQ(a.file_path.compare(0, folder.size() + 1, folder + "/"), 0) << a.file_path;
  }
}

// ---- the local-only passes ----

enum class Where { Record, ShareRoot };

struct PassRow {
  const char* name;
  int type;
  int64_t id;
  int rootOption;      // selection of ann's share root; -1 no row
  bool deselectFolder; // the record's folder "d" is not selected
  bool rootOnDisk;
  bool onServer;       // the server set lists the record, live
  std::vector<std::pair<Step, Where>> expect;
};

class LocalPass : public ::testing::TestWithParam<PassRow> {};

TEST_P(LocalPass, AppliesTheRule) {
  const PassRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // Actions that remove a whole share locally are expected on ann's folder, not on the record.
  const std::string shareRoot = env.shares() + "/ann";
  // The top area is always selected. ann's folder and its "d" folder get rows only when rootOption
  // is not -1.
  env.select("/我接收的共享", 1);
  if (row.rootOption >= 0) env.select("/我接收的共享/ann", row.rootOption);
  if (row.rootOption >= 0) env.select("/我接收的共享/ann/d", row.deselectFolder ? 0 : 1);
  // The record's id and type come from the row. Its md5 is contentMd5(), the value used with files
  // put on disk.
  const FileInfo r = env.row(ShareEnv::rec(env.user("d/x"), row.id, row.type, kAll, contentMd5()));
  // rootOnDisk controls whether the record's own path is put on disk, as a folder or a file by
  // type.
  if (row.rootOnDisk) env.put(r.file_path, row.type == 0 ? Disk::Folder : Disk::File);
  FileInfoMap local, server;
  local[r.file_id].push_back(r);
  // onServer lists the same record in the server set too.
  if (row.onServer) server[r.file_id].push_back(r);
  env.comp.localUserRecords.load(local);
  env.comp.serverUserRecords.load(server);
  // The folder pass runs, then the file pass; their actions are checked together, in queue order.
  env.comp.localFolderComp();
  env.comp.localFileComp();
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), row.expect.size()) << describe(q);
  for (size_t i = 0; i < q.size(); ++i) {
    const auto& e = row.expect[i];
    // Each expected step is checked alone against the path its Where names.
    expectOutcome({q[i]}, {e.first}, e.second == Where::Record ? r.file_path : shareRoot);
  }
}

// Both constants use type 2 and conflict 0. The first is expected on ann's folder, the second on
// the record.
const Step kWholeLocalDelete{"delete", "local", 2, 0};
const Step kFolderCreate{"create", "server", 2, 0};
std::pair<Step, Where> onRecord(Step s) { return {s, Where::Record}; }
std::pair<Step, Where> onRoot(Step s) { return {s, Where::ShareRoot}; }

// no_selection_row_known_folder (id 5, no selection rows, on disk) expects a local delete of ann's
// whole folder. no_selection_row_new_folder (id -1) expects only a drop of its row, and the same
// known folder with nothing on disk is also only dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, LocalPass,
    ::testing::Values(
        PassRow{"selected_goes_to_the_decision", 0, -1, 1, false, true, false, {onRecord(kFolderCreate)}},
        PassRow{"no_selection_row_new_folder", 0, -1, -1, false, true, false, {onRecord(dropStep())}},
        PassRow{"no_selection_row_known_folder", 0, 5, -1, false, true, false, {onRoot(kWholeLocalDelete)}},
        PassRow{"no_selection_row_known_folder_root_gone", 0, 5, -1, false, false, false, {onRecord(dropStep())}},
        PassRow{"no_selection_row_new_file", 1, -1, -1, false, true, false, {onRecord(dropStep())}},
        PassRow{"no_selection_row_known_file", 1, 5, -1, false, true, false, {onRoot(kWholeLocalDelete)}},
        // A selected share root missing on disk: its rows go, nothing goes
        // to the server.
        PassRow{"missing_share_root_known_folder", 0, 5, 1, false, false, false, {onRecord(dropStep())}},
        PassRow{"missing_share_root_new_folder", 0, -1, 1, false, false, false, {onRecord(dropStep())}},
        PassRow{"missing_share_root_known_file", 1, 5, 1, false, false, false, {onRecord(dropStep())}},
        PassRow{"not_selected_file", 1, 5, 1, true, true, false, {onRecord(dropStep())}},
        PassRow{"not_selected_new_folder", 0, -1, 1, true, true, false, {onRecord(dropStep())}},
        PassRow{"not_selected_folder_the_server_lists", 0, 5, 1, true, true, true, {onRecord(dropStep())}}),
    [](const ::testing::TestParamInfo<PassRow>& info) { return std::string(info.param.name); });

// A whole share root missing on disk: every row below it is dropped once,
// and no file below it is decided (nothing is deleted on the server).
TEST(LocalPass, MissingShareRootQueuesNoServerAction) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // carol's folder is selected along with its n folder, but nothing of hers is put on disk;
  // neither are ann's rows.
  for (const char* option : {"/我接收的共享", "/我接收的共享/ann", "/我接收的共享/ann/d", "/我接收的共享/carol",
                             "/我接收的共享/carol/n"}) {
    env.select(option);
  }
  FileInfoMap local;
  // carol's root holds only a new folder besides a known file tagged deleted.
  for (const FileInfo& r : {ShareEnv::rec(env.user("d"), 5, 0, kAll), ShareEnv::rec(env.user("d/e"), 6, 0, kAll),
                            ShareEnv::rec(env.user("d/f.txt"), 7, 1, kAll, contentMd5(), "delete"),
                            ShareEnv::rec(env.shares() + "/carol/n", -1, 0, kAll),
                            ShareEnv::rec(env.shares() + "/carol/n/g.txt", 8, 1, kAll, contentMd5(), "delete")}) {
    env.row(r);
    local[r.file_id].push_back(r);
  }
  // No server set is loaded, so nothing below either root can be matched to a server record.
  env.comp.localUserRecords.load(local);
  EXPECT_EQ(env.comp.localFolderComp(), 0);
  EXPECT_EQ(env.comp.localFileComp(), 0);
  const std::vector<SyncAction> q = env.queued();
  // At least one action is expected per stored row: two rows under ann's d, two more, and carol's
  // two.
  EXPECT_GE(q.size(), 5u) << describe(q);  // every row of both roots
  // Every action must be on the local DB, so the "delete"-tagged files queue nothing for the
  // server.
  for (const SyncAction& a : q) EXPECT_EQ(a.position, SIDE_LOCAL_DB) << describe(q);
}

}  // namespace
