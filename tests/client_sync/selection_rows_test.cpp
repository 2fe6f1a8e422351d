// The selection rows of the user's real database: only the difference of a
// new selection is written, parents first, and rows without an option are not
// part of the loaded selection.
#include <gtest/gtest.h>
#include <json/json.h>

#include <list>
#include <string>
#include <vector>

#include "client/orva_util.h"
#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "sync_fixture.h"

namespace {

using synctest::rec;

// The table as "path id option" lines, in row order.
std::string rows() {
  Json::Value* all = nullptr;
  int err = 0;
  std::string out;
  if (OrvaUtil::localStore->getAllItems("ov_cm_option_sync", &all, &err) && all)
    for (const Json::Value& r : *all)
      out += r["file_path"].asString() + " " + r["file_id"].asString() + " " + r["option"].asString() + "\n";
  OrvaUtil::localStore->freeResult(&all);
  return out;
}

TEST(SelectionRows, OnlyTheDifferenceIsWrittenParentsFirst) {
  struct Case {
    const char* what;
    std::list<SyncOptionRecord> stored;  // saved first, over an empty table
    std::list<SyncOptionRecord> saved;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"add over an empty table", {}, {rec(5, "我的文件/A", 1)}, "/我的文件/A 5 1\n"},
      {"the same selection again changes nothing",
       {rec(5, "我的文件/A", 1)},
       {rec(5, "/我的文件/A/", 1)},
       "/我的文件/A 5 1\n"},
      {"a new option updates the row in place", {rec(5, "我的文件/A", 1)}, {rec(5, "我的文件/A", 2)}, "/我的文件/A 5 2\n"},
      {"rows left out go unless unselected",
       {rec(1, "/我的文件/A", 1), rec(2, "/我的文件/B", 0)},
       {rec(3, "/我的文件/C", 1)},
       "/我的文件/B 2 0\n/我的文件/C 3 1\n"},
      {"an empty selection changes nothing", {rec(1, "/我的文件/A", 1)}, {}, "/我的文件/A 1 1\n"},
      {"additions parents first, negative ids skipped",
       {},
       {rec(7, "/组文件/dev/x", 1), rec(-1, "/组文件/y", 1), rec(0, "/组文件", 1)},
       "/组文件 0 1\n/组文件/dev/x 7 1\n"},
      {"a backslash and blanks belong to the name",
       {},
       {rec(4, "/我的文件/a\\b ", 1)},
       "/我的文件/a\\b  4 1\n"},
  };
  for (const Case& c : cases) {
    synctest::clearSelectionRows();
    OrvaUtil::saveSyncOptions(c.stored);
    OrvaUtil::saveSyncOptions(c.saved);
    EXPECT_EQ(rows(), c.expected) << c.what;
  }
}

TEST(SelectionRows, LoadedSelectionSkipsRowsWithoutOption) {
  synctest::clearSelectionRows();
  int err = 0;
  // A row whose OPTION was never written (as the engine may leave one).
  ASSERT_TRUE(OrvaUtil::localStore->executeSql(
      "INSERT INTO ov_cm_option_sync (FILE_PATH, FILE_ID) VALUES ('/我的文件/none', '8')", &err))
      << err;
  OrvaUtil::saveSyncOptions({rec(5, "/我的文件/A", 2)});
  std::vector<SyncOptionRecord> loaded;
  OrvaUtil::loadSyncOptions(loaded);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].file_path, "/我的文件/A");
  EXPECT_EQ(loaded[0].file_id, 5);
  EXPECT_EQ(loaded[0].option, 2);
  EXPECT_EQ(OrvaUtil::getSyncOption("我的文件/A/"), 2);
  EXPECT_EQ(OrvaUtil::getSyncOption("/我的文件/none"), -1);
  EXPECT_EQ(OrvaUtil::getSyncOption("/我的文件/missing"), -1);

  OrvaUtil::saveSyncOptionsText(R"([{"file_id":"6","file_path":"/我的文件/B","option":"1"}])");
  EXPECT_EQ(OrvaUtil::getSyncOption("/我的文件/B"), 1);
  OrvaUtil::saveSyncOptionsText("not json");
  EXPECT_EQ(OrvaUtil::getSyncOption("/我的文件/B"), 1);
}

TEST(SelectionRows, OpenDbLeavesAnotherUsersDatabase) {
  // A close that failed at logout leaves the last user's file open; the next
  // user's open must not keep working in it.
  const synctest::Accounts& a = synctest::accounts();
  synctest::clearSelectionRows();
  OrvaUtil::saveSyncOptions({rec(5, "/我的文件/ann", 1)});
  ASSERT_TRUE(OrvaUtil::paramManager->setUserId(a.bob));
  OrvaUtil::setUserId(std::to_string(a.bob));
  ASSERT_TRUE(OrvaUtil::openDb());
  EXPECT_EQ(rows(), "");
  OrvaUtil::saveSyncOptions({rec(6, "/我的文件/bob", 1)});
  ASSERT_TRUE(OrvaUtil::closeDb());
  EXPECT_FALSE(OrvaUtil::localStore->isOpen());

  ASSERT_TRUE(OrvaUtil::paramManager->setUserId(a.ann));
  OrvaUtil::setUserId(std::to_string(a.ann));
  ASSERT_TRUE(OrvaUtil::openDb());
  EXPECT_EQ(rows(), "/我的文件/ann 5 1\n");
  EXPECT_TRUE(OrvaUtil::openDb());  // already open for this user
  EXPECT_EQ(rows(), "/我的文件/ann 5 1\n");
}

}  // namespace
