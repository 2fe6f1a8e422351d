// The shares comparer's decisions on server file records: with the local
// record of the same id (rows 1-35), and by path without one (D1-D11).
#include <gtest/gtest.h>

#include "share_env.h"
#include "shared/shared_constants.h"

using namespace sharetest;

namespace {

// How the local file stands: its MD5 against the server's and against the
// last synchronised one. The file on disk always holds kContent.
enum class Content {
  Agree,        // synchronised, and the server still has it
  Match,        // changed here to what the server has
  Unchanged,    // the server changed it, not this side
  Changed,      // both sides changed it
  ChangedHere,  // only this side changed it
};

// S's hash for every content state except Agree, Match and ChangedHere.
const char* const kServerMd5 = "fedcba9876543210fedcba9876543210";

// The recorded hashes of S and of the local record for a content state.
void setContent(Content c, FileInfo& s, FileInfo& local) {
  // Worked cases, with m the content MD5: Changed keeps the defaults S=server, L old=other, L
  // new=m, so all three differ. ChangedHere sets S=other, so only L's new hash moved away from the
  // common old one. Unchanged sets L old=m and clears L new, so only S differs. Match sets S=m, so
  // the local change equals the server's. Agree sets all to m with no new hash.
  const std::string m = contentMd5();
  std::string sOld = kServerMd5, lOld = kOtherMd5, lNew = m;
  if (c == Content::Agree) sOld = lOld = m, lNew.clear();
  if (c == Content::Match) sOld = m;
  if (c == Content::Unchanged) lOld = m, lNew.clear();
  if (c == Content::ChangedHere) sOld = kOtherMd5;
  FileInfo::setHash(s.hash_old, sOld);
  FileInfo::setHash(local.hash_old, lOld);
  FileInfo::setHash(local.hash_new, lNew);
}

struct FileRow {
  const char* name;
  bool serverDeleted;
  bool samePath;
  Disk disk;  // at L's path
  Content content;
  const char* localTag;
  const char* serverAuthority;
  const char* localAuthority;
  Expect expect;
  // When true, the expected action is on S's path instead of L's.
  bool onServerPath;
};

class FileWithLocal : public ::testing::TestWithParam<FileRow> {};

TEST_P(FileWithLocal, QueuesWhatTheRowSays) {
  const FileRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S and L share id 30. serverDeleted picks status "2" instead of "0" for S.
  FileInfo s = ShareEnv::rec(env.user("proj/f.txt"), 30, 1, row.serverAuthority, "", "", row.serverDeleted ? "2" : "0");
  // With samePath, L's path differs from S's only in letter case. Those rows expect no rename, so
  // the comparer treats the two paths as the same.
  FileInfo l = ShareEnv::rec(row.samePath ? env.user("proj/F.TXT") : env.user("proj/g.txt"), 30, 1,
                             row.localAuthority, "", row.localTag);
  setContent(row.content, s, l);
  // The disk state is set at L's path, not S's.
  env.put(l.file_path, row.disk);
  // compFileInfo returns 0 in every row. The decision shows only in what it queues.
  EXPECT_EQ(env.comp.compFileInfo(s, l), 0);
  expectOutcome(env.queued(), row.expect, row.onServerPath ? s.file_path : l.file_path);
}

const char* const R = "rename";
const char* const D = "delete";
const char* const kPreview = "preview";
const char* const kUploadOnly = "preview|upload";
const char* const kCreateOnly = "preview|create";
const char* const kRenameOnly = "preview|rename";

// The name lambda turns each row's name into its gtest name, so names must be unique and made only
// of identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileWithLocal,
    ::testing::Values(
        FileRow{"row1", true, true, Disk::Nothing, Content::Agree, "", kAll, kAll, drop(), false},
        FileRow{"row2_C1", true, true, Disk::File, Content::Match, "", kAll, kAll, queue("delete", "local", 1), false},
        FileRow{"row3_C1", true, true, Disk::File, Content::Unchanged, "", kAll, kAll, queue("delete", "local", 1), false},
        FileRow{"row4_C2", true, true, Disk::File, Content::Changed, "", kAll, kPreview, queue("create", "server", 1), false},
        FileRow{"row5", true, true, Disk::File, Content::Changed, "", kReadOnly, kAll, none(), false},
        FileRow{"row6_C3", true, true, Disk::Folder, Content::Agree, "", kAll, kAll, queue("delete", "local", 1, 1), false},
        FileRow{"row7", true, true, Disk::Folder, Content::Agree, "", kPreview, kAll, none(), false},
        FileRow{"row8_C1", true, false, Disk::File, Content::Match, "", kAll, kAll, queue("delete", "local", 1), false},
        FileRow{"row9_C1", true, false, Disk::File, Content::Unchanged, "", kAll, kAll, queue("delete", "local", 1), false},
        FileRow{"row10_C2", true, false, Disk::File, Content::Changed, "", kPreview, kUploadOnly,
                queue("create", "server", 1), false},
        FileRow{"row11", true, false, Disk::File, Content::Changed, "", kAll, kReadOnly, drop(), false},
        FileRow{"row12_C3", true, false, Disk::Folder, Content::Agree, "", kAll, kPreview, queue("delete", "local", 1, 1), false},
        FileRow{"row13_C4", true, false, Disk::Folder, Content::Agree, "", kPreview, kUploadOnly,
                queue("create", "server", 0), false},
        FileRow{"row14", true, false, Disk::Folder, Content::Agree, "", kPreview, kReadOnly, drop(), false},
        FileRow{"row15_C5", false, true, Disk::Nothing, Content::Agree, "DELETE", kReadOnly, kAll,
                queue("delete", "server", 1), false},
        FileRow{"row16", false, true, Disk::Nothing, Content::Agree, D, kAll, kReadOnly, drop(), false},
        FileRow{"row17_C6", false, false, Disk::Nothing, Content::Agree, "", kReadOnly, kPreview,
                queue("create", "local", 1), true},
        FileRow{"row18", false, true, Disk::Nothing, Content::Agree, "", kPreview, kAll, drop(), false},
        FileRow{"row19_C7", false, true, Disk::File, Content::Match, "", kPreview, kPreview,
                queue("modify", "localDB", 1), false},
        FileRow{"row19_agreeing_record", false, true, Disk::File, Content::Agree, "", kAll, kAll, none(), false},
        FileRow{"row20_C8", false, true, Disk::File, Content::Unchanged, "", kReadOnly, kPreview,
                queue("modify", "local", 1), true},
        FileRow{"row21_C9_conflict", false, true, Disk::File, Content::Changed, "", kAll, kPreview,
                queue("modify", "server", 1, 1), false},
        FileRow{"row21_C9", false, true, Disk::File, Content::ChangedHere, "", kAll, kPreview,
                queue("modify", "server", 1), false},
        FileRow{"row22_unchanged", false, true, Disk::File, Content::Unchanged, "", kPreview, kAll, none(), false},
        // Changed here without the right to upload: kept here until the
        // server's copy changes too, then kept beside the server's version.
        FileRow{"row22_changed_here", false, true, Disk::File, Content::ChangedHere, "", kReadOnly, kAll, none(), false},
        FileRow{"row22_changed_both", false, true, Disk::File, Content::Changed, "", kReadOnly, kAll,
                queue("modify", "local", 1, 1), false},
        FileRow{"row22_changed_unreadable", false, true, Disk::File, Content::Changed, "", kPreview, kAll, none(), false},
        FileRow{"row23_C10", false, true, Disk::Folder, Content::Agree, "", kReadOnly, kPreview,
                queue("modify", "local", 1, 1), false},
        FileRow{"row24_C11", false, true, Disk::Folder, Content::Agree, "", kPreview, kCreateOnly,
                queue("create", "server", 1, 1), false},
        FileRow{"row25", false, true, Disk::Folder, Content::Agree, "", kPreview, kUploadOnly, none(), false},
        FileRow{"row26_C12", false, false, Disk::File, Content::Match, R, kPreview, kRenameOnly,
                queue("rename", "server", 1), false},
        // Renamed on the server: the file follows its new name.
        FileRow{"row27_C13", false, false, Disk::File, Content::Match, "", kPreview, kRenameOnly,
                queue("rename", "local", 1), false},
        FileRow{"row28_C14", false, false, Disk::File, Content::Match, R, kAll, kReadOnly,
                queue("rename", "local", 1), false},
        FileRow{"row29_C14", false, false, Disk::File, Content::Unchanged, "", kPreview, kRenameOnly,
                queue("rename", "local", 1), false},
        FileRow{"row30_C15_conflict", false, false, Disk::File, Content::Changed, R, kPreview, kRenameOnly,
                queue("rename", "server", 1, 1), false},
        FileRow{"row30_C15", false, false, Disk::File, Content::ChangedHere, R, kPreview, kRenameOnly,
                queue("rename", "server", 1), false},
        FileRow{"row31", false, false, Disk::File, Content::Changed, "", kAll, kRenameOnly, drop(), false},
        FileRow{"row32", false, false, Disk::File, Content::Unchanged, R, kAll, kReadOnly, none(), false},
        FileRow{"row33_C16", false, false, Disk::Folder, Content::Agree, "", kReadOnly, kPreview,
                queue("create", "local", 0, 1), false},
        FileRow{"row34_C17", false, false, Disk::Folder, Content::Agree, "", kPreview, kCreateOnly,
                queue("create", "server", 0, 1), false},
        FileRow{"row35", false, false, Disk::Folder, Content::Agree, "", kPreview, kRenameOnly, none(), false}),
    [](const ::testing::TestParamInfo<FileRow>& info) { return std::string(info.param.name); });

// C15 carries the local MD5 and the server's size; C1 the local MD5.
TEST(FileWithLocal, C15_CarriesLocalContentAndServerSize) {
  // S's size of 999 differs from kContent's 14 bytes, so the size check below shows the size is
  // taken from S.
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  FileInfo s = ShareEnv::rec(env.user("proj/f.txt"), 30, 1, kAll);
  s.size = 999;
  FileInfo l = ShareEnv::rec(env.user("proj/g.txt"), 30, 1, kAll, "", R);
  setContent(Content::ChangedHere, s, l);
  // No recorded hash at all: the MD5 comes from the disk.
  FileInfo::setHash(l.hash_old, "");
  FileInfo::setHash(l.hash_new, "");
  env.put(l.file_path, Disk::File);
  ASSERT_EQ(env.comp.compFileInfo(s, l), 0);
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), 1u) << describe(q);
  EXPECT_EQ(q[0].hash, contentMd5());
  EXPECT_EQ(q[0].size, 999);
  // The rename targets S's path.
  EXPECT_EQ(q[0].new_file_path, s.file_path);
}

// ---- by path, without an id match ----

struct FileByPathRow {
  const char* name;
  bool serverDeleted;
  // When false, the comparer has no local record at the path at all.
  bool localRecord;
  // Rows D2 and D6 use -1, a local record whose id is not S's id 40.
  int64_t localId;
  Disk disk;
  Content content;
  const char* localTag;
  const char* serverAuthority;
  const char* localAuthority;
  Expect expect;
  // Whether a record is still found at S's path in localUserRecords after the decision.
  bool pStays;
};

class FileByPath : public ::testing::TestWithParam<FileByPathRow> {};

TEST_P(FileByPath, QueuesWhatTheRowSays) {
  const FileByPathRow& row = GetParam();
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  // S and P share the path proj/n.txt, but S has id 40 and P has row.localId, so any match can
  // only be by path.
  FileInfo s = ShareEnv::rec(env.user("proj/n.txt"), 40, 1, row.serverAuthority, "", "", row.serverDeleted ? "2" : "0");
  FileInfo p = ShareEnv::rec(env.user("proj/n.txt"), row.localId, 1, row.localAuthority, "", row.localTag);
  setContent(row.content, s, p);
  if (row.localRecord) {
    FileInfoMap m;
    // localUserRecords is loaded from a map keyed by file id, with one record per key here.
    m[p.file_id].push_back(p);
    env.comp.localUserRecords.load(m);
  }
  env.put(s.file_path, row.disk);
  // This overload gets the share kind instead of a local record, so it must look up the local side
  // by path itself.
  EXPECT_EQ(env.comp.compFileInfo(s, SHARE_KIND_USER), 0);
  expectOutcome(env.queued(), row.expect, s.file_path);
  FileInfo left;
  // In the listed rows, only deleted_on_server leaves P in localUserRecords. Every other row
  // consumes it.
  EXPECT_EQ(env.comp.localUserRecords.findByPath(left, s.file_path), row.pStays);
}

// Single steps with type 1 and no conflict, for expectations with several steps. Their order in an
// Expect must match the queue order.
const Step kDeleteOnServer{"delete", "server", 1, 0};
const Step kFetch{"create", "local", 1, 0};

INSTANTIATE_TEST_SUITE_P(
    Rows, FileByPath,
    ::testing::Values(
        FileByPathRow{"deleted_on_server", true, true, 7, Disk::File, Content::Changed, "", kAll, kAll, none(), true},
        FileByPathRow{"D1", false, false, 7, Disk::Nothing, Content::Agree, "", kReadOnly, kAll,
                      queue("create", "local", 1), false},
        FileByPathRow{"D1_no_download", false, false, 7, Disk::Nothing, Content::Agree, "", kPreview, kAll, none(),
                      false},
        FileByPathRow{"D2", false, true, -1, Disk::File, Content::Match, "", kAll, kAll, queue("modify", "localDB", 1),
                      false},
        FileByPathRow{"D3", false, true, 7, Disk::File, Content::Unchanged, "", kReadOnly, kAll,
                      queue("modify", "local", 1), false},
        FileByPathRow{"D4", false, true, 7, Disk::File, Content::Unchanged, "modify", kPreview, kAll,
                      queue("modify", "localDB", 1), false},
        FileByPathRow{"D4_agreeing_record", false, true, 7, Disk::File, Content::Unchanged, "", kPreview, kAll, none(),
                      false},
        FileByPathRow{"D5_conflict", false, true, 7, Disk::File, Content::Changed, "", kReadOnly, kUploadOnly,
                      queue("rename", "server", 1, 1), false},
        FileByPathRow{"D5", false, true, 7, Disk::File, Content::ChangedHere, "", kReadOnly, kUploadOnly,
                      queue("rename", "server", 1), false},
        FileByPathRow{"D6_conflict", false, true, -1, Disk::File, Content::Changed, "", kReadOnly, kUploadOnly,
                      queue("modify", "server", 1, 1), false},
        FileByPathRow{"D6", false, true, -1, Disk::File, Content::ChangedHere, "", kReadOnly, kUploadOnly,
                      queue("modify", "server", 1), false},
        FileByPathRow{"changed_without_upload", false, true, 7, Disk::File, Content::Changed, "", kAll, kReadOnly,
                      none(), false},
        FileByPathRow{"D7", false, true, 7, Disk::Folder, Content::Agree, "", kReadOnly, kPreview,
                      queue("create", "local", 0, 1), false},
        FileByPathRow{"D8", false, true, 7, Disk::Folder, Content::Agree, "", kPreview, kCreateOnly,
                      queue("rename", "server", 0, 1), false},
        FileByPathRow{"folder_without_rights", false, true, 7, Disk::Folder, Content::Agree, "", kPreview, kUploadOnly,
                      none(), false},
        FileByPathRow{"D9", false, true, 7, Disk::Nothing, Content::Agree, "", kReadOnly, kAll,
                      Expect{dropStep(), kFetch}, false},
        FileByPathRow{"D9_no_download", false, true, 7, Disk::Nothing, Content::Agree, "", kPreview, kAll, drop(),
                      false},
        FileByPathRow{"D10", false, true, 7, Disk::Nothing, Content::Agree, D, kPreview, kAll, Expect{kDeleteOnServer},
                      false},
        FileByPathRow{"D10_with_D11", false, true, 7, Disk::Nothing, Content::Agree, D, kReadOnly, kAll,
                      Expect{kDeleteOnServer, dropStep(), kFetch}, false},
        FileByPathRow{"D11", false, true, 7, Disk::Nothing, Content::Agree, D, kReadOnly, kReadOnly,
                      Expect{dropStep(), kFetch}, false},
        FileByPathRow{"delete_tag_without_rights", false, true, 7, Disk::Nothing, Content::Agree, D, kPreview,
                      kReadOnly, none(), false}),
    [](const ::testing::TestParamInfo<FileByPathRow>& info) { return std::string(info.param.name); });

// D2 makes a record the server never knew the server's own.
TEST(FileByPath, D2_TakesTheServersIdAndParent) {
  // P has id -1 and parent -1. The queued action must carry S's id 40 and parent 9, along with the
  // MD5 of the file on disk.
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  FileInfo s = ShareEnv::rec(env.user("proj/n.txt"), 40, 1, kAll);
  s.parent_id = 9;
  FileInfo p = ShareEnv::rec(env.user("proj/n.txt"), -1, 1, kAll);
  p.parent_id = -1;
  setContent(Content::Match, s, p);
  FileInfoMap m;
  m[p.file_id].push_back(p);
  env.comp.localUserRecords.load(m);
  env.put(s.file_path, Disk::File);
  ASSERT_EQ(env.comp.compFileInfo(s, SHARE_KIND_USER), 0);
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), 1u) << describe(q);
  EXPECT_EQ(q[0].file_id, 40);
  EXPECT_EQ(q[0].parent_id, 9);
  EXPECT_EQ(q[0].hash, contentMd5());
}

}  // namespace
