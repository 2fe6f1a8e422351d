// The table layout of the local store.
#include "localstore/store_tables.h"

#include "shared/string_util.h"

namespace localstore {

namespace {

const std::vector<std::string> kQueueColumns = {"file_id",     "type",          "file_path", "parent_id",
                                                "hash",        "new_file_id",   "new_type",  "new_file_path",
                                                "new_parent_id", "new_hash",    "action",    "confilict",
                                                "position",    "size"};

std::vector<TableDef> buildTables() {
  std::vector<TableDef> tables = {
      {"ov_cm_file",
       {"FILE_ID", "PARENT_ID", "SHARED", "OWNER", "TYPE", "FILE_PATH", "ATTRIBUTE", "SIZE", "HASH_OLD", "HASH_NEW",
        "TAG", "M_TIME", "AUTHORITY", "SCAN", "CHANGED"},
       {"FILE_PATH", "FILE_ID", "PARENT_ID"},
       {}},
      {"ov_cm_event", {"FILE_ID", "ACTION", "FILE_PATH", "STATUS", "M_TIME"}, {"FILE_PATH"}, {}},
      {"ov_cm_sync_small", kQueueColumns, {}, {}},
      {"ov_cm_sync_big", kQueueColumns, {}, {}},
      {"ov_cm_option_sync", {"FILE_ID", "FILE_PATH", "OPTION"}, {"FILE_PATH", "FILE_ID"}, {}},
  };
  for (TableDef& t : tables) {
    for (const std::string& c : t.columns) t.keys.push_back(StringUtil::toLower(c));
  }
  return tables;
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StringUtil::toLower(a) == StringUtil::toLower(b);
}

}  // namespace

const std::vector<TableDef>& storeTables() {
  static const std::vector<TableDef> tables = buildTables();
  return tables;
}

const TableDef* findTable(const std::string& name) {
  for (const TableDef& t : storeTables()) {
    if (sameName(t.name, name)) return &t;
  }
  return nullptr;
}

std::string findColumn(const TableDef& table, const std::string& name) {
  for (const std::string& c : table.columns) {
    if (sameName(c, name)) return c;
  }
  return std::string();
}

std::vector<std::string> createStatements() {
  std::vector<std::string> out;
  out.push_back("CREATE TABLE IF NOT EXISTS ov_store_info (name TEXT PRIMARY KEY, value TEXT)");
  for (const TableDef& t : storeTables()) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      if (i) sql += ", ";
      sql += t.columns[i] + " TEXT";
      if (sameName(t.columns[i], "FILE_PATH")) sql += " COLLATE NOCASE";
    }
    sql += ")";
    out.push_back(sql);
    for (const std::string& c : t.indexed) {
      out.push_back("CREATE INDEX IF NOT EXISTS " + t.name + "_" + StringUtil::toLower(c) + " ON " + t.name + " (" +
                    c + ")");
    }
  }
  return out;
}

}  // namespace localstore
