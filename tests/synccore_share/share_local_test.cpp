// The shares comparer's decisions on one local record that no server record
// of the pass settled: compLocalFolder and compLocalFile, rows 1-14 each.
#include <gtest/gtest.h>

#include "share_env.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"
#include "synccore/engine_globals.h"

using namespace sharetest;

namespace {

// Where the parent folder record "g" (id 3) is loaded: nowhere, in the local set, or in the server
// set.
enum class Parent { None, Local, Server };

struct LocalRow {
  const char* name;
  // The rows use -1 for a new record and 5 for a known one.
  int64_t id;
  bool deep;  // below a folder of the share (depth 4), else directly in the share root
  // Folder rows use "DELETE" and file rows use D, which is "delete".
  const char* tag;
  const char* authority;
  Disk disk;
  bool vanishes;  // the file is gone by the third look
  Parent parent;
  const char* parentAuthority;
  // When set, the server set holds a record with the same id and path, with full rights.
  bool serverHasIt;
  Expect expect;
};

// Runs one row for a folder (type 0) or file (type 1) record of the kind.
void runRow(const LocalRow& row, int type, ShareKind kind) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // Builds paths in the group or user area to match the kind being tested.
  auto at = [&](const std::string& rel) { return kind == SHARE_KIND_GROUP ? env.group(rel) : env.user(rel); };
  // A deep record sits at g/x, directly below the parent record "g", so the parent's privileges
  // can gate it.
  const FileInfo r = ShareEnv::rec(at(row.deep ? "g/x" : "x"), row.id, type, row.authority, contentMd5(), row.tag);
  FileInfoSet& local = kind == SHARE_KIND_GROUP ? env.comp.localGroupRecords : env.comp.localUserRecords;
  FileInfoSet& server = kind == SHARE_KIND_GROUP ? env.comp.serverGroupRecords : env.comp.serverUserRecords;
  FileInfoMap localMap, serverMap;
  localMap[r.file_id].push_back(r);
  if (row.parent != Parent::None) {
    // The parent is a folder (type 0) with id 3 and the row's parent authority.
    const FileInfo p = ShareEnv::rec(at("g"), 3, 0, row.parentAuthority);
    (row.parent == Parent::Local ? localMap : serverMap)[p.file_id].push_back(p);
  }
  if (row.serverHasIt) serverMap[r.file_id].push_back(ShareEnv::rec(r.file_path, r.file_id, type, kAll));
  local.load(localMap);
  server.load(serverMap);
  env.put(r.file_path, row.disk);
  int looks = 0;
  // The hook runs before each renewed look at the path. On the second call a vanishing row deletes
  // the path, so the third look finds nothing.
  env.comp.beforeReprobe = [&](const std::string& path) {
    if (++looks == 2 && row.vanishes) orvatest::removeTree(path);
  };
  // LocalFolder rows run compLocalFolder for type 0, and LocalFile rows run compLocalFile for type
  // 1. Either must return 0.
  EXPECT_EQ(type == 0 ? env.comp.compLocalFolder(r, kind) : env.comp.compLocalFile(r, kind), 0);
  expectOutcome(env.queued(), row.expect, r.file_path);
}

const char* const D = "delete";
const char* const kCreateOnly = "preview|create";
const char* const kUploadOnly = "preview|upload";
// Expected after the drop when a new folder record is found as a file on disk and upload is
// allowed.
const Step kCreateFileOnServer{"create", "server", 1, 0};

class LocalFolder : public ::testing::TestWithParam<LocalRow> {};
// Folder rows are run as group records.
TEST_P(LocalFolder, QueuesWhatTheRowSays) { runRow(GetParam(), 0, SHARE_KIND_GROUP); }

// row7_create and row7_upload both let a new folder be created on the server. For a file on disk
// in place of the folder, only upload (row12) gives a server create; create-only (row13) gives two
// drops.
INSTANTIATE_TEST_SUITE_P(
    Rows, LocalFolder,
    ::testing::Values(
        LocalRow{"row1", 5, true, "DELETE", kAll, Disk::Nothing, false, Parent::None, "", false,
                 queue("delete", "server", 0)},
        LocalRow{"row2", 5, true, D, kReadOnly, Disk::Nothing, false, Parent::None, "", false, drop()},
        LocalRow{"row3", 5, true, "", kAll, Disk::Nothing, false, Parent::None, "", false,
                 queue("delete", "localDB", 2)},
        LocalRow{"row4", 5, true, "", kAll, Disk::Folder, false, Parent::None, "", true, drop()},
        LocalRow{"row6", -1, false, "", kAll, Disk::Folder, false, Parent::None, "", false, drop()},
        LocalRow{"row7_create", -1, true, "", kAll, Disk::Folder, false, Parent::Local, kCreateOnly, false,
                 queue("create", "server", 2)},
        LocalRow{"row7_upload", -1, true, "", kAll, Disk::Folder, false, Parent::Local, kUploadOnly, false,
                 queue("create", "server", 2)},
        LocalRow{"row8", -1, true, "", kAll, Disk::Folder, false, Parent::Local, kReadOnly, false, drop()},
        // A parent the server-side steps settled still gates by the server's privileges.
        LocalRow{"row8_parent_settled_by_server", -1, true, "", kAll, Disk::Folder, false, Parent::Server, kReadOnly,
                 false, drop()},
        LocalRow{"row9", -1, true, "", kAll, Disk::Folder, false, Parent::None, "", false,
                 queue("create", "server", 2)},
        LocalRow{"row10", 5, true, "", kAll, Disk::File, true, Parent::None, "", false, drop()},
        LocalRow{"row11", -1, false, "", kAll, Disk::File, false, Parent::None, "", false, drop()},
        LocalRow{"row12", -1, true, "", kAll, Disk::File, false, Parent::Local, kUploadOnly, false,
                 Expect{dropStep(), kCreateFileOnServer}},
        LocalRow{"row13", -1, true, "", kAll, Disk::File, false, Parent::Local, kCreateOnly, false,
                 Expect{dropStep(), dropStep()}},
        LocalRow{"row14", -1, true, "", kAll, Disk::File, false, Parent::None, "", false,
                 Expect{dropStep(), kCreateFileOnServer}}),
    [](const ::testing::TestParamInfo<LocalRow>& info) { return std::string(info.param.name); });

class LocalFile : public ::testing::TestWithParam<LocalRow> {};
// File rows are run as user records.
TEST_P(LocalFile, QueuesWhatTheRowSays) { runRow(GetParam(), 1, SHARE_KIND_USER); }

// row12 and row13 show that a new file needs upload, not create, to be created on the server.
INSTANTIATE_TEST_SUITE_P(
    Rows, LocalFile,
    ::testing::Values(
        LocalRow{"row1", 5, true, D, kAll, Disk::Nothing, false, Parent::None, "", false, queue("delete", "server", 1)},
        LocalRow{"row2", 5, true, D, kReadOnly, Disk::Nothing, false, Parent::None, "", false,
                 queue("delete", "localDB", 1)},
        LocalRow{"row3", -1, false, "", kAll, Disk::Folder, false, Parent::None, "", false, drop()},
        LocalRow{"row4", -1, true, "", kAll, Disk::Folder, false, Parent::Local, kUploadOnly, false,
                 queue("create", "server", 2)},
        LocalRow{"row5", 5, true, "", kAll, Disk::Folder, false, Parent::Local, kReadOnly, false, drop()},
        LocalRow{"row6", 5, true, "", kAll, Disk::Folder, false, Parent::None, "", false, queue("create", "server", 2)},
        LocalRow{"row7", 5, true, "", kAll, Disk::File, true, Parent::None, "", false, drop()},
        LocalRow{"row8", 5, true, "", kAll, Disk::File, false, Parent::None, "", true, none()},
        LocalRow{"row10", 5, true, "", kAll, Disk::File, false, Parent::None, "", false, queue("delete", "local", 1)},
        LocalRow{"row11", -1, false, "", kAll, Disk::File, false, Parent::None, "", false, drop()},
        LocalRow{"row12", -1, true, "", kAll, Disk::File, false, Parent::Local, kUploadOnly, false,
                 queue("create", "server", 1)},
        LocalRow{"row13", -1, true, "", kAll, Disk::File, false, Parent::Local, kCreateOnly, false, drop()},
        LocalRow{"row14", -1, true, "", kAll, Disk::File, false, Parent::None, "", false,
                 queue("create", "server", 1)}),
    [](const ::testing::TestParamInfo<LocalRow>& info) { return std::string(info.param.name); });

// Row 9: a known file whose content changed since it was synchronised is
// only dropped; it stays on disk.
TEST(LocalFile, row9_ChangedFileIsOnlyDropped) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // The record's md5 is kOtherMd5, not the contentMd5() of the file put on disk.
  const FileInfo r = ShareEnv::rec(env.user("g/x"), 5, 1, kAll, kOtherMd5);
  env.put(r.file_path, Disk::File);
  EXPECT_EQ(env.comp.compLocalFile(r, SHARE_KIND_USER), 0);
  expectOutcome(env.queued(), drop(), r.file_path);
  // Dropping only removes the record; the changed file must still exist.
  EXPECT_TRUE(orvatest::exists(r.file_path));
}

// Stopping: 7704 before anything is looked at or queued.
TEST(LocalRecord, StopFlagComesFirst) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // The record is tagged D, so any decision that ran would queue something.
  const FileInfo r = ShareEnv::rec(env.user("g/x"), 5, 1, kAll, "", D);
  syncStopFlag = true;
  EXPECT_EQ(env.comp.compLocalFile(r, SHARE_KIND_USER), 7704);
  EXPECT_EQ(env.comp.compLocalFolder(r, SHARE_KIND_GROUP), 7704);
  // All four entry points must return 7704 while the flag is set.
  EXPECT_EQ(env.comp.compFolderInfo(r, r), 7704);
  EXPECT_EQ(env.comp.compFileInfo(r, SHARE_KIND_USER), 7704);
  syncStopFlag = false;
  // The empty queue shows that no entry point queued anything before checking the flag.
  EXPECT_TRUE(env.queued().empty());
}

}  // namespace
