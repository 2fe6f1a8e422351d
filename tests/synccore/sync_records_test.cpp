// File-table rows read back into records.
#include <gtest/gtest.h>
#include <json/json.h>

#include "include/file_info.h"
#include "synccore/engine_globals.h"

namespace {

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

TEST(FileRowTest, MissingAndOddColumnsGiveTheRowDefaults) {
  engineSyncRoot = L"/s";
  struct Case {
    const char* row;
    int64_t fileId, parentId;
    int type, shared, changed;
    int64_t size, mtime;
    const char* hashOld;
    const char* hashNew;
    const char* authority;
  };
  const Case cases[] = {
      // Nothing but a path: ids -1, type 255, counters 0, no privileges.
      {R"({"file_path":"/s/我的文件/a"})", -1, -1, 255, 0, 0, 0, 0, "", "", ""},
      // Numbers as JSON numbers or text; a 40-character hash is cut to 32; a
      // null new hash stays empty; "abc" is no time.
      {R"({"file_id":57,"parent_id":"3","type":"1","changed":"1","size":"12","m_time":"abc",
           "hash_old":"0123456789abcdef0123456789abcdef01234567","hash_new":null,"authority":"download",
           "file_path":"/s/组文件/g/x","shared":"0"})",
       57, 3, 1, 2, 1, 12, 0, "0123456789abcdef0123456789abcdef", "", "download"},
      // A real time; the share kind comes from the path, not from the row.
      {R"({"file_path":"/s/我接收的共享/bob/d","m_time":"2023-11-15 06:13:20","shared":"0","type":"0"})", -1, -1, 0,
       1, 0, 0, 1700000000, "", "", ""},
      // Outside the areas and the top folder itself: 255.
      {R"({"file_path":"/elsewhere/x"})", -1, -1, 255, 255, 0, 0, 0, "", "", ""},
      {R"({"file_path":"/s/我的文件"})", -1, -1, 255, 255, 0, 0, 0, "", "", ""},
      // Blanks belong to names: a folder "d " keeps its blank.
      {R"({"file_path":"/s/我的文件/d /a.txt "})", -1, -1, 255, 0, 0, 0, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    Json::Value rows(Json::arrayValue);
    rows.append(Json::Value("not a row"));
    rows.append(parse(c.row));
    FileInfo f;
    ASSERT_TRUE(FileInfo::fromFileRow(f, rows, 1)) << c.row;
    EXPECT_EQ(f.file_id, c.fileId) << c.row;
    EXPECT_EQ(f.parent_id, c.parentId) << c.row;
    EXPECT_EQ(f.type, c.type) << c.row;
    EXPECT_EQ(f.shared, c.shared) << c.row;
    EXPECT_EQ(f.changed, c.changed) << c.row;
    EXPECT_EQ(f.scan, 0) << c.row;
    EXPECT_EQ(f.size, c.size) << c.row;
    EXPECT_EQ(f.mtime, c.mtime) << c.row;
    EXPECT_STREQ(f.hash_old, c.hashOld) << c.row;
    EXPECT_STREQ(f.hash_new, c.hashNew) << c.row;
    EXPECT_EQ(f.authority, c.authority) << c.row;
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.file_path, rows[1]["file_path"].asString()) << c.row;
  }
  EXPECT_EQ(FileInfo().authority, FILE_INFO_DEFAULT_AUTHORITY);
}

TEST(FileRowTest, ABadIndexOrResultLeavesTheRecordReset) {
  Json::Value rows(Json::arrayValue);
  rows.append(parse(R"({"file_id":"5","file_path":"/s/a"})"));
  rows.append(Json::Value("not a row"));
  const struct {
    const char* what;
    Json::Value rows;
    int index;
  } cases[] = {
      {"index equal to the size", rows, 2},
      {"negative index", rows, -1},
      {"an object instead of an array", rows[0], 0},
      {"an element that is no object", rows, 1},
      {"null", Json::Value(), 0},
  };
  for (const auto& c : cases) {
    FileInfo f;
    f.file_id = 99;
    f.file_path = "left over";
    EXPECT_FALSE(FileInfo::fromFileRow(f, c.rows, c.index)) << c.what;
    EXPECT_EQ(f.file_id, -1) << c.what;
    EXPECT_EQ(f.file_path, "") << c.what;
  }
}

}  // namespace
