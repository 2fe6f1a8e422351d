// The shares comparer's decisions on server folder records: with the local
// record of the same id (rows 1-18), and by path without one (B1-B5).
#include <gtest/gtest.h>

#include "share_env.h"
#include "shared/shared_constants.h"

using namespace sharetest;

namespace {

// ---- with an id match ----

struct FolderRow {
  const char* name;
  // Used as the test name suffix by the name generator at the end of the instantiation.
  bool serverDeleted;
  // When set, S is built with status "2", which these tests treat as a folder the server deleted;
  // otherwise S has status "0".
  bool samePath;
  // When set, L sits at "PROJ/d", which differs from S's "proj/d" only in letter case; otherwise L
  // sits at "proj/d2", a different name under the same parent.
  Disk disk;  // at L's path
  // What put creates at L's path before the comparison runs.
  const char* localTag;
  // The tag stored on L. The rows use "", R or D.
  const char* serverAuthority;
  const char* localAuthority;
  Expect expect;
  bool onServerPath;  // the action's first side is S
};

// The fixture has no state of its own; each run builds a fresh ShareEnv.
class FolderWithLocal : public ::testing::TestWithParam<FolderRow> {};

TEST_P(FolderWithLocal, QueuesWhatTheRowSays) {
  const FolderRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S is id 10 with type 0, under the user area at proj/d. Its authority and deleted status come
  // from the row.
  FileInfo s = ShareEnv::rec(env.user("proj/d"), 10, 0, row.serverAuthority, "", "", row.serverDeleted ? "2" : "0");
  // A known parent id lets an action that carries S's side be checked (A2_CarriesBothSides expects
  // new_parent_id 5).
  s.parent_id = 5;
  // L has the same id 10 as S, so compFolderInfo takes the id-match decisions rather than the
  // by-path ones.
  const FileInfo l = ShareEnv::rec(row.samePath ? env.user("PROJ/d") : env.user("proj/d2"), 10, 0,
                                   row.localAuthority, "", row.localTag);
  // The disk is arranged at L's path, not S's. For samePath rows the two paths differ only in
  // letter case.
  env.put(l.file_path, row.disk);
  // Every row expects 0. The decision itself shows up only in what was queued.
  EXPECT_EQ(env.comp.compFolderInfo(s, l), 0);
  // onServerPath picks whose path the queued action must carry.
  expectOutcome(env.queued(), row.expect, row.onServerPath ? s.file_path : l.file_path);
}

// The local tags the rows pass for L. D is written in capitals here.
const char* const R = "rename";
const char* const D = "DELETE";

// Reading a row: row3_A1 has a deleted S, L renamed to d2 with no tag, a folder on disk and full
// rights on both sides. It expects one delete queued on the local side. row5_A2 differs only by
// L's rename tag and read-only local rights, and it turns into a server-side rename.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderWithLocal,
    ::testing::Values(
        FolderRow{"row1", true, true, Disk::Nothing, "", kAll, kAll, drop(), false},
        FolderRow{"row2", true, false, Disk::File, "", kAll, kAll, drop(), false},
        FolderRow{"row3_A1", true, false, Disk::Folder, "", kAll, kAll, queue("delete", "local", 2), false},
        FolderRow{"row5_A2", true, false, Disk::Folder, R, kAll, kReadOnly, queue("rename", "server", 0), false},
        FolderRow{"row6_A3", true, true, Disk::Folder, "", kAll, kAll, queue("delete", "local", 2), false},
        FolderRow{"row7_A4", true, true, Disk::File, "", kAll, kAll, queue("delete", "local", 0, 1), false},
        FolderRow{"row8_A5", false, false, Disk::Folder, "", kAll, kAll, queue("delete", "local", 2), false},
        FolderRow{"row9", false, false, Disk::Folder, R, kAll, kReadOnly, drop(), false},
        // A privilege is a whole word: "renamed" grants no rename.
        FolderRow{"row9_longer_word", false, false, Disk::Folder, R, kAll, "preview|renamed", drop(), false},
        FolderRow{"row10_A6", false, false, Disk::Folder, R, kReadOnly, kAll, queue("rename", "server", 0), false},
        FolderRow{"row11", false, false, Disk::File, "", kAll, kReadOnly, drop(), false},
        FolderRow{"row12_A7", false, false, Disk::File, "", kAll, kAll, queue("rename", "server", 1, 1), false},
        FolderRow{"row13_no_tag", false, false, Disk::Nothing, "", kAll, kAll, drop(), false},
        FolderRow{"row13_no_privilege", false, false, Disk::Nothing, D, kAll, kReadOnly, drop(), false},
        FolderRow{"row14_A8", false, false, Disk::Nothing, D, kReadOnly, kAll, queue("delete", "server", 0), false},
        FolderRow{"row15_A9", false, true, Disk::Folder, "", kAll, kAll, queue("modify", "localDB", 0), true},
        FolderRow{"row16_A10", false, true, Disk::File, "", kAll, kAll, queue("create", "local", 1, 1), false},
        FolderRow{"row17_no_tag", false, true, Disk::Nothing, "", kAll, kAll, drop(), false},
        FolderRow{"row17_no_privilege", false, true, Disk::Nothing, D, kAll, kReadOnly, drop(), false},
        FolderRow{"row18_A11", false, true, Disk::Nothing, D, kReadOnly, kAll, queue("delete", "server", 0), true}),
    [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

// Row 4: a local rename the share does not allow, over a folder the server
// deleted: the rows below the folder go, deepest first, then the folder's.
TEST(FolderWithLocal, row4_RenameWithoutRightsDropsTheSubtree) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  const FileInfo s = ShareEnv::rec(env.user("proj/d"), 10, 0, kReadOnly, "", "", "2");
  // env.row stores L in the local store, so the rows added below d2 (ids 11 and 12) form a subtree
  // that the comparer can find.
  const FileInfo l = env.row(ShareEnv::rec(env.user("proj/d2"), 10, 0, kAll, "", R));
  env.row(ShareEnv::rec(env.user("proj/d2/sub"), 11, 0, kAll));
  env.row(ShareEnv::rec(env.user("proj/d2/sub/f.txt"), 12, 1, kAll));
  // The folder is on disk at L's path, d2, not at S's path, d.
  env.put(l.file_path, Disk::Folder);
  EXPECT_EQ(env.comp.compFolderInfo(s, l), 0);
  const std::vector<SyncAction> q = env.queued();
  // Three drops are expected: two for the subtree rows and one for L's own row.
  ASSERT_EQ(q.size(), 3u) << describe(q);
  // The rows were inserted shallowest first, so the deepest-first order checked here comes from
  // the comparer, not from insertion order.
  EXPECT_EQ(q[0].file_path, env.user("proj/d2/sub/f.txt"));
  EXPECT_EQ(q[1].file_path, env.user("proj/d2/sub"));
  EXPECT_EQ(q[2].file_path, l.file_path);
  // Every action is a local-DB delete, so nothing is removed from disk or asked of the server.
  for (const SyncAction& a : q) EXPECT_EQ(a.action + "/" + a.position, "delete/localDB");
}

// Row 15 asks only whether L already agrees: an unchanged record queues nothing.
TEST(FolderWithLocal, row15_AgreeingRecordQueuesNothing) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S is compared with itself: same id, path and authority, with a folder on disk. Contrast
  // row15_A9, where L's path differs from S's only in case and a localDB modify is queued.
  const FileInfo s = ShareEnv::rec(env.user("proj/d"), 10, 0, kAll);
  env.put(s.file_path, Disk::Folder);
  EXPECT_EQ(env.comp.compFolderInfo(s, s), 0);
  EXPECT_TRUE(env.queued().empty());
}

// The sides of a server rename over a deleted server folder (A2).
TEST(FolderWithLocal, A2_CarriesBothSides) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S is deleted (status "2") and L carries the rename tag, which is the A2 case of the table.
  FileInfo s = ShareEnv::rec(env.user("proj/d"), 10, 0, kAll, "", "", "2");
  s.parent_id = 5;
  const FileInfo l = ShareEnv::rec(env.user("proj/d2"), 10, 0, kAll, "", R);
  env.put(l.file_path, Disk::Folder);
  ASSERT_EQ(env.comp.compFolderInfo(s, l), 0);
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), 1u);
  // The new_* fields must all be taken from S: id 10, S's path, parent 5, new_type 2 and size 0.
  EXPECT_EQ(q[0].new_file_id, 10);
  EXPECT_EQ(q[0].new_file_path, s.file_path);
  EXPECT_EQ(q[0].new_parent_id, 5);
  EXPECT_EQ(static_cast<int>(q[0].new_type), 2);
  EXPECT_EQ(q[0].size, 0);
}

// ---- by path, without an id match ----

struct FolderByPathRow {
  const char* name;
  bool serverDeleted;
  // P has id -1 (see below), so it can only be matched by its path, never by S's id.
  bool localRecord;  // P exists at S's path
  Disk disk;
  const char* localTag;
  const char* serverAuthority;
  const char* localAuthority;
  Expect expect;
  // Checked at the end with findByPath on S's path.
  bool pStays;  // P is still in the local set afterwards
};

class FolderByPath : public ::testing::TestWithParam<FolderByPathRow> {};

TEST_P(FolderByPath, QueuesWhatTheRowSays) {
  const FolderByPathRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S is id 20 in the group area at g/n. It is deleted when its status is "2".
  const FileInfo s = ShareEnv::rec(env.group("g/n"), 20, 0, row.serverAuthority, "", "", row.serverDeleted ? "2" : "0");
  const FileInfo p = ShareEnv::rec(env.group("g/n"), -1, 0, row.localAuthority, "", row.localTag);
  // Without localRecord the local group set stays empty, so the by-path lookup finds nothing.
  if (row.localRecord) {
    FileInfoMap m;
    m[p.file_id].push_back(p);
    env.comp.localGroupRecords.load(m);
  }
  // The disk is arranged at S's path, which is also P's path.
  env.put(s.file_path, row.disk);
  // This overload takes a share kind instead of a local record and looks for the local counterpart
  // by S's path.
  EXPECT_EQ(env.comp.compFolderInfo(s, SHARE_KIND_GROUP), 0);
  const std::vector<SyncAction> q = env.queued();
  // B4 drops P first; every other action is on P's or S's path.
  if (!row.expect.empty() && row.expect.size() == 2) {
    ASSERT_EQ(q.size(), 2u) << describe(q);
    expectOutcome({q[0]}, {row.expect[0]}, p.file_path);
    expectOutcome({q[1]}, {row.expect[1]}, s.file_path);
  } else {
    // With no P, every action is on S's path. A create with conflict 0 is also expected on S's
    // path; anything else is expected on P's.
    const bool onServer = !row.localRecord || (!row.expect.empty() && std::string(row.expect[0].action) == "create" &&
                                               row.expect[0].conflict == 0);
    expectOutcome(q, row.expect, onServer ? s.file_path : p.file_path);
  }
  FileInfo left;
  // P must still be in the local set exactly when the row says pStays. Only deleted_on_server and
  // B4_no_delete_right keep it.
  EXPECT_EQ(env.comp.localGroupRecords.findByPath(left, s.file_path), row.pStays);
}

// A deleted S with a matching P queues nothing and keeps P. B3_no_download differs from B3 only in
// S's "preview" authority, and it queues nothing instead of a conflicting local create.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderByPath,
    ::testing::Values(
        FolderByPathRow{"deleted_on_server", true, true, Disk::Folder, "", kAll, kAll, none(), true},
        FolderByPathRow{"B1", false, false, Disk::Nothing, "", kAll, kAll, queue("create", "local", 2), false},
        FolderByPathRow{"B2", false, true, Disk::Folder, "", kAll, kAll, queue("rename", "localDB", 0), false},
        FolderByPathRow{"B3", false, true, Disk::File, "", kAll, kAll, queue("create", "local", 1, 1), false},
        FolderByPathRow{"B3_no_download", false, true, Disk::File, "", "preview", kAll, none(), false},
        FolderByPathRow{"B4", false, true, Disk::Nothing, "", kAll, kAll,
                        Expect{dropStep(), Step{"create", "local", 0, 0}}, false},
        FolderByPathRow{"B4_no_delete_right", false, true, Disk::Nothing, D, kAll, kReadOnly, drop(), true},
        FolderByPathRow{"B5", false, true, Disk::Nothing, D, kReadOnly, kAll, queue("delete", "server", 0), false}),
    [](const ::testing::TestParamInfo<FolderByPathRow>& info) { return std::string(info.param.name); });

}  // namespace
