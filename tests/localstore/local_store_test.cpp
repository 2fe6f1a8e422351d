// The local store as its callers use it: libOV_LocalStore.so loaded by name,
// a real SQLite file in a temporary folder.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"

using local_store_sql::sqlAtOrBelow;
using local_store_sql::sqlBelow;
using local_store_sql::sqlLiteral;

namespace {

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.openPath(orvatest::binDir() + "/libOV_LocalStore.so")) << lib_.lastError();
    create_ = lib_.function<CreateDbManagerFn>("create_db_manager");
    destroy_ = lib_.function<DeleteDbManagerFn>("delete_db_manager");
    ASSERT_TRUE(create_ && destroy_);
    store_ = create_();
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(create_(), store_);  // one manager per process
    int err = -1;
    ASSERT_TRUE(store_->openDatabase(file(), &err));
    EXPECT_EQ(err, 0);
  }
  void TearDown() override {
    if (destroy_) destroy_();
  }

  // Widens by copying each byte of the path into one wide character, with no UTF-8 decoding, so
  // the path reaches openDatabase as the same run of byte values.
  std::wstring file() const {
    const std::string p = dir_ / "1001.db";
    return std::wstring(p.begin(), p.end());
  }

  // The rows of a read, copied; the store's result handed back.
  Json::Value take(bool ok, Json::Value* rows) {
    // Copies the rows before freeResult, since freeResult is expected to release them and null the
    // caller's pointer. A null result still yields a value, a null Json::Value, so the caller's
    // comparison fails instead of crashing.
    EXPECT_TRUE(ok);
    EXPECT_NE(rows, nullptr);
    Json::Value copy = rows ? *rows : Json::Value();
    store_->freeResult(&rows);
    EXPECT_EQ(rows, nullptr);
    return copy;
  }
  Json::Value find(const std::string& table, const StringMap& where) {
    Json::Value* rows = nullptr;
    int err = -1;
    const bool ok = store_->findItems(table, where, &rows, &err);
    return take(ok, rows);
  }
  // The condition goes to getItems as raw SQL text. The calls below pass it both with and without
  // a leading "WHERE", and an empty condition reads every row.
  Json::Value items(const std::string& table, const std::string& condition) {
    Json::Value* rows = nullptr;
    int err = -1;
    const bool ok = store_->getItems(table, condition, &rows, &err);
    return take(ok, rows);
  }
  // A set ignores order and folds duplicates, so a row returned twice would not be caught through
  // this helper.
  std::set<std::string> paths(const Json::Value& rows) {
    std::set<std::string> out;
    for (const Json::Value& r : rows) out.insert(r["file_path"].asString());
    return out;
  }
  // Many calls keep the default id 1, so several rows share a file_id and the store must accept
  // that. ASSERT_TRUE here only leaves this helper, not the calling test.
  void addFile(const std::string& path, int64_t id = 1, int64_t parent = 0) {
    FileInfo f;
    f.file_path = path;
    f.file_id = id;
    f.parent_id = parent;
    int err = -1;
    ASSERT_TRUE(store_->addFileItem(&f, &err)) << path;
  }

  // Declared first, so the folder exists before the library opens the database in it and is
  // destroyed after the library is unloaded.
  orvatest::TempDir dir_{"store"};
  platform::DynamicLibrary lib_;
  CreateDbManagerFn create_ = nullptr;
  DeleteDbManagerFn destroy_ = nullptr;
  ILocalStore* store_ = nullptr;
};

// One row per table is written and read back. Every value comes back as a string under a
// lower-case column key, and fields the record leaves unset come back as the table's defaults.
TEST_F(LocalStoreTest, EveryRecordComesBackAsLowerCaseTextColumns) {
  FileInfo f;
  f.file_id = 57;
  f.parent_id = 3;
  f.owner = "9";
  f.type = 1;
  f.file_path = "/s/我的文件/a.txt";
  f.attribute = "attr";
  f.size = 123456789012LL;
  FileInfo::setHash(f.hash_old, "0123456789abcdef0123456789abcdef");
  f.tag = "modify";
  f.mtime = 1700000000;  // 2023-11-15 06:13:20 in Asia/Shanghai
  f.scan = 1;
  f.changed = 1;
  SyncAction a;
  a.file_id = 7;
  a.file_path = "/s/我的文件/b";
  a.new_file_path = "/s/我的文件/c";
  a.action = "rename";
  a.position = "server";
  a.size = 42;
  EventRecord e;
  e.file_id = -1;
  e.action = "create";
  e.file_path = "/s/我的文件/a.txt";
  e.m_time = 1700000000;
  SyncOptionRecord o;
  o.file_id = 5;
  o.file_path = "/我的文件/A";
  o.option = 2;
  int err = -1;
  ASSERT_TRUE(store_->addFileItem(&f, &err));
  ASSERT_TRUE(store_->addSyncSmallItem(&a, &err));
  ASSERT_TRUE(store_->addSyncBigItem(&a, &err));
  ASSERT_TRUE(store_->addEventItem(&e, &err));
  ASSERT_TRUE(store_->addOptionSyncItem(&o, &err));
  // A null record is refused with LOCAL_STORE_BAD_ARGUMENT and adds nothing; getCount below still
  // sees exactly one file row.
  EXPECT_FALSE(store_->addFileItem(nullptr, &err));
  EXPECT_EQ(err, LOCAL_STORE_BAD_ARGUMENT);

  struct Case {
    const char* table;
    StringMap where;
    Json::Value expected;
  };
  Json::Value file(Json::objectValue), queue(Json::objectValue), event(Json::objectValue), option(Json::objectValue);
  // Fields left unset here come back as shared "255", an empty hash_new and the default authority.
  // The mtime seconds come back as date-time text.
  const char* fileCols[][2] = {{"file_id", "57"}, {"parent_id", "3"}, {"shared", "255"}, {"owner", "9"},
                               {"type", "1"}, {"file_path", "/s/我的文件/a.txt"}, {"attribute", "attr"},
                               {"size", "123456789012"}, {"hash_old", "0123456789abcdef0123456789abcdef"},
                               {"hash_new", ""}, {"tag", "modify"}, {"m_time", "2023-11-15 06:13:20"},
                               {"authority", FILE_INFO_DEFAULT_AUTHORITY}, {"scan", "1"}, {"changed", "1"}};
  for (auto& c : fileCols) file[c[0]] = c[1];
  // The small and big queues share one layout, so one expected object serves both. Fields
  // SyncAction leaves unset come back as "255" for the types and confilict, "-1" for the parent
  // ids, "0" for new_file_id and empty hashes.
  const char* queueCols[][2] = {{"file_id", "7"}, {"type", "255"}, {"file_path", "/s/我的文件/b"},
                                {"parent_id", "-1"}, {"hash", ""}, {"new_file_id", "0"}, {"new_type", "255"},
                                {"new_file_path", "/s/我的文件/c"}, {"new_parent_id", "-1"}, {"new_hash", ""},
                                {"action", "rename"}, {"confilict", "255"}, {"position", "server"}, {"size", "42"}};
  for (auto& c : queueCols) queue[c[0]] = c[1];
  const char* eventCols[][2] = {{"file_id", "-1"}, {"action", "create"}, {"file_path", "/s/我的文件/a.txt"},
                                {"status", ""}, {"m_time", "2023-11-15 06:13:20"}};
  for (auto& c : eventCols) event[c[0]] = c[1];
  option["file_id"] = "5";
  option["file_path"] = "/我的文件/A";
  option["option"] = "2";
  const Case cases[] = {
      {"ov_cm_file", {{"FILE_PATH", "/s/我的文件/a.txt"}}, file},
      {"ov_cm_file", {{"file_id", "57"}, {"Tag", "modify"}}, file},  // column names are case-blind
      {"ov_cm_sync_small", {{"FILE_PATH", "/s/我的文件/b"}}, queue},
      {"ov_cm_sync_big", {{"action", "rename"}}, queue},
      {"ov_cm_event", {{"FILE_PATH", "/S/我的文件/A.TXT"}}, event},  // paths are ASCII-case-blind
      {"ov_cm_option_sync", {{"FILE_ID", "5"}}, option},
  };
  // getAllItems can only equal the single found row because each table holds exactly one row at
  // this point.
  for (const Case& c : cases) {
    const Json::Value rows = find(c.table, c.where);
    ASSERT_EQ(rows.size(), 1u) << c.table;
    EXPECT_EQ(rows[0], c.expected) << c.table << "\n" << rows[0].toStyledString();
    EXPECT_EQ(store_->getCount(c.table), 1);
    Json::Value* all = nullptr;
    const bool ok = store_->getAllItems(c.table, &all, &err);
    EXPECT_EQ(take(ok, all), rows) << c.table;
  }
  // No match: an empty array, never null.
  const Json::Value none = find("ov_cm_file", {{"FILE_PATH", "/s/我的文件/a.txt"}, {"TAG", "delete"}});
  EXPECT_TRUE(none.isArray());
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(LocalStoreTest, PathConditionsMatchOnlyTheFolderAndItsSubtree) {
  // Each awkward character next to a path that a loose pattern would also match.
  const std::vector<std::string> folders = {"/s/it's", "/s/100%", "/s/a_b", "/s/hi!", "/s/my_dir"};
  const std::vector<std::string> decoys = {"/s/it''s", "/s/100x", "/s/100%x", "/s/aXb", "/s/hi", "/s/hi!!",
                                           "/s/myXdir", "/s/my_dirx"};
  for (const auto& f : folders) {
    addFile(f);
    addFile(f + "/child");
    addFile(f + "/sub/deep");
  }
  for (const auto& d : decoys) {
    addFile(d);
    addFile(d + "/child");
  }
  // sqlAtOrBelow covers the folder and everything under it, and sqlBelow only its descendants.
  // sqlLiteral quotes the path for an exact "=" match, so a quote such as the one in it's must be
  // escaped for the row to be found.
  for (const auto& f : folders) {
    EXPECT_EQ(paths(items("ov_cm_file", sqlAtOrBelow("FILE_PATH", f))),
              (std::set<std::string>{f, f + "/child", f + "/sub/deep"}))
        << f;
    EXPECT_EQ(paths(items("ov_cm_file", "WHERE " + sqlBelow("FILE_PATH", f))),
              (std::set<std::string>{f + "/child", f + "/sub/deep"}))
        << f;
    EXPECT_EQ(paths(items("ov_cm_file", "FILE_PATH = " + sqlLiteral(f))), std::set<std::string>{f}) << f;
  }
  // "=" and LIKE agree on letter case.
  addFile("/s/Docs/Report.TXT");
  // "/S/docs" still finds "/s/Docs/Report.TXT", so the prefix match ignores ASCII letter case like
  // the equality match does.
  EXPECT_EQ(paths(items("ov_cm_file", sqlAtOrBelow("FILE_PATH", "/S/docs"))),
            std::set<std::string>{"/s/Docs/Report.TXT"});
  // A statement built the same way tags exactly the subtree.
  int err = -1;
  // Only the two descendants of /s/it's are tagged. The folder itself and the decoy /s/it''s/child
  // keep their tag.
  ASSERT_TRUE(store_->executeSql("UPDATE ov_cm_file SET TAG = 'delete', CHANGED = '1' WHERE " +
                                     sqlBelow("FILE_PATH", "/s/it's"),
                                 &err));
  EXPECT_EQ(paths(items("ov_cm_file", "TAG = 'delete'")), (std::set<std::string>{"/s/it's/child", "/s/it's/sub/deep"}));
}

TEST_F(LocalStoreTest, FreeSqlIsKeptToTheStoreTables) {
  addFile("/s/a");
  int err = 0;
  // A non-null sentinel that is never dereferenced. Each refused read must reset it to nullptr,
  // which proves the call wrote the out pointer.
  Json::Value* rows = reinterpret_cast<Json::Value*>(1);
  // A stacked statement, a UNION reading sqlite_master, a subquery on the store's own
  // ov_store_info and an unknown column. Each must be refused with a non-zero error.
  const std::string refusedConditions[] = {
      "1=1; DROP TABLE ov_cm_file",
      "1=1) UNION SELECT name, sql, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 FROM sqlite_master --",
      "FILE_ID IN (SELECT value FROM ov_store_info)",
      "no_such_column = 1",
  };
  for (const auto& c : refusedConditions) {
    EXPECT_FALSE(store_->getItems("ov_cm_file", c, &rows, &err)) << c;
    EXPECT_EQ(rows, nullptr) << c;
    EXPECT_NE(err, 0) << c;
    store_->freeResult(&rows);
  }
  const std::string refusedStatements[] = {
      "DROP TABLE ov_cm_file",
      "PRAGMA journal_mode=DELETE",
      "ATTACH DATABASE '/tmp/x.db' AS x",
      "DELETE FROM ov_store_info",
      "DELETE FROM ov_cm_event; DELETE FROM ov_cm_file",
  };
  for (const auto& s : refusedStatements) EXPECT_FALSE(store_->executeSql(s, &err)) << s;
  // Still one row, so neither the refused DROP nor the refused DELETE ran.
  EXPECT_EQ(store_->getCount("ov_cm_file"), 1);
  EXPECT_FALSE(store_->getItems("sqlite_master", "", &rows, &err));
  EXPECT_EQ(err, LOCAL_STORE_BAD_TABLE);
  EXPECT_EQ(items("ov_cm_file", "").size(), 1u);  // an empty condition reads every row
}

TEST_F(LocalStoreTest, UpdatesAndDeletesTouchOnlyRowsWithEveryPair) {
  addFile("/s/a", 1, 10);
  addFile("/s/b", 2, 10);
  addFile("/s/c", 3, 20);
  int err = -1;
  // Every where pair must hold at once, and column names are matched without regard to case. Of
  // the three rows only /s/b, with parent 10 and id 2, qualifies.
  ASSERT_TRUE(store_->updateItem("ov_cm_file", {{"PARENT_ID", "10"}, {"FILE_ID", "2"}},
                                 {{"TAG", "rename"}, {"file_path", "/s/b2"}}, &err));
  EXPECT_EQ(paths(items("ov_cm_file", "TAG = 'rename'")), std::set<std::string>{"/s/b2"});
  // "/s/A" with parent 10 matches /s/a under the ASCII case-blind path match. /s/b2 has the same
  // parent but another path, so it stays.
  ASSERT_TRUE(store_->deleteItem("ov_cm_file", {{"PARENT_ID", "10"}, {"FILE_PATH", "/s/A"}}, &err));
  EXPECT_EQ(paths(items("ov_cm_file", "")), (std::set<std::string>{"/s/b2", "/s/c"}));

  struct Refusal {
    const char* what;
    std::function<bool(int*)> call;
    int code;
  };
  // Each refusal reports its own code. Afterwards the count is still 2, so none of them changed a
  // row.
  const Refusal refusals[] = {
      {"unknown column", [&](int* e) { return store_->updateItem("ov_cm_file", {{"FILE_ID", "3"}}, {{"NOPE", "x"}}, e); },
       LOCAL_STORE_BAD_COLUMN},
      {"unknown where column", [&](int* e) { return store_->deleteItem("ov_cm_file", {{"NOPE", "3"}}, e); },
       LOCAL_STORE_BAD_COLUMN},
      {"empty where, update", [&](int* e) { return store_->updateItem("ov_cm_file", {}, {{"TAG", "x"}}, e); },
       LOCAL_STORE_BAD_ARGUMENT},
      {"empty values", [&](int* e) { return store_->updateItem("ov_cm_file", {{"FILE_ID", "3"}}, {}, e); },
       LOCAL_STORE_BAD_ARGUMENT},
      {"empty where, delete", [&](int* e) { return store_->deleteItem("ov_cm_file", {}, e); }, LOCAL_STORE_BAD_ARGUMENT},
      {"unknown table", [&](int* e) { return store_->deleteItem("ov_cm_files", {{"FILE_ID", "3"}}, e); },
       LOCAL_STORE_BAD_TABLE},
  };
  for (const Refusal& r : refusals) {
    // Reset before each call so the expected code must come from that call.
    err = 0;
    EXPECT_FALSE(r.call(&err)) << r.what;
    EXPECT_EQ(err, r.code) << r.what;
  }
  EXPECT_EQ(store_->getCount("ov_cm_file"), 2);
  ASSERT_TRUE(store_->clearTable("ov_cm_file", &err));
  EXPECT_EQ(store_->getCount("ov_cm_file"), 0);
}

TEST_F(LocalStoreTest, PairsNeedAllOfOneListAndOneOfTheOther) {
  // Item i + 1 lies in folder i; the odd ids are files (type 1). The any-list
  // names every even folder, so it matches exactly the odd ids.
  for (int i = 0; i < 1200; ++i) {
    // Worked: i = 0 gives id 1, parent 0 and type 1; i = 1 gives id 2, parent 1 and type 0. So
    // every odd id is a file whose parent is even.
    FileInfo f;
    f.file_id = i + 1;
    f.parent_id = i;
    f.type = (i + 1) % 2;
    f.file_path = "/s/f" + std::to_string(i + 1);
    ASSERT_TRUE(store_->addFileItem(&f, nullptr));
  }
  FileInfo extra;
  extra.file_id = 5000;
  extra.type = 1;
  extra.file_path = "/s/extra";
  ASSERT_TRUE(store_->addFileItem(&extra, nullptr));
  StringPairs any;
  for (int i = 0; i < 1200; i += 2) any.emplace_back("PARENT_ID", std::to_string(i));  // 600: two slices
  // /S/EXTRA matches /s/extra case-blind. The row must appear once even if it also matches one of
  // the parent pairs.
  any.emplace_back("FILE_PATH", "/S/EXTRA");
  Json::Value* rows = nullptr;
  int err = -1;
  const bool ok = store_->getItemsByPairs("ov_cm_file", {{"TYPE", "1"}}, any, &rows, &err);
  const Json::Value got = take(ok, rows);
  ASSERT_EQ(got.size(), 601u);  // ids 1, 3, ..., 1199 and /s/extra
  int64_t last = 0;
  // Ids must rise strictly, 1, 3, …, 1199, then 5000. This proves the slices were merged in
  // insertion order with no row repeated.
  for (const Json::Value& r : got) {
    const int64_t id = std::stoll(r["file_id"].asString());
    EXPECT_GT(id, last);  // insertion order, each row once
    last = id;
  }
}

TEST_F(LocalStoreTest, GetAllDataTakesExactlyTheRowsItReturns) {
  std::atomic<bool> done(false);
  std::atomic<int> added(0);
  // Adds 2000 events while the main thread keeps draining the same table, so reads and deletes
  // interleave with inserts.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      EventRecord e;
      e.file_id = i;
      e.action = "create";
      e.file_path = "/s/e" + std::to_string(i);
      // Counted only on success, so the later check also proves that no insert failed under
      // contention.
      if (store_->addEventItem(&e, nullptr)) ++added;
    }
    done = true;
  });
  std::vector<int64_t> seen;
  auto drain = [&] {
    Json::Value* rows = nullptr;
    int err = -1;
    const bool ok = store_->getAllData("ov_cm_event", &rows, &err);
    const Json::Value got = take(ok, rows);
    for (const Json::Value& r : got) seen.push_back(std::stoll(r["file_id"].asString()));
  };
  while (!done) drain();
  writer.join();
  drain();
  ASSERT_EQ(added.load(), 2000);
  ASSERT_EQ(seen.size(), 2000u);
  // getAllData must delete exactly the rows it returns. A row deleted unread, or returned twice,
  // would break the unbroken sequence 0..1999.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int64_t>(i));  // none lost, none twice
  EXPECT_EQ(store_->getCount("ov_cm_event"), 0);
}

TEST_F(LocalStoreTest, RowsOutliveCloseAndANewManager) {
  addFile("/s/kept", 77);
  int err = -1;
  // After closing, reads fail with LOCAL_STORE_NOT_OPEN and reset the sentinel, while getCount
  // simply answers 0.
  ASSERT_TRUE(store_->closeDatabase(file(), &err));
  EXPECT_FALSE(store_->isOpen());
  Json::Value* rows = reinterpret_cast<Json::Value*>(1);
  EXPECT_FALSE(store_->getAllItems("ov_cm_file", &rows, &err));
  EXPECT_EQ(err, LOCAL_STORE_NOT_OPEN);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(store_->getCount("ov_cm_file"), 0);

  // Destroying the process's manager lets create_ make a fresh one. store_ is reassigned so that
  // TearDown releases the new manager.
  destroy_();
  store_ = create_();
  ASSERT_TRUE(store_->openDatabase(file(), &err));
  const Json::Value got = find("ov_cm_file", {{"FILE_ID", "77"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["file_path"].asString(), "/s/kept");
}

// A file SQLite finds damaged is kept aside and a new store takes its place,
// with the selection rows that could still be read; one that is only out of
// reach is left alone.
TEST_F(LocalStoreTest, ADamagedFileIsKeptAsideAndANewStoreMade) {
  const std::string db = dir_ / "1001.db";
  // Each damage rewrites the closed file's bytes. selectionKept is how many ov_cm_option_sync rows
  // the reopened store is expected to recover.
  struct Damage {
    const char* name;
    std::function<void(const std::string& bytes)> apply;
    int64_t selectionKept;  // the selection rows still readable from it
  } damages[] = {
      {"cut to half", [&](const std::string& bytes) { orvatest::writeFile(db, bytes.substr(0, bytes.size() / 2)); }, 1},
      {"garbage", [&](const std::string&) { orvatest::writeFile(db, orvatest::patternBytes(40960, 7)); }, 0},
      {"garbage over the first pages",
       [&](const std::string& bytes) { orvatest::writeFile(db, orvatest::patternBytes(8192, 3) + bytes.substr(8192)); },
       0},
  };
  // Each round fills the store, closes it, damages the file, plants a stale log, reopens, checks
  // the result, then starts again from an empty file.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    SyncOptionRecord chosen;
    chosen.file_id = 9;
    chosen.file_path = "/我的文件/kept";
    chosen.option = 0;
    int added = -1;
    ASSERT_TRUE(store_->addOptionSyncItem(&chosen, &added));
    // Three hundred file rows make the file larger than 16384 bytes, as checked below. That way
    // cutting it in half or overwriting its first 8192 bytes still leaves later pages behind.
    for (int i = 0; i < 300; ++i) addFile("/s/f" + std::to_string(i), 100 + i);
    int err = -1;
    ASSERT_TRUE(store_->closeDatabase(file(), &err));
    const std::string good = orvatest::readFile(db);
    ASSERT_GT(good.size(), 16384u);
    d.apply(good);
    const std::string broken = orvatest::readFile(db);
    // A log left from the damaged file must not end up in the new one.
    orvatest::writeFile(db + "-wal", "a log of the damaged file");

    // The reopen still succeeds with error 0. The damaged file's rows are gone from the file
    // table, and only the recovered selection rows are carried over.
    ASSERT_TRUE(store_->openDatabase(file(), &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(store_->getCount("ov_cm_file"), 0);
    EXPECT_EQ(store_->getCount("ov_cm_option_sync"), d.selectionKept);
    if (d.selectionKept == 1) {
      const Json::Value kept = find("ov_cm_option_sync", {});
      EXPECT_EQ(kept[0]["file_path"].asString(), "/我的文件/kept");
      EXPECT_EQ(kept[0]["option"].asString(), "0");
      EXPECT_EQ(kept[0]["file_id"].asString(), "9");
    }
    addFile("/s/new", 1);
    EXPECT_EQ(store_->getCount("ov_cm_file"), 1);

    // Lists the files set aside, whose names start with "1001.db.broken-", leaving out their -wal
    // logs.
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("1001.db.broken-", 0) == 0 && name.find("-wal") == std::string::npos) aside.push_back(name);
    }
    // Exactly one file is set aside per round, and its bytes are the damaged ones. Removing it and
    // its log keeps the count at one in the next round.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(orvatest::readFile(dir_ / aside[0]), broken);
    std::filesystem::remove(dir_ / aside[0]);
    std::filesystem::remove(dir_ / (aside[0] + "-wal"));
    EXPECT_NE(orvatest::readFile(db + "-wal"), "a log of the damaged file");
    // Closing, deleting and reopening gives the next round an empty store, and leaves the store
    // open for TearDown.
    ASSERT_TRUE(store_->closeDatabase(file(), &err));
    std::filesystem::remove(db);
    ASSERT_TRUE(store_->openDatabase(file(), &err));
  }

  // Out of reach (no folder): refused, nothing made or moved.
  const std::string missing = dir_ / "gone/1002.db";
  int err = -1;
  // The missing folder makes the open fail with LOCAL_STORE_SQL_ERROR, and the store does not
  // create that folder.
  EXPECT_FALSE(store_->openDatabase(std::wstring(missing.begin(), missing.end()), &err));
  EXPECT_EQ(err, LOCAL_STORE_SQL_ERROR);
  EXPECT_FALSE(orvatest::exists(dir_ / "gone"));
}

TEST_F(LocalStoreTest, AFileOfANewerLayoutIsLeftAlone) {
  addFile("/s/kept");
  int err = -1;
  ASSERT_TRUE(store_->closeDatabase(file(), &err));
  sqlite3* db = nullptr;
  // The file is changed directly through SQLite, raising schema_version to a value the store must
  // treat as newer than its own layout.
  ASSERT_EQ(sqlite3_open((dir_ / "1001.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE ov_store_info SET value = '99' WHERE name = 'schema_version'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Opening is refused with LOCAL_STORE_NEWER_SCHEMA, and the store stays closed.
  EXPECT_FALSE(store_->openDatabase(file(), &err));
  EXPECT_EQ(err, LOCAL_STORE_NEWER_SCHEMA);
  EXPECT_FALSE(store_->isOpen());
}

}  // namespace

// The row reader beside the JSON slots: the same rows with the same texts, in
// the same order; a visitor may end the read; it needs an open file.
TEST_F(LocalStoreTest, TheRowReaderHandsOutWhatTheFileSlotsReturn) {
  FileInfo f;
  f.file_id = 57;
  f.type = 1;
  f.file_path = "/s/我的文件/a.txt ";  // a blank at the end belongs to the name
  f.size = 123456789012LL;
  FileInfo::setHash(f.hash_old, "0123456789abcdef0123456789abcdef");
  f.mtime = 1700000000;
  f.changed = 1;
  int err = -1;
  ASSERT_TRUE(store_->addFileItem(&f, &err));
  addFile("/s/我的文件/d", 58);
  // NULL and an empty text stay apart.
  ASSERT_TRUE(store_->executeSql("UPDATE ov_cm_file SET TAG = NULL, OWNER = '' WHERE FILE_ID = '58'", &err));

  // Turns each visited row into the same JSON shape that getAllItems returns. A null column
  // becomes JSON null, not an empty string, and the visitor ends the read once stopAfter rows are
  // held.
  struct Collect : FileRowVisitor {
    size_t stopAfter = 1000;
    Json::Value rows{Json::arrayValue};
    bool visitRow(const FileRowView& row) override {
      // The keys must follow the row view's column order and number, or the comparison with the
      // JSON read cannot hold.
      static const char* keys[] = {"file_id", "parent_id", "shared",   "owner",  "type",      "file_path",
                                   "attribute", "size",    "hash_old", "hash_new", "tag",     "m_time",
                                   "authority", "scan",    "changed"};
      Json::Value r(Json::objectValue);
      for (int c = 0; c < FileRowView::COLUMN_COUNT; ++c) {
        const FileRowView::Text& t = row.column[c];
        r[keys[c]] = t.null ? Json::Value() : Json::Value(std::string(t.value));
      }
      rows.append(r);
      // Returning false ends the read. With stopAfter = 1, the first row makes size 1, so the
      // visitor is called only once.
      return rows.size() < stopAfter;
    }
  };
  Json::Value* all = nullptr;
  const bool ok = store_->getAllItems("ov_cm_file", &all, &err);
  // The JSON read serves as the reference: two rows, the second with a null tag and an empty
  // owner.
  const Json::Value expected = take(ok, all);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_TRUE(expected[1]["tag"].isNull());

  Collect every;
  err = -1;
  // The row reader must give the same rows, texts, nulls and order as the JSON read, including the
  // trailing blank in the first path.
  ASSERT_TRUE(store_->readFileRows(every, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(every.rows, expected) << every.rows.toStyledString();

  Collect first;
  first.stopAfter = 1;
  ASSERT_TRUE(store_->readFileRows(first, &err));
  ASSERT_EQ(first.rows.size(), 1u);
  EXPECT_EQ(first.rows[0], expected[0]);

  // Once the store is closed, readFileRows fails with LOCAL_STORE_NOT_OPEN and never calls the
  // visitor.
  ASSERT_TRUE(store_->closeDatabase(file(), &err));
  Collect none;
  EXPECT_FALSE(store_->readFileRows(none, &err));
  EXPECT_EQ(err, LOCAL_STORE_NOT_OPEN);
  EXPECT_EQ(none.rows.size(), 0u);
}
