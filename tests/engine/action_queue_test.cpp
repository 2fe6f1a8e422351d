// The action queue on the real local store and the real parameter store
// (its small-file limit is 2048 unless set).
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "engine_env.h"
#include "support/test_env.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

using enginetest::EngineEnv;

namespace {

// Installed as maxFileSize for every routing case. A size at the limit is already refused ("upload
// at the limit"), while one byte below it is queued as big.
constexpr int64_t kLimit = 1000000;

// One routing case. `result` is what addDbSync must return, and `small`/`big` are the row counts
// expected in the two queue tables. `msgId` selects the expected notice and its text.
struct QueueCase {
  const char* name;
  const char* action;
  const char* position;
  int64_t size;
  int result;
  int small, big;          // rows queued afterwards
  const char* msgId;       // notice sent, or null
  bool noticeNamesNewPath; // the notice names new_file_path
};

TEST(ActionQueue, AddDbSyncRoutesRefusesAndAnnounces) {
  const QueueCase cases[] = {
      {"delete is small whatever its size", "delete", "server", 500000000000LL, 0, 1, 0, nullptr, false},
      {"DELETE too", "DELETE", "local", 500000000000LL, 0, 1, 0, nullptr, false},
      {"2048 bytes are small", "modify", "server", 2048, 0, 1, 0, nullptr, false},
      {"2049 bytes are big", "modify", "server", 2049, 0, 0, 1, nullptr, false},
      {"upload at the limit", "modify", "server", kLimit, 7710, 0, 0, "37", false},
      {"download over the limit", "create", "local", kLimit + 1, 7710, 0, 0, "38", false},
      {"rename download names the new path", "rename", "local", kLimit, 7710, 0, 0, "38", true},
      {"file table only: silent", "create", "localDB", kLimit, 7710, 0, 0, nullptr, false},
      {"just below the limit is big", "create", "local", kLimit - 1, 0, 0, 1, nullptr, false},
  };
  // Each case gets a fresh EngineEnv. A refusal deletes a file row and notices accumulate, so a
  // shared environment would carry state from one case into the next.
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineEnv env;
    ASSERT_TRUE(env.ready());
    maxFileSize = kLimit;
    const std::string path = env.myFiles() + "/dir/big.bin";
    const std::string newPath = env.myFiles() + "/dir/renamed.bin";
    // Both paths get file rows so the test can check that a refusal removes only the row it names
    // and keeps the other.
    env.addFile(EngineEnv::record(path, 5, 1));
    env.addFile(EngineEnv::record(newPath, 6, 1));

    SyncAction a;
    a.file_id = 5;
    // The trailing slash is dropped before use: the notice and the deleted row use `path` without
    // it.
    a.file_path = path + "/";
    a.new_file_path = newPath;
    a.action = c.action;
    a.position = c.position;
    a.size = c.size;
    // The stale error shows that addDbSync resets the code to 0, even when it refuses.
    ErrorInfo error{3, "stale"};
    // Example: "2049 bytes are big" (modify, server, 2049) returns 0 and puts one row in
    // ov_cm_sync_big. The same action with 2048 bytes goes to ov_cm_sync_small instead.
    EXPECT_EQ(FileSyncUtil::addDbSync(a, error), c.result);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(static_cast<int>(env.rows("ov_cm_sync_small").size()), c.small);
    EXPECT_EQ(static_cast<int>(env.rows("ov_cm_sync_big").size()), c.big);

    const auto sent = enginetest::notices();
    if (c.msgId == nullptr) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const std::string named = c.noticeNamesNewPath ? newPath : path;
    // The expected text depends only on msgId: "37" selects one text and any other id the second.
    const std::string msg = std::string(c.msgId) == "37" ? "文件超过最大限制(不能上传)" : "文件超过最大限制(不能下载)";
    std::smatch m;
    // msg_time is stamped when the notice is sent, so it is captured here and spliced back into
    // the expected text. The day field also accepts a space-padded day.
    ASSERT_TRUE(std::regex_search(sent[0], m, std::regex("\"msg_time\":\"([0-9]{4}-[0-9]{2}-[ 0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})\"")))
        << sent[0];
    // The whole notice is compared as exact text: keys in alphabetical order, size written as a
    // string, and a trailing newline.
    EXPECT_EQ(sent[0], "{\"file_path\":\"" + named + "\",\"msg\":\"" + msg + "\",\"msg_id\":\"" + c.msgId +
                           "\",\"msg_time\":\"" + m[1].str() + "\",\"size\":\"" + std::to_string(c.size) +
                           "\",\"type\":\"tray_msg\"}\n");
    // The refused file's row goes; the other stays.
    EXPECT_TRUE(env.fileRow(named).isNull());
    EXPECT_FALSE(env.fileRow(c.noticeNamesNewPath ? path : newPath).isNull());
  }
  // maxFileSize is a process-wide global, so it is put back once all cases have run.
  maxFileSize = DEFAULT_MAX_FILE_SIZE;
}

// An upload of a file the engine may not read is not queued (it would wait
// in the upload queue for good): told once, and queued by a later pass once
// the file can be read. Other actions on it, and readable files, go through.
TEST(ActionQueue, AnUploadOfAFileItMayNotReadIsRefusedAndToldOnce) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string locked = env.myFiles() + "/locked.txt";
  orvatest::writeFile(locked, "secret");
  ::chmod(locked.c_str(), 0);
  // Without dropping the override, a privileged process could still read the file, so the test
  // skips rather than pass vacuously.
  orvatest::WithoutDacOverride noOverride;
  if (!noOverride.active()) GTEST_SKIP() << "the capabilities cannot be changed here";
  auto upload = [&](const std::string& action, const std::string& position) {
    SyncAction a;
    a.file_path = locked;
    a.type = 1;
    a.size = 6;
    a.action = action;
    a.position = position;
    ErrorInfo error{3, "stale"};
    const int rc = FileSyncUtil::addDbSync(a, error);
    EXPECT_EQ(error.code, 0);
    return rc;
  };
  // Two refused uploads of the same unreadable file produce only one notice between them.
  EXPECT_EQ(upload("create", "server"), 7711);
  EXPECT_EQ(upload("modify", "server"), 7711);
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 0u);
  const auto sent = enginetest::notices();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"msg_id\":\"6\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("\"file_path\":\"" + locked + "\""), std::string::npos) << sent[0];
  // The error text starts with the numeric code and then an opening parenthesis.
  EXPECT_NE(sent[0].find("\"msg_errno\":\"7711 ("), std::string::npos) << sent[0];
  // A download over it or a delete does not read it.
  EXPECT_EQ(upload("create", "local"), 0);
  EXPECT_EQ(upload("delete", "server"), 0);
  // The download and the delete are the two queued rows; neither refused upload added one.
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 2u);

  ::chmod(locked.c_str(), 0644);
  // Once the file is readable the upload queues. That success clears the told-once state, so the
  // next refusal is announced again.
  EXPECT_EQ(upload("modify", "server"), 0);
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(upload("modify", "server"), 7711);  // a new fault: told again
  EXPECT_EQ(enginetest::notices().size(), 2u);
}

TEST(ActionQueue, WithoutCollaboratorsNothingIsQueued) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  SyncAction a;
  a.action = "create";
  ErrorInfo error;
  // The parameter store is checked first, and error.msg names whichever collaborator is missing.
  m_s_param_manager_i = nullptr;
  EXPECT_EQ(FileSyncUtil::addDbSync(a, error), 7704);
  EXPECT_EQ(error.msg, "failed to addDbSync, m_s_param_manager_i == NULL");
  m_s_param_manager_i = env.params;
  m_s_db_manager_i = nullptr;
  EXPECT_EQ(FileSyncUtil::addDbSync(a, error), 7704);
  EXPECT_EQ(error.msg, "failed to addDbSync, m_s_db_manager_i == NULL");
  // The vector is pre-filled so the test shows that the reader empties it even when it fails.
  std::vector<SyncAction> out(1);
  EXPECT_FALSE(FileSyncUtil::readSyncSmallRows(out));
  EXPECT_TRUE(out.empty());
}

TEST(ActionQueue, FileTableUpdatesThatChangeNothingAreSkipped) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  // The row's MD5 is lower case, while the action uses an upper-case hash and an upper-case path
  // with a trailing slash. Even so, no row is queued.
  FileInfo row = EngineEnv::record(env.myFiles() + "/a.txt", 5, 1, "0123456789abcdef0123456789abcdef");
  row.size = 10;
  SyncAction a;
  a.file_id = 5;
  a.file_path = env.myFiles() + "/A.TXT/";
  a.parent_id = row.parent_id;
  a.type = 1;
  a.hash = "0123456789ABCDEF0123456789ABCDEF";
  a.size = 10;
  a.action = "modify";
  a.position = "localDB";
  ErrorInfo error;
  // Returns true both when the update is skipped and when it is queued.
  EXPECT_TRUE(FileSyncUtil::addDbSyncIfChanged(error, a, row));
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 0u);

  // A pending change forces queuing even though every compared field matches.
  row.changed = 1;  // a pending change: queued
  EXPECT_TRUE(FileSyncUtil::addDbSyncIfChanged(error, a, row));
  row.changed = 0;
  a.size = 11;  // a different size: queued
  EXPECT_TRUE(FileSyncUtil::addDbSyncIfChanged(error, a, row));
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 2u);
}

TEST(ActionQueue, ReadersTakeTheRowsOutWithTheirDefaults) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  // Reading from an empty table still succeeds and replaces the vector's content with nothing.
  std::vector<SyncAction> out(2);
  EXPECT_TRUE(FileSyncUtil::readSyncSmallRows(out));
  EXPECT_TRUE(out.empty());

  FileInfo gone = EngineEnv::record(env.myFiles() + "/gone", 8, 1, "33333333333333333333333333333333");
  gone.size = 999999;
  ErrorInfo error;
  // Queues a delete at localDB carrying the record's hash. The stored size is 0, not 999999.
  ASSERT_EQ(FileSyncUtil::actionDeleteLocalDB(gone, error), 0);
  SyncAction big;
  big.file_id = 9;
  big.action = "create";
  big.position = "local";
  big.size = 5000;
  // 5000 bytes is over the 2048 small-file limit, so this row lands in the big table.
  ASSERT_EQ(FileSyncUtil::addDbSync(big, error), 0);
  // A row without ids, as another writer may leave it.
  ASSERT_TRUE(env.store->executeSql("INSERT INTO ov_cm_sync_small (action, position) VALUES ('modify', 'server')",
                                    nullptr));

  // Rows come back in insertion order. The bare row is given the defaults -1, -1, 255 and 0 for
  // its missing columns.
  ASSERT_TRUE(FileSyncUtil::readSyncSmallRows(out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].file_id, 8);
  EXPECT_EQ(out[0].action, "delete");
  EXPECT_EQ(out[0].position, "localDB");
  EXPECT_EQ(out[0].hash, "33333333333333333333333333333333");
  EXPECT_EQ(out[0].size, 0);
  EXPECT_EQ(out[0].confilict, 0);
  EXPECT_EQ(out[1].file_id, -1);
  EXPECT_EQ(out[1].new_parent_id, -1);
  EXPECT_EQ(out[1].type, 255);
  EXPECT_EQ(out[1].confilict, 0);
  // Reading takes the rows out, so a second read of the same table finds none.
  EXPECT_EQ(env.rows("ov_cm_sync_small").size(), 0u);

  ASSERT_TRUE(FileSyncUtil::readSyncBigRows(out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].file_id, 9);
  EXPECT_EQ(out[0].size, 5000);
  EXPECT_TRUE(FileSyncUtil::readSyncBigRows(out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
