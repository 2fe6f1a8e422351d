#pragma once
// ImpLocalStore: ILocalStore over one SQLite file per user (WAL journal,
// synchronous=NORMAL), one connection behind one lock. Every map and record
// value is bound; condition texts and statements run under an authorizer
// that keeps them to the store's tables (conditions read only).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/i_local_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace localstore {
struct TableDef;
}

class ImpLocalStore final : public ILocalStore {
 public:
  ImpLocalStore();
  ~ImpLocalStore();
  ImpLocalStore(const ImpLocalStore&) = delete;
  ImpLocalStore& operator=(const ImpLocalStore&) = delete;

  void setSyncPath(const std::wstring& root) override;
  bool openDatabase(const std::wstring& file, int* err) override;
  bool closeDatabase(const std::wstring& file, int* err) override;
  bool executeSql(const std::string& sql, int* err) override;
  bool updateItem(const std::string& table, const StringMap& where, const StringMap& values, int* err) override;
  bool deleteItem(const std::string& table, const StringMap& where, int* err) override;
  bool clearTable(const std::string& table, int* err) override;
  bool getAllItems(const std::string& table, Json::Value** rows, int* err) override;
  bool getPersonItems(Json::Value** rows, int* err) override;
  bool getPersonChangedItems(Json::Value** rows, int* err) override;
  bool getShareItems(Json::Value** rows, int* err) override;
  bool getAllData(const std::string& table, Json::Value** rows, int* err) override;
  bool getItems(const std::string& table, const std::string& condition, Json::Value** rows, int* err) override;
  bool getItemsByPairs(const std::string& table, const StringPairs& all, const StringPairs& any, Json::Value** rows,
                       int* err) override;
  bool findItems(const std::string& table, const StringMap& where, Json::Value** rows, int* err) override;
  int64_t getCount(const std::string& table) override;
  bool addSyncBigItem(const SyncAction* action, int* err) override;
  bool addSyncSmallItem(const SyncAction* action, int* err) override;
  bool addOptionSyncItem(const SyncOptionRecord* option, int* err) override;
  bool addEventItem(const EventRecord* event, int* err) override;
  bool addFileItem(const FileInfo* file, int* err) override;
  bool isOpen() override;
  void freeResult(Json::Value** rows) override;
  void freeJson(Json::Value* rows) override;
  bool readFileRows(FileRowVisitor& visitor, int* err) override;
  std::string damagedCopy() override;

  // The sync root last given (for the store's own log lines).
  std::wstring syncPath();

 private:
  typedef std::vector<std::pair<std::string, std::string>> Columns;  // (column, value)

  // Runs under lock_: each returns 0 or an error code.
  int openLocked(const std::string& file);
  void closeLocked();
  int prepare(const std::string& sql, sqlite3_stmt** stmt);
  int runStatement(const std::string& sql, const std::vector<std::string>& binds);
  int insertRow(const std::string& table, const Columns& values);
  int selectRows(const localstore::TableDef& table, const std::string& where, const std::vector<std::string>& binds,
                 std::map<int64_t, Json::Value>& out);
  int whereClause(const localstore::TableDef& table, const StringMap& where, std::string& clause,
                  std::vector<std::string>& binds);
  int readAll(const std::string& table, const std::string& where, const std::vector<std::string>& binds,
              Json::Value** rows);
  // Logs a refusal; marks the file damaged when SQLite says it is.
  int sqlError(const char* what);
  // The page check of the open file (PRAGMA quick_check).
  bool pagesIntact();

  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string dbFile_;
  // Set while opening when the file turned out damaged (not a database,
  // pages missing or malformed), as opposed to unreachable.
  bool damaged_ = false;
  // The damaged file's new name, when the last open moved one aside.
  std::string damagedCopy_;
  std::wstring syncRoot_;
  std::map<std::string, sqlite3_stmt*> statements_;  // prepared statements by their text
};
