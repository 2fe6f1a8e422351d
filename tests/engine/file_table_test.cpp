// The engine's writers, readers and deleters of the file and event tables,
// on the real local store.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

using enginetest::EngineEnv;

namespace {

// Exercises the engine's file-table and event-table routines against a real local store. Each test
// builds a fresh EngineEnv, seeds rows through its helpers, calls a FileSyncUtil routine, and then
// reads the stored rows back as JSON whose values are all strings. A case table runs five
// whole-row writers through one dispatch function. The remaining tests cover re-keying, readers,
// parent-id lookups, narrow updates, folder-wide routines on SQL-sensitive names, deletes that
// ignore the stored SHARED value, behaviour once the global store pointer is cleared, and event
// upserts. Every test checks env.ready() before touching the store, except the one that clears the
// pointer.
enum class Writer { ByPath, ForPath, ByOldPath, ById, AsHeld };

// One row of the writer table: the writer to run, whether a row is seeded first and under which
// name, and the expected row count and SHARED of a.txt afterwards. A null shared means only the
// count is checked.
struct WriterCase {
  const char* name;
  Writer writer;
  bool seeded;          // a row to find exists before the write
  const char* seedName; // its name below 我的文件 (id 42)
  int rows;             // rows afterwards
  const char* shared;   // SHARED of the row at a.txt afterwards; null: no such row
};

// Dispatches to the writer chosen by w. Only ForPath and ByOldPath receive key, and ById always
// looks up id 42, the id every record in the writer table uses. The trailing -1 is reached only
// for a value outside the enum, and it fails the caller's expectation of 0.
int write(Writer w, FileInfo& info, const std::string& key, ErrorInfo& error) {
  switch (w) {
    case Writer::ByPath: return FileSyncUtil::updateFileTableByPath(error, info);
    case Writer::ForPath: return FileSyncUtil::updateFileTableForPath(error, key, info);
    case Writer::ByOldPath: return FileSyncUtil::updateFileTableByOldPath(error, key, info);
    case Writer::ById: return FileSyncUtil::updateFileTableById(42, error, info);
    case Writer::AsHeld: return FileSyncUtil::updateFileTable(info, error);
  }
  return -1;
}

// Each case writes a.txt with id 42, size 7, tag modify and changed 1, then checks the table.
// ByPath finds the seed only at a.txt, while ForPath, ByOldPath and ById find it at old.txt by key
// or id and move it to a.txt. When nothing is found, ByOldPath and ById still return 0 but add no
// row, while the others add one. AsHeld stores SHARED 255, where the path writers store 0 for a
// file below env.myFiles().
TEST(FileTable, WholeRowWritersRewriteTheFoundRowOrAddOne) {
  const WriterCase cases[] = {
      {"by path, found", Writer::ByPath, true, "a.txt", 1, "0"},
      {"by path, none", Writer::ByPath, false, "", 1, "0"},
      {"for path, found", Writer::ForPath, true, "old.txt", 1, "0"},
      {"for path, none", Writer::ForPath, false, "", 1, "0"},
      {"by old path, found", Writer::ByOldPath, true, "old.txt", 1, "0"},
      {"by old path, none", Writer::ByOldPath, false, "", 0, nullptr},
      {"by id, found", Writer::ById, true, "old.txt", 1, "0"},
      {"by id, none", Writer::ById, false, "", 0, nullptr},
      {"as held, found", Writer::AsHeld, true, "old.txt", 1, "255"},
      {"as held, none", Writer::AsHeld, false, "", 1, "255"},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh EngineEnv per case keeps one case's seed out of the next.
    EngineEnv env;
    ASSERT_TRUE(env.ready());
    const std::string target = env.myFiles() + "/a.txt";
    const std::string key = env.myFiles() + "/old.txt";
    if (c.seeded) {
      // The seed has a different hash and size 1, so the checks below can tell a rewritten row
      // from an untouched one.
      FileInfo seed = EngineEnv::record(env.myFiles() + "/" + c.seedName, 42, 1, "11111111111111111111111111111111");
      seed.size = 1;
      env.addFile(seed);
    }
    FileInfo info = EngineEnv::record(target, 42, 1, "0123456789abcdef0123456789abcdef");
    info.size = 7;
    info.tag = "modify";
    info.changed = 1;
    ErrorInfo error;
    // error.msg is streamed only on failure, to show why a writer refused.
    EXPECT_EQ(write(c.writer, info, key, error), 0) << error.msg;

    const Json::Value rows = env.rows("ov_cm_file");
    ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
    // Cases that leave no row at a.txt stop after the count check.
    if (c.shared == nullptr) continue;
    const Json::Value row = env.fileRow(target);
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(row["shared"].asString(), c.shared);
    EXPECT_EQ(row["file_id"].asString(), "42");
    EXPECT_EQ(row["size"].asString(), "7");
    EXPECT_EQ(row["tag"].asString(), "modify");
    EXPECT_EQ(row["changed"].asString(), "1");
    EXPECT_EQ(row["hash_old"].asString(), "0123456789abcdef0123456789abcdef");
  }
}

// A top-folder row rewritten by path stores SHARED -1. A path in the shares area stores 1, and
// that value is also written back into the FileInfo passed in.
TEST(FileTable, PathWritersStoreTheAreaOfThePathOutsideTheAreasToo) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  // The top folder itself lies in no area: its row keeps -1 once rewritten.
  env.addFile(EngineEnv::record(env.myFiles(), 3, 0));
  FileInfo top = EngineEnv::record(env.myFiles(), 3, 0);
  ErrorInfo error;
  ASSERT_EQ(FileSyncUtil::updateFileTableByPath(error, top), 0);
  EXPECT_EQ(env.fileRow(env.myFiles())["shared"].asString(), "-1");

  FileInfo share = EngineEnv::record(env.shares() + "/bob/docs", 8, 0);
  ASSERT_EQ(FileSyncUtil::updateFileTableByPath(error, share), 0);
  // The writer sets shared on the caller's record, not only in the stored row.
  EXPECT_EQ(share.shared, 1);
  EXPECT_EQ(env.fileRow(env.shares() + "/bob/docs")["shared"].asString(), "1");
}

// updateFileTableRecord first looks up the path, then the id, and refuses with 7416 when neither
// is found. updateFileTableRecordByPath moves a row from an old path to a new one only when the
// given type also matches.
TEST(FileTable, ReKeyingByPathOrIdAndRefusalWhenNeitherIsKnown) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string a = env.myFiles() + "/a", b = env.myFiles() + "/b";
  FileInfo row = EngineEnv::record(a, 5, 0);
  row.tag = "create";
  row.changed = 1;
  env.addFile(row);
  ErrorInfo error;

  // Known path: the row takes the new id, its flags cleared.
  ASSERT_EQ(FileSyncUtil::updateFileTableRecord(50, a, 0, error), 0);
  EXPECT_EQ(env.fileRow(a)["file_id"].asString(), "50");
  EXPECT_EQ(env.fileRow(a)["tag"].asString(), "");
  EXPECT_EQ(env.fileRow(a)["changed"].asString(), "0");
  // Unknown path, known id: the row moves to the path.
  ASSERT_EQ(FileSyncUtil::updateFileTableRecord(50, b, 0, error), 0);
  // The row at a is moved rather than copied, so the id keeps a single row.
  EXPECT_TRUE(env.fileRow(a).isNull());
  EXPECT_EQ(env.fileRow(b)["file_id"].asString(), "50");
  EXPECT_EQ(env.fileRow(b)["shared"].asString(), "0");
  // Neither known: 7416 and the error left as it was.
  error = ErrorInfo{1, "before"};
  EXPECT_EQ(FileSyncUtil::updateFileTableRecord(77, env.myFiles() + "/c", 0, error), 7416);
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.msg, "before");

  // By old path: the type must match too.
  EXPECT_EQ(FileSyncUtil::updateFileTableRecordByPath(b, a, 1, error), 7416);
  ASSERT_EQ(FileSyncUtil::updateFileTableRecordByPath(b, a, 0, error), 0);
  EXPECT_EQ(env.fileRow(a)["file_id"].asString(), "50");
  // After the move back to a, exactly one row remains in the table.
  EXPECT_EQ(env.rows("ov_cm_file").size(), 1u);
}

// getFileRowById fills out from a stored row. A failed getFileRowByPath still resets out, so
// file_id reads -1 instead of the 77 from the previous read.
TEST(FileTable, ReadersAndTheParentIdOfAPath) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addFile(EngineEnv::record(env.myFiles() + "/sub", 77, 0));
  FileInfo out;
  ASSERT_TRUE(FileSyncUtil::getFileRowById(77, out));
  EXPECT_EQ(out.file_path, env.myFiles() + "/sub");
  EXPECT_FALSE(FileSyncUtil::getFileRowByPath(env.myFiles() + "/none", out));
  EXPECT_EQ(out.file_id, -1);

  // A path directly under the my-files top gives 0, one under a folder row gives that row's id
  // (77), and one whose parent folder has no row, or that lies in no area, gives -1. A share's
  // top-level entry also gives 0.
  EXPECT_EQ(FileSyncUtil::getParentIdForPath(env.myFiles() + "/x.txt"), 0);
  EXPECT_EQ(FileSyncUtil::getParentIdForPath(env.myFiles() + "/sub/x.txt"), 77);
  EXPECT_EQ(FileSyncUtil::getParentIdForPath(env.myFiles() + "/other/x.txt"), -1);
  EXPECT_EQ(FileSyncUtil::getParentIdForPath(env.shares() + "/bob/docs"), 0);
  EXPECT_EQ(FileSyncUtil::getParentIdForPath("/elsewhere/x"), -1);
}

// The narrow writers change only a few columns: synced-marking clears changed and hash_new, and
// the authority writer sets privileges by id after rejecting ids below 1.
TEST(FileTable, NarrowWritersAndTheSyncedValues) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string p = env.myFiles() + "/f";
  FileInfo row = EngineEnv::record(p, 9, 1);
  row.changed = 1;
  row.tag = "modify";
  FileInfo::setHash(row.hash_new, "22222222222222222222222222222222");
  env.addFile(row);
  ErrorInfo error;
  // The trailing slash on p is accepted, and the row stored without it is the one marked synced.
  ASSERT_EQ(FileSyncUtil::setRowSyncedByPath(error, p + "/"), 0);
  EXPECT_EQ(env.fileRow(p)["changed"].asString(), "0");
  EXPECT_EQ(env.fileRow(p)["hash_new"].asString(), "");

  // An id of 0 is refused with 7801 and a message naming the id check.
  EXPECT_EQ(FileSyncUtil::updateShareFileInfoAuthority("download", 0, error), 7801);
  EXPECT_EQ(error.msg, "failed to updateShareFileInfoAuthority, file_id < 1");
  ASSERT_EQ(FileSyncUtil::updateShareFileInfoAuthority("download|upload", 9, error), 0);
  EXPECT_EQ(env.fileRow(p)["authority"].asString(), "download|upload");

  // setSyncedValues overwrites the existing key spelled Changed with 0 instead of adding a second
  // key. It adds TAG and HASH_NEW as empty values and keeps other keys such as size.
  StringMap values = {{"Changed", "1"}, {"size", "5"}};
  FileSyncUtil::setSyncedValues(values);
  const StringMap expected = {{"Changed", "0"}, {"size", "5"}, {"TAG", ""}, {"HASH_NEW", ""}};
  EXPECT_EQ(values, expected);
}

// Folder names whose characters mean something to SQL text or LIKE, each
// with a sibling that only a wrongly escaped pattern would reach.
struct FolderPair {
  // Folder whose subtree the routines act on.
  const char* folder;
  // Neighbour that a wrongly built pattern on the folder would also reach. For example, an
  // unescaped my_dir/% also matches myXdir/x, and a prefix match without the slash also takes
  // my_dir2.
  const char* sibling;
};
const FolderPair kFolders[] = {
    {"my_dir", "myXdir"}, {"100%", "100x"}, {"it's", "its"}, {"a!b", "ab"}, {"my_dir", "my_dir2"},
};

// Adds a folder row with the given id and two file rows below it with id+1 and id+2. The second
// file name holds a quote, %, _ and !, so the subtree itself contains the awkward characters too.
void addSubtree(EngineEnv& env, const std::string& folder, int64_t id) {
  env.addFile(EngineEnv::record(folder, id, 0));
  env.addFile(EngineEnv::record(folder + "/x", id + 1, 1));
  env.addFile(EngineEnv::record(folder + "/it's 100%_!", id + 2, 1));
}

TEST(FileTable, FolderWideRoutinesTouchOnlyTheSubtree) {
  for (const FolderPair& pair : kFolders) {
    SCOPED_TRACE(pair.folder);
    EngineEnv env;
    ASSERT_TRUE(env.ready());
    const std::string folder = env.myFiles() + "/" + pair.folder;
    const std::string sibling = env.myFiles() + "/" + pair.sibling;
    // The folder gets ids 10 to 12 and the sibling 20 to 22; the id checks below rely on these
    // values.
    addSubtree(env, folder, 10);
    addSubtree(env, sibling, 20);
    ErrorInfo error;

    // Tagging leaves the folder's own row and the sibling alone.
    ASSERT_TRUE(FileSyncUtil::tagSubtreeDeletedInDb(folder + "/"));
    EXPECT_EQ(env.fileRow(folder)["tag"].asString(), "");
    EXPECT_EQ(env.fileRow(folder + "/x")["tag"].asString(), "delete");
    EXPECT_EQ(env.fileRow(folder + "/x")["changed"].asString(), "1");
    EXPECT_EQ(env.fileRow(folder + "/it's 100%_!")["tag"].asString(), "delete");
    EXPECT_EQ(env.fileRow(sibling + "/x")["tag"].asString(), "");

    // The move: the folder's row takes exactly the new path.
    const std::string moved = env.myFiles() + "/new " + pair.folder;
    // renameFolderInFileTable requires the new folder to exist on disk, so a file is written there
    // first; RenameWantsTheMovedFolderInPlace shows the refusal when it does not.
    orvatest::writeFile(moved + "/x", "");
    // Every row of the subtree moves to the new path and keeps its id, while the sibling rows stay
    // put.
    ASSERT_EQ(FileSyncUtil::renameFolderInFileTable(moved, folder, error), 0) << error.msg;
    EXPECT_EQ(env.fileRow(moved)["file_id"].asString(), "10");
    EXPECT_EQ(env.fileRow(moved + "/x")["file_id"].asString(), "11");
    EXPECT_EQ(env.fileRow(moved + "/it's 100%_!")["file_id"].asString(), "12");
    EXPECT_TRUE(env.fileRow(folder).isNull());
    EXPECT_EQ(env.fileRow(sibling + "/x")["file_id"].asString(), "21");

    // Deleting the subtree keeps the sibling's three rows.
    ASSERT_TRUE(FileSyncUtil::deleteFileRowsLike(moved, error));
    const Json::Value rest = env.rows("ov_cm_file");
    ASSERT_EQ(rest.size(), 3u);
    for (const Json::Value& row : rest) {
      EXPECT_EQ(row["file_path"].asString().compare(0, sibling.size(), sibling), 0) << row["file_path"];
    }
  }
}

// When the new path is absent on disk, the rename returns 7707 with its message and leaves the
// rows at the old path untouched.
TEST(FileTable, RenameWantsTheMovedFolderInPlace) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  addSubtree(env, env.myFiles() + "/d", 10);
  ErrorInfo error;
  EXPECT_EQ(FileSyncUtil::renameFolderInFileTable(env.myFiles() + "/e", env.myFiles() + "/d", error), 7707);
  EXPECT_EQ(error.msg, "目标目录不存在");
  EXPECT_EQ(env.fileRow(env.myFiles() + "/d")["file_id"].asString(), "10");
}

// deleteFileRowsUnderPath drops rows below a whose items are missing on disk and keeps kept, which
// is written to disk first. Only true children of a are examined, and path matching ignores letter
// case.
TEST(FileTable, RowsOfMissingItemsGoAndExistingOnesStay) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string a = env.myFiles() + "/a";
  orvatest::writeFile(a + "/kept", "x");
  env.addFile(EngineEnv::record(a, 1, 0));
  env.addFile(EngineEnv::record(a + "/kept", 2, 1));
  env.addFile(EngineEnv::record(a + "/gone", 3, 1));
  env.addFile(EngineEnv::record(env.myFiles() + "/ab", 4, 1));  // missing, but not below a
  env.addFile(EngineEnv::record(env.myFiles() + "/A/gone", 5, 1));  // letter case ignored
  ErrorInfo error;
  ASSERT_EQ(FileSyncUtil::deleteFileRowsUnderPath(a, error), 0);
  EXPECT_FALSE(env.fileRow(a + "/kept").isNull());
  EXPECT_TRUE(env.fileRow(a + "/gone").isNull());
  EXPECT_FALSE(env.fileRow(env.myFiles() + "/ab").isNull());
  EXPECT_TRUE(env.fileRow(env.myFiles() + "/A/gone").isNull());
}

// Rows whose SHARED differs from the area of their path (written as held with
// 255, or as -1 for a top folder) are deleted all the same.
TEST(FileTable, DeletesDoNotDependOnTheStoredShared) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string d = env.myFiles() + "/d";
  ErrorInfo error;
  // The as-held writer stores SHARED 255 for d and for d/f1 and d/f2, which differs from the area
  // of their path.
  for (int i = 0; i < 3; ++i) {
    FileInfo info = EngineEnv::record(i == 0 ? d : d + "/f" + std::to_string(i), 30 + i, i == 0 ? 0 : 1);
    ASSERT_EQ(FileSyncUtil::updateFileTable(info, error), 0);
    ASSERT_EQ(env.fileRow(info.file_path)["shared"].asString(), "255");
  }
  // Each delete below removes rows whatever SHARED they hold: by id and path, by a path with its
  // subtree, and by folder pattern, until the table is empty.
  ASSERT_EQ(FileSyncUtil::deleteFileRow(31, d + "/f1", 0, error), 0);
  EXPECT_TRUE(env.fileRow(d + "/f1").isNull());
  ASSERT_EQ(FileSyncUtil::deleteFileRowsUnderPath(d + "/f2", error), 0);
  EXPECT_TRUE(env.fileRow(d + "/f2").isNull());
  ASSERT_TRUE(FileSyncUtil::deleteFileRowsLike(d, error));
  EXPECT_EQ(env.rows("ov_cm_file").size(), 0u);

  // The groups top, rewritten by path, stores -1, yet a delete by path that passes 255 still
  // removes it.
  FileInfo top = EngineEnv::record(env.groups(), 1, 0);
  env.addFile(top);
  ASSERT_EQ(FileSyncUtil::updateFileTableByPath(error, top), 0);
  ASSERT_EQ(env.fileRow(env.groups())["shared"].asString(), "-1");
  ASSERT_EQ(FileSyncUtil::deleteFileRowByPathShared(env.groups(), 255, error), 0);
  EXPECT_TRUE(env.fileRow(env.groups()).isNull());
}

// With the global store pointer cleared, routines that return a status give 7704 with a message
// naming the pointer, boolean ones give false, and the parent lookup gives -1. No env.ready()
// check guards this test.
TEST(FileTable, WithoutAStoreEveryRoutineSaysSo) {
  EngineEnv env;
  m_s_db_manager_i = nullptr;
  FileInfo info = EngineEnv::record(env.myFiles() + "/a", 1, 1);
  ErrorInfo error;
  EXPECT_EQ(FileSyncUtil::updateFileTableByPath(error, info), 7704);
  EXPECT_EQ(error.msg, "failed to updateFileTableByPath, m_s_db_manager_i == NULL");
  EXPECT_EQ(FileSyncUtil::deleteFileRow(1, info.file_path, 0, error), 7704);
  EXPECT_EQ(error.msg, "failed to updateFileTable, m_s_db_manager_i == NULL");
  EXPECT_FALSE(FileSyncUtil::deleteFileRowsLike(info.file_path, error));
  EXPECT_FALSE(FileSyncUtil::tagSubtreeDeletedInDb(info.file_path));
  EXPECT_EQ(FileSyncUtil::getParentIdForPath(env.myFiles() + "/a/b"), -1);
  EventRecord event;
  EXPECT_EQ(FileSyncUtil::upsertEventRow(event), 7704);
}

// An event with no path is refused with 7804 and nothing is written. Two upserts for the same path
// leave one row, holding the second call's id, action and time; the time is stored as the text
// formatTime gives.
TEST(EventTable, UpsertAddsOrRewritesTheRowOfThePath) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  EventRecord event;
  EXPECT_EQ(FileSyncUtil::upsertEventRow(event), 7804);
  EXPECT_EQ(env.rows("ov_cm_event").size(), 0u);

  event.file_path = env.myFiles() + "/e";
  event.file_id = -1;
  event.action = "create";
  event.m_time = 1381000000;
  ASSERT_EQ(FileSyncUtil::upsertEventRow(event), 0);
  event.file_id = 12;
  event.action = "modify";
  event.m_time = 1381000060;
  ASSERT_EQ(FileSyncUtil::upsertEventRow(event), 0);
  const Json::Value rows = env.rows("ov_cm_event");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["action"].asString(), "modify");
  EXPECT_EQ(rows[0]["file_id"].asString(), "12");
  EXPECT_EQ(rows[0]["m_time"].asString(), FileFolderUtil::formatTime(1381000060));
}

}  // namespace
