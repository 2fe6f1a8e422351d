// ImpLocalStore: the local store over SQLite.
#include "localstore/imp_local_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <json/json.h>
#include <sqlite3.h>

#include "include/file_info.h"
#include "localstore/damaged_file.h"
#include "localstore/store_tables.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"

using localstore::TableDef;

namespace {

// The any-list of getItemsByPairs is asked in slices of this many values,
// well below SQLite's limit on bound parameters.
const size_t kPairsPerQuery = 500;
// Upper bound on statements_: when prepare meets a new text while this many are cached, it
// finalizes all of them and starts over. Distinct slice texts from getItemsByPairs are what make
// the cache grow.
const size_t kMaxCachedStatements = 256;

// One writer for the whole process, made on first use; a function-local static is initialized once
// even when several threads call at the same time.
LogWriter& storeLog() {
  static LogWriter writer("localstore");
  return writer;
}

// Callers that do not want the code pass a null err.
void setErr(int* err, int code) {
  if (err) *err = code;
}

// Hands a result out: the rows on success, null on failure.
bool handOut(int code, Json::Value* result, Json::Value** rows, int* err) {
  // The code reaches the caller before the rows are decided, so it is reported even when rows is
  // null.
  setErr(err, code);
  // On failure a partly built result is freed, so a caller never receives rows together with a
  // nonzero code.
  if (code != 0) {
    delete result;
    result = nullptr;
  }
  // When the caller gives no place for the rows, the result is freed here. handOut thus takes
  // ownership of result in every case.
  if (rows) {
    *rows = result;
  } else {
    delete result;
  }
  return code == 0;
}

// At most 32 characters are taken, and reading stops at the first NUL, so a field without a
// terminator still yields 32 characters. Example: a field holding "abc" then NULs gives "abc".
std::string hashText(const char (&hash)[33]) { return std::string(hash, strnlen(hash, 32)); }

// Numbers are stored as decimal text; every value in this store is bound as text.
std::string number(int64_t v) { return StringUtil::int64ToString(v); }

// What a free SQL text may do: a condition reads the store's tables; a
// statement also inserts, updates and deletes their rows. Nothing else
// (no PRAGMA, ATTACH, schema change or access to other tables).
struct SqlPolicy {
  // True for getItems conditions and false for executeSql statements.
  bool readOnly;
};

// SQLite can pass a null name for some actions; null counts as not a store table.
bool isStoreTable(const char* name) { return name && localstore::findTable(name) != nullptr; }

int authorize(void* context, int action, const char* arg1, const char*, const char*, const char*) {
  const SqlPolicy* policy = static_cast<const SqlPolicy*>(context);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
      return SQLITE_OK;
    case SQLITE_READ:
      return isStoreTable(arg1) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // A write needs both a writable policy and a store table. Under a condition policy, even a
      // store table is refused.
      return (!policy->readOnly && isStoreTable(arg1)) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

// True when only blanks and semicolons are left: the text held one statement.
bool onlyBlanksLeft(const char* tail) {
  // tail is where sqlite3_prepare_v2 stopped after the first statement, and a null tail counts as
  // empty. Only that first statement was prepared and checked by the authorizer. Any further text
  // is therefore refused rather than ignored, and that includes a trailing SQL comment. Example:
  // "DELETE FROM a; DROP TABLE b" leaves "DROP TABLE b", so this returns false.
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') return false;
  }
  return true;
}

// A condition as getItems takes it: the text after WHERE, with or without
// that word; an empty text matches every row.
std::string conditionBody(const std::string& condition) {
  // The keyword is stripped, in any case, only when blanks, '(' or the end follow it, so a name
  // such as "WHEREAS = 1" stays intact. Example: " where (a = 1) " gives "(a = 1)", and "WHERE"
  // alone gives "", which matches every row.
  std::string body = StringUtil::trim(condition, " \t\r\n");
  if (body.size() >= 5 && StringUtil::toUpper(body.substr(0, 5)) == "WHERE" &&
      (body.size() == 5 || body[5] == ' ' || body[5] == '\t' || body[5] == '\r' || body[5] == '\n' ||
       body[5] == '(')) {
    body = StringUtil::trim(body.substr(5), " \t\r\n");
  }
  return body;
}

// The current row of `stmt` as an object of text values (null for SQL
// NULL); the table's columns start at result column `first`.
Json::Value readRow(const TableDef& table, sqlite3_stmt* stmt, int first) {
  // Key c names result column first + c, so the table's keys must lie in the same order as its
  // columns in columnList.
  Json::Value row(Json::objectValue);
  for (size_t c = 0; c < table.keys.size(); ++c) {
    const int col = static_cast<int>(c) + first;
    // The type is checked first so that SQL NULL and empty text stay distinct; sqlite3_column_text
    // gives a null pointer for both NULL and some failures.
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
      row[table.keys[c]] = Json::Value();
    } else {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // The begin/end constructor keeps the exact byte count that SQLite reports, including any
      // embedded NUL bytes.
      row[table.keys[c]] = Json::Value(text ? text : "", (text ? text : "") + sqlite3_column_bytes(stmt, col));
    }
  }
  return row;
}

// Joins the columns as "A, B, C". This order fixes the result column positions that readRow and
// readFileRows read by index.
std::string columnList(const TableDef& table) {
  std::string out;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) out += ", ";
    out += table.columns[i];
  }
  return out;
}

}  // namespace

ImpLocalStore::ImpLocalStore() = default;

// Taking the lock makes destruction wait for an operation running on another thread before the
// connection is closed.
ImpLocalStore::~ImpLocalStore() {
  std::lock_guard<std::mutex> guard(lock_);
  closeLocked();
}

// Returns a copy, made under the lock, so a concurrent setSyncPath cannot change it while the
// caller reads.
std::wstring ImpLocalStore::syncPath() {
  std::lock_guard<std::mutex> guard(lock_);
  return syncRoot_;
}

void ImpLocalStore::setSyncPath(const std::wstring& root) {
  std::lock_guard<std::mutex> guard(lock_);
  syncRoot_ = root;
}

// The mask keeps the primary code of an extended one. Example: 267 & 0xff is 11, which is
// SQLITE_CORRUPT. Busy, locked or cannot-open errors leave damaged_ unchanged, so openDatabase
// does not move such a file aside. Whatever SQLite reported, the caller gets
// LOCAL_STORE_SQL_ERROR.
int ImpLocalStore::sqlError(const char* what) {
  if (db_) {
    const int primary = sqlite3_errcode(db_) & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) damaged_ = true;
  }
  LOG_ERROR(storeLog(), what << ": " << (db_ ? sqlite3_errmsg(db_) : "no database") << " (" << dbFile_ << ")");
  return LOCAL_STORE_SQL_ERROR;
}

// Any open file is closed first, so a failed open leaves the store closed rather than still
// holding the previous file.
bool ImpLocalStore::openDatabase(const std::wstring& file, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  closeLocked();
  const std::string path = EncodeUtil::wideToUtf8(file);
  // Both are reset so that they describe only this open; damaged_ is read by this method and by
  // nothing else in the store.
  damaged_ = false;
  damagedCopy_.clear();
  int code = openLocked(path);
  // A damaged file is kept aside for whoever wants to look into it, and a
  // new one takes its place: the engine rebuilds the rows from the disk and
  // a full listing, as at a first start with an existing folder.
  if (code != 0 && damaged_) {
    // The selection is read before the move, because afterwards the path names the new, empty
    // file.
    const std::vector<std::vector<std::string>> selection = localstore::readableSelectionRows(path);
    const std::string aside = localstore::moveDamagedAside(path);
    // When the move fails, the failure code stands and no new file is created over the damaged
    // one.
    if (aside.empty()) {
      LOG_ERROR(storeLog(), "the damaged database cannot be moved aside: " << path);
    } else {
      LOG_ERROR(storeLog(), "the database was damaged and is kept as " << aside << "; a new one is made: " << path);
      // Cleared so that a failure of the second open is judged on its own.
      damaged_ = false;
      code = openLocked(path);
      if (code == 0) damagedCopy_ = aside;
      // The user's choice of folders goes over as far as it could be read.
      for (const auto& row : selection) {
        // Copying stops only when the reopen failed. insertRow's own result is not checked, so one
        // bad row neither stops the rest nor changes what openDatabase returns. Each row is taken
        // to hold the three values in the order FILE_ID, FILE_PATH, OPTION.
        if (code != 0) break;
        insertRow("ov_cm_option_sync", {{"FILE_ID", row[0]}, {"FILE_PATH", row[1]}, {"OPTION", row[2]}});
      }
    }
  }
  // The code is that of the last open tried, so a successful reopen reports 0.
  setErr(err, code);
  return code == 0;
}

std::string ImpLocalStore::damagedCopy() {
  std::lock_guard<std::mutex> guard(lock_);
  return damagedCopy_;
}

// An empty name is refused before dbFile_ changes. dbFile_ is set before anything can fail, so
// sqlError's log lines name this file.
int ImpLocalStore::openLocked(const std::string& file) {
  if (file.empty()) return LOCAL_STORE_BAD_ARGUMENT;
  dbFile_ = file;
  // The store names every synced path: it is the user's alone (0600), and
  // so are its WAL and shared-memory files, which SQLite makes with the
  // store's own mode. A new store file is made before SQLite opens it.
  const int fd = platform::openPrivateFile(file, "a");
  // The descriptor serves only to create the file and is closed right away. If it could not be
  // made, sqlite3_open_v2 reports the problem.
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) platform::keepFilePrivate(file + suffix);
  // NOMUTEX drops SQLite's own per-connection mutex, because lock_ already serializes every use.
  // SQLite usually returns a handle even when the open fails, so sqlError can read its message and
  // closeLocked frees it.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const int code = sqlError("cannot open the database");
    closeLocked();
    return code;
  }
  // The open waits up to 5000 ms for a lock held elsewhere before giving up with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  // One connection owns the file while it is open (exclusive locking spares
  // the per-transaction file locks and the shared WAL index).
  std::vector<std::string> setup = {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=WAL",
                                    "PRAGMA synchronous=NORMAL", "BEGIN IMMEDIATE"};
  // The table statements follow BEGIN IMMEDIATE, so the tables and the version row are made in one
  // transaction. A setup that fails part way is rolled back when the connection closes. A damaged
  // file usually fails here first with NOTADB or CORRUPT, which sqlError records.
  for (const std::string& s : localstore::createStatements()) setup.push_back(s);
  for (const std::string& s : setup) {
    if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      const int code = sqlError("cannot set the database up");
      closeLocked();
      return code;
    }
  }
  // A file cut short or overwritten in part opens and sets up without a
  // word; the page check finds it.
  if (!pagesIntact()) {
    damaged_ = true;
    LOG_ERROR(storeLog(), "the database failed its page check (" << file << ")");
    // Rolled back explicitly, so nothing from setup is written into the damaged file before it is
    // closed and moved aside.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    closeLocked();
    return LOCAL_STORE_SQL_ERROR;
  }
  // The layout version: written into a new file; a file of a newer layout
  // is left alone.
  int version = 0;
  sqlite3_stmt* stmt = nullptr;
  // A new file has no version row, so version stays 0; a row read as text is converted with
  // toInt64.
  if (sqlite3_prepare_v2(db_, "SELECT value FROM ov_store_info WHERE name = 'schema_version'", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = static_cast<int>(StringUtil::toInt64(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
  }
  sqlite3_finalize(stmt);
  // Example: a file at layout 3 opened by a store whose STORE_SCHEMA_VERSION is 2 is closed
  // untouched with LOCAL_STORE_NEWER_SCHEMA. damaged_ is not set, so openDatabase does not move
  // the file aside.
  if (version > localstore::STORE_SCHEMA_VERSION) {
    LOG_ERROR(storeLog(), "the database has a newer layout (" << version << "): " << file);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    closeLocked();
    return LOCAL_STORE_NEWER_SCHEMA;
  }
  // The value is built only from the constant layout number.
  const std::string write = "INSERT OR REPLACE INTO ov_store_info (name, value) VALUES ('schema_version', '" +
                            number(localstore::STORE_SCHEMA_VERSION) + "')";
  // Through short-circuit evaluation, only a file that had no version row gets it written; every
  // path that reaches here then commits the setup. A nonzero version at or below the current one
  // is left as stored.
  if ((version == 0 && sqlite3_exec(db_, write.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ||
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int code = sqlError("cannot set the database up");
    closeLocked();
    return code;
  }
  return 0;
}

// quick_check(1) stops at its first finding and answers the single row "ok" when the pages are
// intact. Any other text, no row or a failure to prepare all count as damaged.
bool ImpLocalStore::pagesIntact() {
  sqlite3_stmt* stmt = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* verdict = sqlite3_column_text(stmt, 0);
    ok = verdict != nullptr && std::strcmp(reinterpret_cast<const char*>(verdict), "ok") == 0;
  }
  sqlite3_finalize(stmt);
  return ok;
}

// Cached statements are finalized before the connection closes. sqlite3_close_v2 defers the close
// while any statement is still open. This method can be called when already closed, and dbFile_ is
// kept for later log lines.
void ImpLocalStore::closeLocked() {
  for (auto& s : statements_) sqlite3_finalize(s.second);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Closes whatever file is open and always reports success with code 0.
bool ImpLocalStore::closeDatabase(const std::wstring& file, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  closeLocked();
  setErr(err, 0);
  return true;
}

bool ImpLocalStore::isOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  return db_ != nullptr;
}

// Statements are cached by their exact text. A cached one is reset and its bindings cleared, so it
// comes back ready to bind. The cache keeps ownership: callers reset a statement after use and
// never finalize it. db_ must be open.
int ImpLocalStore::prepare(const std::string& sql, sqlite3_stmt** stmt) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    *stmt = it->second;
    return 0;
  }
  // Statements are kept for reuse; the texts of slices of long pair lists
  // vary, so the cache is emptied when it grows large (no statement is in
  // use between two operations).
  if (statements_.size() >= kMaxCachedStatements) {
    for (auto& s : statements_) sqlite3_finalize(s.second);
    statements_.clear();
  }
  // The length is passed explicitly; only the first statement of the text is prepared.
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), stmt, nullptr) != SQLITE_OK) {
    return sqlError("cannot prepare a statement");
  }
  statements_[sql] = *stmt;
  return 0;
}

// Binds are positional from 1. SQLITE_TRANSIENT makes SQLite copy each value, so the strings may
// go away before the step. A first row counts as success and is discarded. The reset afterwards
// ends the statement, so a later COMMIT is not held up by it.
int ImpLocalStore::runStatement(const std::string& sql, const std::vector<std::string>& binds) {
  sqlite3_stmt* stmt = nullptr;
  if (int code = prepare(sql, &stmt)) return code;
  for (size_t i = 0; i < binds.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), binds[i].data(), static_cast<int>(binds[i].size()),
                      SQLITE_TRANSIENT);
  }
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return sqlError("a statement failed");
  return 0;
}

// Appends one "column = ?" per pair, joined by AND. Example: {A: 1, B: 2} gives "A = ? AND B = ?"
// with binds 1 then 2. Names are mapped through findColumn. An unknown name returns
// LOCAL_STORE_BAD_COLUMN with the clause partly built, which callers discard. An empty map leaves
// the clause empty.
int ImpLocalStore::whereClause(const TableDef& table, const StringMap& where, std::string& clause,
                               std::vector<std::string>& binds) {
  for (const auto& pair : where) {
    const std::string column = localstore::findColumn(table, pair.first);
    if (column.empty()) return LOCAL_STORE_BAD_COLUMN;
    clause += clause.empty() ? "" : " AND ";
    clause += column + " = ?";
    binds.push_back(pair.second);
  }
  return 0;
}

// Reads every row that `where` selects (an SQL condition over the bound
// values), keyed by rowid so that rows keep their insertion order.
int ImpLocalStore::selectRows(const TableDef& table, const std::string& where, const std::vector<std::string>& binds,
                              std::map<int64_t, Json::Value>& out) {
  // rowid is result column 0, so readRow starts at column 1.
  std::string sql = "SELECT rowid, " + columnList(table) + " FROM " + table.name;
  if (!where.empty()) sql += " WHERE " + where;
  sqlite3_stmt* stmt = nullptr;
  if (int code = prepare(sql, &stmt)) return code;
  for (size_t i = 0; i < binds.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), binds[i].data(), static_cast<int>(binds[i].size()),
                      SQLITE_TRANSIENT);
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Keying by rowid means a row selected again, for instance in a later slice, replaces itself
    // instead of appearing twice. The map then lists rows in ascending rowid order.
    out[sqlite3_column_int64(stmt, 0)] = readRow(table, stmt, 1);
  }
  sqlite3_reset(stmt);
  // On a read error, out may already hold some rows; every caller discards them.
  if (rc != SQLITE_DONE) return sqlError("reading rows failed");
  return 0;
}

// The table name is looked up again, and *rows is written only on success, as a new array that
// handOut passes on or frees.
int ImpLocalStore::readAll(const std::string& table, const std::string& where, const std::vector<std::string>& binds,
                           Json::Value** rows) {
  const TableDef* def = localstore::findTable(table);
  if (!def) return LOCAL_STORE_BAD_TABLE;
  std::map<int64_t, Json::Value> found;
  if (int code = selectRows(*def, where, binds, found)) return code;
  Json::Value* result = new Json::Value(Json::arrayValue);
  for (auto& r : found) result->append(std::move(r.second));
  *rows = result;
  return 0;
}

bool ImpLocalStore::executeSql(const std::string& sql, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!db_) {
    setErr(err, LOCAL_STORE_NOT_OPEN);
    return false;
  }
  // The policy lives on the stack, so the authorizer is removed before returning and never points
  // at it afterwards. While it is installed, it does not apply to the store's own statements.
  SqlPolicy policy{false};
  sqlite3_set_authorizer(db_, authorize, &policy);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int code = 0;
  // The free text is prepared outside the cache, so it never lands in statements_. Empty or
  // comment-only text prepares to a null statement and is refused through sqlError.
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK || !stmt) {
    code = sqlError("a statement was refused");
  } else if (!onlyBlanksLeft(tail)) {
    LOG_ERROR(storeLog(), "more than one statement was given");
    code = LOCAL_STORE_BAD_ARGUMENT;
  } else {
    int rc;
    // Every step is taken until SQLITE_DONE; rows a SELECT would return are discarded.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) code = sqlError("a statement failed");
  }
  sqlite3_finalize(stmt);
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  setErr(err, code);
  return code == 0;
}

// Both maps must be non-empty, so an update without a condition is refused. The SET values are
// bound before the WHERE values, matching the order of the marks. Example: values {x: 10} and
// where {y: 7} give "SET x = ? WHERE y = ?" with binds 10 then 7. Matching no row still succeeds.
bool ImpLocalStore::updateItem(const std::string& table, const StringMap& where, const StringMap& values, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  int code = 0;
  const TableDef* def = localstore::findTable(table);
  std::string set, clause;
  std::vector<std::string> binds;
  if (!db_) {
    code = LOCAL_STORE_NOT_OPEN;
  } else if (!def) {
    code = LOCAL_STORE_BAD_TABLE;
  } else if (where.empty() || values.empty()) {
    code = LOCAL_STORE_BAD_ARGUMENT;
  } else {
    for (const auto& pair : values) {
      const std::string column = localstore::findColumn(*def, pair.first);
      if (column.empty()) {
        code = LOCAL_STORE_BAD_COLUMN;
        break;
      }
      set += set.empty() ? "" : ", ";
      set += column + " = ?";
      binds.push_back(pair.second);
    }
    if (code == 0) code = whereClause(*def, where, clause, binds);
    if (code == 0) code = runStatement("UPDATE " + def->name + " SET " + set + " WHERE " + clause, binds);
  }
  setErr(err, code);
  return code == 0;
}

// An empty condition is refused here; clearTable is the call that empties a whole table.
bool ImpLocalStore::deleteItem(const std::string& table, const StringMap& where, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  int code = 0;
  const TableDef* def = localstore::findTable(table);
  std::string clause;
  std::vector<std::string> binds;
  if (!db_) {
    code = LOCAL_STORE_NOT_OPEN;
  } else if (!def) {
    code = LOCAL_STORE_BAD_TABLE;
  } else if (where.empty()) {
    code = LOCAL_STORE_BAD_ARGUMENT;
  } else if ((code = whereClause(*def, where, clause, binds)) == 0) {
    code = runStatement("DELETE FROM " + def->name + " WHERE " + clause, binds);
  }
  setErr(err, code);
  return code == 0;
}

// Removes every row of a known table; the table itself and its layout stay.
bool ImpLocalStore::clearTable(const std::string& table, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  int code = 0;
  const TableDef* def = localstore::findTable(table);
  if (!db_) {
    code = LOCAL_STORE_NOT_OPEN;
  } else if (!def) {
    code = LOCAL_STORE_BAD_TABLE;
  } else {
    code = runStatement("DELETE FROM " + def->name, {});
  }
  setErr(err, code);
  return code == 0;
}

// Rows come back in rowid order. Without an open database the code is LOCAL_STORE_NOT_OPEN and
// *rows is set to null.
bool ImpLocalStore::getAllItems(const std::string& table, Json::Value** rows, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  Json::Value* result = nullptr;
  const int code = db_ ? readAll(table, "", {}, &result) : LOCAL_STORE_NOT_OPEN;
  return handOut(code, result, rows, err);
}

// Answers with every row of ov_cm_file through getAllItems, with its lock and hand-out rules.
bool ImpLocalStore::getPersonItems(Json::Value** rows, int* err) { return getAllItems("ov_cm_file", rows, err); }

bool ImpLocalStore::getPersonChangedItems(Json::Value** rows, int* err) {
  return getAllItems("ov_cm_file", rows, err);
}

bool ImpLocalStore::getShareItems(Json::Value** rows, int* err) { return getAllItems("ov_cm_file", rows, err); }

bool ImpLocalStore::getAllData(const std::string& table, Json::Value** rows, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable(table);
  // db_ is tested first, so a closed store reports LOCAL_STORE_NOT_OPEN even for an unknown table.
  if (!db_ || !def) return handOut(db_ ? LOCAL_STORE_BAD_TABLE : LOCAL_STORE_NOT_OPEN, nullptr, rows, err);
  // The handler asks for its queues at every tick: an empty table is
  // answered by one prepared statement, without a transaction (nothing can
  // be added meanwhile: every write goes through this connection, under
  // lock_).
  sqlite3_stmt* any = nullptr;
  if (int code = prepare("SELECT 1 FROM " + def->name + " LIMIT 1", &any)) return handOut(code, nullptr, rows, err);
  const int probe = sqlite3_step(any);
  sqlite3_reset(any);
  // An empty table is a success with an empty array, not a null.
  if (probe == SQLITE_DONE) return handOut(0, new Json::Value(Json::arrayValue), rows, err);
  if (probe != SQLITE_ROW) return handOut(sqlError("reading rows failed"), nullptr, rows, err);
  // The rows read and their removal form one transaction, and the removal
  // takes exactly the rowids read: nothing added later is lost.
  if (int begun = runStatement("BEGIN IMMEDIATE", {})) return handOut(begun, nullptr, rows, err);
  std::map<int64_t, Json::Value> found;
  int code = selectRows(*def, "", {}, found);
  if (code == 0 && !found.empty()) {
    // Example: rows with rowids 3, 4 and 9 are read, giving "DELETE … WHERE rowid <= 9". Inside
    // the transaction, every row up to 9 was among those read.
    code = runStatement("DELETE FROM " + def->name + " WHERE rowid <= ?", {number(found.rbegin()->first)});
  }
  if (code == 0) code = runStatement("COMMIT", {});
  // A rollback puts back any rows deleted, so a failed drain loses nothing and hands out no rows.
  if (code != 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return handOut(code, nullptr, rows, err);
  }
  Json::Value* result = new Json::Value(Json::arrayValue);
  for (auto& r : found) result->append(std::move(r.second));
  return handOut(0, result, rows, err);
}

// Unlike the other readers, the condition is spliced into the text, so it runs under a read-only
// authorizer. The closing parenthesis follows a newline, so a condition ending in a "--" comment
// still gets closed.
bool ImpLocalStore::getItems(const std::string& table, const std::string& condition, Json::Value** rows, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable(table);
  if (!db_ || !def) return handOut(db_ ? LOCAL_STORE_BAD_TABLE : LOCAL_STORE_NOT_OPEN, nullptr, rows, err);
  const std::string body = conditionBody(condition);
  std::string sql = "SELECT " + columnList(*def) + " FROM " + def->name;
  if (!body.empty()) sql += " WHERE (" + body + "\n)";
  sql += " ORDER BY rowid";
  SqlPolicy policy{true};
  sqlite3_set_authorizer(db_, authorize, &policy);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int code = 0;
  Json::Value* result = nullptr;
  // A condition such as "1; DELETE FROM t" leaves a tail and is refused, since its second
  // statement would never reach the authorizer.
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK || !stmt) {
    code = sqlError("a condition was refused");
  } else if (!onlyBlanksLeft(tail)) {
    code = LOCAL_STORE_BAD_ARGUMENT;
  } else {
    // The array exists only once the statement is prepared; if reading fails, handOut frees it.
    result = new Json::Value(Json::arrayValue);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      result->append(readRow(*def, stmt, 0));
    }
    if (rc != SQLITE_DONE) code = sqlError("reading rows failed");
  }
  sqlite3_finalize(stmt);
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  return handOut(code, result, rows, err);
}

// The all-list is ANDed, and the any-list is ORed in IN groups per column, in slices of
// kPairsPerQuery. With an empty any-list, the loop runs once with no any clause and returns the
// rows the all-list matches, or every row when both lists are empty. Example: 1200 any-pairs give
// three queries, for 0–499, 500–999 and 1000–1199.
bool ImpLocalStore::getItemsByPairs(const std::string& table, const StringPairs& all, const StringPairs& any,
                                    Json::Value** rows, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable(table);
  if (!db_ || !def) return handOut(db_ ? LOCAL_STORE_BAD_TABLE : LOCAL_STORE_NOT_OPEN, nullptr, rows, err);
  std::string allClause;
  std::vector<std::string> allBinds;
  for (const auto& pair : all) {
    const std::string column = localstore::findColumn(*def, pair.first);
    // An unknown column on either list fails the call before any query runs.
    if (column.empty()) return handOut(LOCAL_STORE_BAD_COLUMN, nullptr, rows, err);
    allClause += (allClause.empty() ? "" : " AND ") + column + " = ?";
    allBinds.push_back(pair.second);
  }
  std::vector<std::pair<std::string, std::string>> anyPairs;
  for (const auto& pair : any) {
    const std::string column = localstore::findColumn(*def, pair.first);
    if (column.empty()) return handOut(LOCAL_STORE_BAD_COLUMN, nullptr, rows, err);
    anyPairs.emplace_back(column, pair.second);
  }
  // Rows from all slices of the any-list, each once, in insertion order.
  std::map<int64_t, Json::Value> found;
  size_t start = 0;
  do {
    const size_t end = std::min(anyPairs.size(), start + kPairsPerQuery);
    // The slice grouped by column: (a IN (?, ?) OR b IN (?)).
    std::map<std::string, std::vector<std::string>> byColumn;
    // std::map orders the groups by column name, so the same pairs always build the same text and
    // reuse the cached statement.
    for (size_t i = start; i < end; ++i) byColumn[anyPairs[i].first].push_back(anyPairs[i].second);
    std::string anyClause;
    std::vector<std::string> binds = allBinds;
    for (const auto& group : byColumn) {
      anyClause += (anyClause.empty() ? "" : " OR ") + group.first + " IN (";
      for (size_t i = 0; i < group.second.size(); ++i) {
        anyClause += i ? ", ?" : "?";
        binds.push_back(group.second[i]);
      }
      anyClause += ")";
    }
    std::string where = allClause;
    // Example: all {A: 1} and any {B: 2, B: 3, C: 4} give "A = ? AND (B IN (?, ?) OR C IN (?))"
    // with binds 1, 2, 3, 4.
    if (!anyClause.empty()) where += (where.empty() ? "(" : " AND (") + anyClause + ")";
    // A failure in any slice discards the rows already found in earlier slices.
    if (int code = selectRows(*def, where, binds, found)) return handOut(code, nullptr, rows, err);
    start = end;
  } while (start < anyPairs.size());
  Json::Value* result = new Json::Value(Json::arrayValue);
  for (auto& r : found) result->append(std::move(r.second));
  return handOut(0, result, rows, err);
}

// An empty map builds an empty clause, so every row of the table is returned.
bool ImpLocalStore::findItems(const std::string& table, const StringMap& where, Json::Value** rows, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable(table);
  if (!db_ || !def) return handOut(db_ ? LOCAL_STORE_BAD_TABLE : LOCAL_STORE_NOT_OPEN, nullptr, rows, err);
  std::string clause;
  std::vector<std::string> binds;
  Json::Value* result = nullptr;
  int code = whereClause(*def, where, clause, binds);
  if (code == 0) code = readAll(def->name, clause, binds, &result);
  return handOut(code, result, rows, err);
}

// Returns 0 for a closed store, an unknown table or a failed query, which cannot be told apart
// from an empty table.
int64_t ImpLocalStore::getCount(const std::string& table) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable(table);
  if (!db_ || !def) return 0;
  sqlite3_stmt* stmt = nullptr;
  if (prepare("SELECT COUNT(*) FROM " + def->name, &stmt) != 0) return 0;
  const int64_t count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_reset(stmt);
  return count;
}

// Builds "INSERT INTO t (a, b) VALUES (?, ?)" with the values bound in the order given. The
// not-open check here covers the add methods, which do not test db_ themselves.
int ImpLocalStore::insertRow(const std::string& table, const Columns& values) {
  if (!db_) return LOCAL_STORE_NOT_OPEN;
  std::string names, marks;
  std::vector<std::string> binds;
  for (const auto& v : values) {
    names += (names.empty() ? "" : ", ") + v.first;
    marks += marks.empty() ? "?" : ", ?";
    binds.push_back(v.second);
  }
  return runStatement("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", binds);
}

namespace {

// Every number goes in as decimal text through number, and the names are used exactly as written.
std::vector<std::pair<std::string, std::string>> actionColumns(const SyncAction& a) {
  return {{"file_id", number(a.file_id)},
          {"type", number(a.type)},
          {"file_path", a.file_path},
          {"parent_id", number(a.parent_id)},
          {"hash", a.hash},
          {"new_file_id", number(a.new_file_id)},
          {"new_type", number(a.new_type)},
          {"new_file_path", a.new_file_path},
          {"new_parent_id", number(a.new_parent_id)},
          {"new_hash", a.new_hash},
          {"action", a.action},
          {"confilict", number(a.confilict)},
          {"position", a.position},
          {"size", number(a.size)}};
}

}  // namespace

// A null action is refused with LOCAL_STORE_BAD_ARGUMENT; otherwise one row goes into
// ov_cm_sync_big.
bool ImpLocalStore::addSyncBigItem(const SyncAction* action, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const int code = action ? insertRow("ov_cm_sync_big", actionColumns(*action)) : LOCAL_STORE_BAD_ARGUMENT;
  setErr(err, code);
  return code == 0;
}

// Takes the same columns as addSyncBigItem, but writes into ov_cm_sync_small.
bool ImpLocalStore::addSyncSmallItem(const SyncAction* action, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const int code = action ? insertRow("ov_cm_sync_small", actionColumns(*action)) : LOCAL_STORE_BAD_ARGUMENT;
  setErr(err, code);
  return code == 0;
}

bool ImpLocalStore::addOptionSyncItem(const SyncOptionRecord* option, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const int code = option ? insertRow("ov_cm_option_sync", {{"FILE_ID", number(option->file_id)},
                                                            {"FILE_PATH", option->file_path},
                                                            {"OPTION", number(option->option)}})
                          : LOCAL_STORE_BAD_ARGUMENT;
  setErr(err, code);
  return code == 0;
}

bool ImpLocalStore::addEventItem(const EventRecord* event, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  // The time is stored as the text FileFolderUtil::formatTime makes of m_time.
  const int code = event ? insertRow("ov_cm_event", {{"FILE_ID", number(event->file_id)},
                                                     {"ACTION", event->action},
                                                     {"FILE_PATH", event->file_path},
                                                     {"STATUS", event->status},
                                                     {"M_TIME", FileFolderUtil::formatTime(event->m_time)}})
                         : LOCAL_STORE_BAD_ARGUMENT;
  setErr(err, code);
  return code == 0;
}

bool ImpLocalStore::addFileItem(const FileInfo* file, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  int code = LOCAL_STORE_BAD_ARGUMENT;
  if (file) {
    // The two hash fields go through hashText, so each is stored as at most 32 characters cut at
    // its first NUL.
    code = insertRow("ov_cm_file", {{"FILE_ID", number(file->file_id)},
                                    {"PARENT_ID", number(file->parent_id)},
                                    {"SHARED", number(file->shared)},
                                    {"OWNER", file->owner},
                                    {"TYPE", number(file->type)},
                                    {"FILE_PATH", file->file_path},
                                    {"ATTRIBUTE", file->attribute},
                                    {"SIZE", number(file->size)},
                                    {"HASH_OLD", hashText(file->hash_old)},
                                    {"HASH_NEW", hashText(file->hash_new)},
                                    {"TAG", file->tag},
                                    {"M_TIME", FileFolderUtil::formatTime(file->mtime)},
                                    {"AUTHORITY", file->authority},
                                    {"SCAN", number(file->scan)},
                                    {"CHANGED", number(file->changed)}});
  }
  setErr(err, code);
  return code == 0;
}

// A null rows or a null *rows is harmless. Setting *rows to null afterwards keeps a second call
// from freeing the same value twice.
void ImpLocalStore::freeResult(Json::Value** rows) {
  if (!rows) return;
  delete *rows;
  *rows = nullptr;
}

void ImpLocalStore::freeJson(Json::Value* rows) { delete rows; }

// Streams ov_cm_file in rowid order without building JSON. Each string_view points into SQLite's
// memory and stays valid only until the next step, so a visitor must copy what it keeps. A visitor
// returning false stops the reading, which still counts as success.
bool ImpLocalStore::readFileRows(FileRowVisitor& visitor, int* err) {
  std::lock_guard<std::mutex> guard(lock_);
  const TableDef* def = localstore::findTable("ov_cm_file");
  if (!db_) {
    setErr(err, LOCAL_STORE_NOT_OPEN);
    return false;
  }
  // The view's columns are the table's, in the table's order.
  static_assert(FileRowView::COLUMN_COUNT == 15, "the view has the file table's columns");
  sqlite3_stmt* stmt = nullptr;
  if (int code = prepare("SELECT " + columnList(*def) + " FROM " + def->name + " ORDER BY rowid", &stmt)) {
    setErr(err, code);
    return false;
  }
  FileRowView view;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < FileRowView::COLUMN_COUNT; ++c) {
      FileRowView::Text& text = view.column[c];
      const char* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      // A null pointer marks SQL NULL, so it stays distinct from empty text. The text is fetched
      // before its byte count is read.
      text.null = data == nullptr;
      text.value = data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(stmt, c))) : std::string_view();
    }
    if (!visitor.visitRow(view)) {
      rc = SQLITE_DONE;
      break;
    }
  }
  // The reset ends the read on the cached statement, including after an early stop by the visitor.
  sqlite3_reset(stmt);
  const int code = rc == SQLITE_DONE ? 0 : sqlError("reading rows failed");
  setErr(err, code);
  return code == 0;
}
