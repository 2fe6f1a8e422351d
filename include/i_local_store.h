#pragma once
// ILocalStore: the database manager of OV_LocalStore (create_db_manager /
// delete_db_manager). It keeps one user's tables ov_cm_file, ov_cm_event,
// ov_cm_sync_small, ov_cm_sync_big and ov_cm_option_sync in one database file
// and is shared by the client, the sync engine, the file watcher, the disk
// scan and the ignore rules; every operation is serialised inside the store.
//
// Conventions of every operation:
//   - texts are UTF-8; `err` (may be null) receives the store's error code
//     (0 when done); a bool result is true when done;
//   - a where-map or values-map is a StringMap from column name to value
//     (column names are matched without regard to letter case; the callers
//     write them in upper case); a row matches a where-map when it has every
//     pair; values are always bound, never pasted into SQL;
//   - a read stores in *rows a store-made Json::Value array of row objects
//     with lower-case keys and text values (an empty array when nothing
//     matched, null when the call failed); the caller hands it back with
//     freeResult(&rows) or freeJson(rows), also after a failed call.
//
// The slot order below is the binary interface and must not change; there is
// no virtual destructor (the object is destroyed only by delete_db_manager).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

struct FileInfo;
struct SyncAction;
struct EventRecord;
struct SyncOptionRecord;

// Column name -> value.
typedef std::map<std::string, std::string> StringMap;
// (column name, value) pairs, in the caller's order.
typedef std::vector<std::pair<std::string, std::string>> StringPairs;

// One ov_cm_file row as the row reader (slot 24) hands it out: the column
// texts as the database holds them, valid only while the visitor runs.
struct FileRowView {
  enum Column {
    FILE_ID, PARENT_ID, SHARED, OWNER, TYPE, FILE_PATH, ATTRIBUTE, SIZE,
    HASH_OLD, HASH_NEW, TAG, M_TIME, AUTHORITY, SCAN, CHANGED, COLUMN_COUNT
  };
  struct Text {
    std::string_view value;
    bool null = true;  // SQL NULL (a missing member of a JSON row)
  };
  Text column[COLUMN_COUNT];
  const Text& operator[](Column c) const { return column[c]; }
};

// Receives the rows of the row reader one at a time.
class FileRowVisitor {
 public:
  // One row; false ends the read (the read still counts as done).
  virtual bool visitRow(const FileRowView& row) = 0;

 protected:
  ~FileRowVisitor() = default;
};

class ILocalStore {
 public:
  // slot 0: the sync root; given before a database is opened and whenever the
  // root changes. Kept for the store's own use (see localstore/README.md).
  virtual void setSyncPath(const std::wstring& root) = 0;
  // slot 1: opens (creating when missing) the database file; a database open
  // before is closed first.
  virtual bool openDatabase(const std::wstring& file, int* err) = 0;
  // slot 2: closes the database (the file named need not be the open one).
  virtual bool closeDatabase(const std::wstring& file, int* err) = 0;
  // slot 3: runs one SQL statement (values only through sqlLiteral /
  // sqlLikePrefix below).
  virtual bool executeSql(const std::string& sql, int* err) = 0;
  // slot 4: sets `values` on every row matching `where`.
  virtual bool updateItem(const std::string& table, const StringMap& where, const StringMap& values,
                          int* err) = 0;
  // slot 5: deletes every row matching `where`.
  virtual bool deleteItem(const std::string& table, const StringMap& where, int* err) = 0;
  // slot 6: empties the table.
  virtual bool clearTable(const std::string& table, int* err) = 0;
  // slot 7: every row of the table, in insertion order; the table is unchanged.
  virtual bool getAllItems(const std::string& table, Json::Value** rows, int* err) = 0;
  // slot 8: every ov_cm_file row (the own-files comparison filters them).
  virtual bool getPersonItems(Json::Value** rows, int* err) = 0;
  // slot 9: every ov_cm_file row (the caller keeps those with changed 1).
  virtual bool getPersonChangedItems(Json::Value** rows, int* err) = 0;
  // slot 10: every ov_cm_file row (the share comparison keeps the shared ones).
  virtual bool getShareItems(Json::Value** rows, int* err) = 0;
  // slot 11: every row of the table, in insertion order; exactly the rows
  // handed out leave the table (a row added meanwhile stays).
  virtual bool getAllData(const std::string& table, Json::Value** rows, int* err) = 0;
  // slot 12: the rows satisfying an SQL condition (the text after WHERE).
  virtual bool getItems(const std::string& table, const std::string& condition, Json::Value** rows,
                        int* err) = 0;
  // slot 13: the rows having every pair of `all` and (when `any` is not
  // empty) at least one pair of `any`.
  virtual bool getItemsByPairs(const std::string& table, const StringPairs& all, const StringPairs& any,
                               Json::Value** rows, int* err) = 0;
  // slot 14: the rows matching `where`.
  virtual bool findItems(const std::string& table, const StringMap& where, Json::Value** rows, int* err) = 0;
  // slot 15: the number of rows; 0 for an empty table or on failure.
  virtual int64_t getCount(const std::string& table) = 0;
  // slot 16: adds an ov_cm_sync_big row from the record.
  virtual bool addSyncBigItem(const SyncAction* action, int* err) = 0;
  // slot 17: adds an ov_cm_sync_small row from the record.
  virtual bool addSyncSmallItem(const SyncAction* action, int* err) = 0;
  // slot 18: adds an ov_cm_option_sync row from the record.
  virtual bool addOptionSyncItem(const SyncOptionRecord* option, int* err) = 0;
  // slot 19: adds an ov_cm_event row; its time as the database time text.
  virtual bool addEventItem(const EventRecord* event, int* err) = 0;
  // slot 20: adds an ov_cm_file row from every column of the record.
  virtual bool addFileItem(const FileInfo* file, int* err) = 0;
  // slot 21: true while a database file is open.
  virtual bool isOpen() = 0;
  // slot 22: releases a result and clears the caller's pointer.
  virtual void freeResult(Json::Value** rows) = 0;
  // slot 23: releases a result.
  virtual void freeJson(Json::Value* rows) = 0;
  // slot 24, a fast path beside slots 8 to 10: every ov_cm_file row, in
  // insertion order, handed to `visitor` as its column texts straight from
  // the database, so that a caller builds its own records without a result
  // in between. The visitor runs while the store is held: it must not call
  // the store. True when the rows were handed out (or the visitor ended the
  // read). A store without this path answers false with
  // LOCAL_STORE_NO_ROW_READER; callers then read through slots 8 to 10.
  virtual bool readFileRows(FileRowVisitor& visitor, int* err);
  // slot 25: where the open database's damaged predecessor was moved aside
  // when the last openDatabase found the file damaged and made a new one;
  // empty when it opened the file as it was. A store without it answers empty.
  virtual std::string damagedCopy();

 protected:
  ~ILocalStore() = default;
};

// Error codes of the store (besides 0 = done).
enum LocalStoreError {
  LOCAL_STORE_NOT_OPEN = 7601,      // no database is open
  LOCAL_STORE_BAD_TABLE = 7602,     // unknown table name
  LOCAL_STORE_BAD_COLUMN = 7603,    // unknown column name in a map or pair list
  LOCAL_STORE_BAD_ARGUMENT = 7604,  // null record, empty where-map or values-map
  LOCAL_STORE_SQL_ERROR = 7605,     // SQLite refused the statement or the file
  LOCAL_STORE_NEWER_SCHEMA = 7606,  // the file was written by a newer store layout
  LOCAL_STORE_NO_ROW_READER = 7607,  // the store has no readFileRows (slot 24)
};

inline bool ILocalStore::readFileRows(FileRowVisitor&, int* err) {
  if (err) *err = LOCAL_STORE_NO_ROW_READER;
  return false;
}

inline std::string ILocalStore::damagedCopy() { return std::string(); }

// Exports of libOV_LocalStore.so, resolved by name.
extern "C" {
typedef ILocalStore* (*CreateDbManagerFn)();
typedef void (*DeleteDbManagerFn)();
}

// Writing values into condition texts and statements for getItems and
// executeSql: this is the only way a value may enter SQL text.
namespace local_store_sql {

// An SQL text literal: the text in single quotes, every single quote doubled.
inline std::string sqlLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\0') break;  // SQL text ends at a NUL; no path holds one
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// A LIKE pattern with its escape clause that matches every text starting
// with `prefix`, the prefix taken literally: "%", "_" and "!" are escaped
// with "!". Used as: column + " LIKE " + sqlLikePrefix(prefix).
inline std::string sqlLikePrefix(const std::string& prefix) {
  std::string pattern;
  pattern.reserve(prefix.size() + 2);
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += c;
  }
  pattern += '%';
  return sqlLiteral(pattern) + " ESCAPE '!'";
}

// The condition "column lies strictly below the folder": it begins with the
// folder followed by "/" (a folder that already ends in "/" gets none more).
inline std::string sqlBelow(const std::string& column, const std::string& folder) {
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return column + " LIKE " + sqlLikePrefix(prefix);
}

// The condition "column equals the folder or lies below it".
inline std::string sqlAtOrBelow(const std::string& column, const std::string& folder) {
  return "(" + column + " = " + sqlLiteral(folder) + " OR " + sqlBelow(column, folder) + ")";
}

}  // namespace local_store_sql
