// FileSyncUtil: the file table's writers, readers and deleters, the
// folder-wide routines and the engine's writer of the event table.
#include <json/json.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

using namespace file_sync_detail;

namespace {

// Error codes of this file; kRowNotFound, kEventWithoutPath and kEventNotAdded are returned
// without filling ErrorInfo.
constexpr int kNoStore = 7704;
constexpr int kRowNotFound = 7416;
constexpr int kBadAuthorityId = 7801;
constexpr int kBadJson = 7803;
constexpr int kEventWithoutPath = 7804;
constexpr int kEventNotAdded = 7411;
constexpr int kSomeRowsFailed = 7409;
constexpr int kFolderMissing = 7707;

const char* const kNoStoreByPath = "failed to updateFileTableByPath, m_s_db_manager_i == NULL";
const char* const kNoStoreTable = "failed to updateFileTable, m_s_db_manager_i == NULL";
const char* const kNoStoreRecord = "failed to updateFileTableRecord, m_s_db_manager_i == NULL";

void setError(ErrorInfo& error, int code, const std::string& msg) {
  error.code = code;
  error.msg = msg;
}

// A refused store call must never read as success: a store that gave no code
// is reported as the missing-store code.
int storeCode(int code) { return code != 0 ? code : kNoStore; }

// Text of the area exactly as getSharedType gives it, so an unknown area is stored as its raw
// value, for instance "-1".
std::string sharedFromPath(const std::string& path) {
  return StringUtil::int64ToString(FileSyncUtil::getSharedType(path));
}

// The numeric field, by contrast, maps every value outside 0 to 2 to 255.
uint8_t sharedField(const std::string& path) {
  const int shared = FileSyncUtil::getSharedType(path);
  return shared >= 0 && shared <= 2 ? static_cast<uint8_t>(shared) : 255;
}

// Adds the record; 0, or the store's code with "failed to add file info".
int addFile(ErrorInfo& error, const FileInfo& info) {
  int code = 0;
  // Callers check m_s_db_manager_i before reaching this.
  if (m_s_db_manager_i->addFileItem(&info, &code)) return 0;
  code = storeCode(code);
  setError(error, code, "failed to add file info");
  return code;
}

// Rows of a where-map; false when the look-up failed or found nothing.
bool found(const StringMap& where, Json::Value& rows) {
  int code = 0;
  // False both when the lookup fails and when it succeeds with no rows, so callers cannot tell the
  // two apart.
  return findRows(m_s_db_manager_i, kFileTable, where, rows, code) && hasRows(rows);
}

int deleteRows(const StringMap& where, ErrorInfo& error, const char* failure) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreTable);
    return kNoStore;
  }
  int code = 0;
  if (m_s_db_manager_i->deleteItem(kFileTable, where, &code)) return 0;
  code = storeCode(code);
  setError(error, code, failure);
  return code;
}

// Every row of the file table as records; 0 or the failure of the read.
int readAllFileRows(ErrorInfo& error, std::vector<FileInfo>& out) {
  // out is cleared first; a stop request ends the loop early, and 0 is still returned with the
  // rows read so far.
  out.clear();
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok = m_s_db_manager_i->getAllItems(kFileTable, &raw, &code);
  if (!ok) {
    // On failure any result already returned is freed here, since takeRows is not reached on this
    // path.
    if (raw != nullptr) m_s_db_manager_i->freeResult(&raw);
    code = storeCode(code);
    setError(error, code, "从FILE表中取所有数据出错");
    return code;
  }
  if (raw == nullptr) {
    setError(error, kNoStore, "返回的json对象为空");
    return kNoStore;
  }
  Json::Value rows;
  takeRows(m_s_db_manager_i, raw, rows);
  if (!rows.isArray()) {
    setError(error, kBadJson, "JSON字符串不合法");
    return kBadJson;
  }
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    if (syncStopFlag) break;
    FileInfo info;
    // Rows that fromFileRow cannot parse are skipped without failing the read.
    if (FileInfo::fromFileRow(info, rows, static_cast<int>(i))) out.push_back(info);
  }
  return 0;
}

// True when `path` equals `folder` or lies below it.
bool atOrBelow(const std::string& path, const std::string& folder) {
  // The comparison is case-sensitive and prefix-based: folder "/a" matches "/a" and "/a/x" but not
  // "/ab"; a folder already ending in "/" is used as is.
  if (path == folder) return true;
  if (folder.empty()) return false;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---- whole-row writers ----

int FileSyncUtil::updateFileTableByPath(ErrorInfo& error, FileInfo& info) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreByPath);
    return kNoStore;
  }
  // Copied because the row is found, updated and reported by this path.
  const std::string path = info.file_path;
  Json::Value rows;
  int code = 0;
  const bool looked = findRows(m_s_db_manager_i, kFileTable, {{"FILE_PATH", path}}, rows, code);
  if (looked && hasRows(rows)) {
    StringMap values = fileColumns(info, sharedFromPath(path));
    // FILE_PATH is the key of the update, so it is not rewritten.
    values.erase("FILE_PATH");
    const int rc = updateDbFile(error, values, {{"FILE_PATH", path}});
    if (rc != 0) {
      LOG_ERROR(fileSyncLog(), "FileSyncUtil::updateDbFile failed,error code:" << rc << "," << info.file_id << ","
                                                                          << path);
    }
    return rc;
  }
  // A new row takes its shared field from the path; the update above writes SHARED as text from
  // the same source.
  info.shared = sharedField(path);
  const int rc = addFile(error, info);
  if (rc != 0) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::add failed,error code:" << rc << "," << info.file_id << "," << path);
  }
  return rc;
}

// Finds the row by path but writes every column of info, FILE_PATH included, so a row can move
// from path to info.file_path; when no row exists, info is added as a new one.
int FileSyncUtil::updateFileTableForPath(ErrorInfo& error, const std::string& path, FileInfo& info) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreByPath);
    return kNoStore;
  }
  Json::Value rows;
  if (found({{"FILE_PATH", path}}, rows)) {
    return updateDbFile(error, fileColumns(info, sharedFromPath(info.file_path)), {{"FILE_PATH", path}});
  }
  info.shared = sharedField(info.file_path);
  return addFile(error, info);
}

int FileSyncUtil::updateFileTableByOldPath(ErrorInfo& error, const std::string& oldPath, FileInfo& info) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreByPath);
    return kNoStore;
  }
  // Update only: no row is added when oldPath matches nothing.
  return updateDbFile(error, fileColumns(info, sharedFromPath(info.file_path)), {{"FILE_PATH", oldPath}});
}

int FileSyncUtil::updateFileTableById(int64_t id, ErrorInfo& error, FileInfo& info) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreByPath);
    return kNoStore;
  }
  // Keyed by the id argument, while the FILE_ID column is written from info.file_id.
  return updateDbFile(error, fileColumns(info, sharedFromPath(info.file_path)),
                      {{"FILE_ID", StringUtil::int64ToString(id)}});
}

// Keyed by info.file_id; unlike the path writers, SHARED comes from info.shared rather than from
// the path.
int FileSyncUtil::updateFileTable(FileInfo& info, ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreTable);
    return kNoStore;
  }
  const StringMap where = {{"FILE_ID", StringUtil::int64ToString(info.file_id)}};
  Json::Value rows;
  if (found(where, rows)) {
    StringMap values = fileColumns(info, StringUtil::int64ToString(static_cast<int>(info.shared)));
    values.erase("FILE_ID");
    return updateDbFile(error, values, where);
  }
  return addFile(error, info);
}

// ---- writers of some columns ----

int FileSyncUtil::updateFileTableRecord(int64_t id, const std::string& path, int type, ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreRecord);
    return kNoStore;
  }
  const std::string idText = StringUtil::int64ToString(id);
  // Every branch resets TAG and CHANGED and recomputes SHARED from path.
  StringMap values = {{"SHARED", sharedFromPath(path)},
                      {"TYPE", StringUtil::int64ToString(type)},
                      {"TAG", ""},
                      {"CHANGED", "0"}};
  Json::Value rows;
  // A match by path takes precedence and is given the new id; failing that, a match by id is given
  // the new path.
  if (found({{"FILE_PATH", path}}, rows)) {
    values["FILE_ID"] = idText;
    return updateDbFile(error, values, {{"FILE_PATH", path}});
  }
  if (found({{"FILE_ID", idText}}, rows)) {
    values["FILE_PATH"] = path;
    return updateDbFile(error, values, {{"FILE_ID", idText}});
  }
  // Neither key matched: kRowNotFound is returned with error left untouched.
  return kRowNotFound;
}

int FileSyncUtil::updateFileTableRecordByPath(const std::string& oldPath, const std::string& newPath, int type,
                                              ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreRecord);
    return kNoStore;
  }
  // Both path and type must match, so a file and a folder with the same path are kept apart.
  const StringMap where = {{"FILE_PATH", oldPath}, {"TYPE", StringUtil::int64ToString(type)}};
  Json::Value rows;
  if (!found(where, rows)) return kRowNotFound;
  // The move also recomputes SHARED for the new path and clears the change flags.
  return updateDbFile(error, {{"FILE_PATH", newPath}, {"SHARED", sharedFromPath(newPath)}, {"TAG", ""}, {"CHANGED", "0"}},
                      where);
}

int FileSyncUtil::clearFileChangeFlags(const std::string& path, ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, kNoStoreRecord);
    return kNoStore;
  }
  return updateDbFile(error, {{"TAG", ""}, {"CHANGED", "0"}}, {{"FILE_PATH", path}});
}

int FileSyncUtil::setRowSyncedByPath(ErrorInfo& error, const std::string& path) {
  // The path is normalised here, unlike the other writers, and HASH_NEW is cleared along with the
  // flags.
  return updateDB(error, kFileTable, {{"CHANGED", "0"}, {"TAG", ""}, {"HASH_NEW", ""}},
                  {{"FILE_PATH", FileSyncUtil::normalisePath(path)}});
}

int FileSyncUtil::updateShareFileInfoAuthority(const std::string& authority, int64_t fileId, ErrorInfo& error) {
  // Ids below 1 are refused before any store call, for example 0 or -1.
  if (fileId < 1) {
    setError(error, kBadAuthorityId, "failed to updateShareFileInfoAuthority, file_id < 1");
    return kBadAuthorityId;
  }
  return updateDB(error, kFileTable, {{"AUTHORITY", authority}}, {{"FILE_ID", StringUtil::int64ToString(fileId)}});
}

void FileSyncUtil::setSyncedValues(StringMap& values) {
  bool changed = false, tag = false, hashNew = false;
  // Keys are matched case-insensitively, so an existing "tag" is cleared in place rather than a
  // second "TAG" being added.
  for (auto& kv : values) {
    const std::string key = StringUtil::toLower(kv.first);
    if (key == "changed") {
      kv.second = "0";
      changed = true;
    } else if (key == "tag") {
      kv.second.clear();
      tag = true;
    } else if (key == "hash_new") {
      kv.second.clear();
      hashNew = true;
    }
  }
  // Missing keys are added in upper case, so the map always ends with all three set.
  if (!changed) values["CHANGED"] = "0";
  if (!tag) values["TAG"] = "";
  if (!hashNew) values["HASH_NEW"] = "";
}

int FileSyncUtil::updateDB(ErrorInfo& error, const std::string& table, const StringMap& values,
                           const StringMap& where) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, "failed to updateDB, m_s_db_manager_i == NULL");
    return kNoStore;
  }
  int code = 0;
  // Only a false result from updateItem counts as failure; the number of rows touched is not
  // checked.
  if (m_s_db_manager_i->updateItem(table, where, values, &code)) return 0;
  code = storeCode(code);
  setError(error, code, "failed to updateDB, updateItem return error");
  return code;
}

int FileSyncUtil::updateDbFile(ErrorInfo& error, const StringMap& values, const StringMap& where) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, "failed to updateDbFile, m_s_db_manager_i == NULL");
    return kNoStore;
  }
  int code = 0;
  // Same as updateDB, with the table fixed to the file table.
  if (m_s_db_manager_i->updateItem(kFileTable, where, values, &code)) return 0;
  code = storeCode(code);
  setError(error, code, "failed to updateDbSync, update big sync item error");
  return code;
}

// ---- readers ----

bool FileSyncUtil::getFileRowByPath(const std::string& path, FileInfo& out) {
  // out is reset first, so every false return leaves an empty record; when several rows match,
  // only the first is read.
  out.reset();
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value rows;
  return found({{"FILE_PATH", path}}, rows) && FileInfo::fromFileRow(out, rows, 0);
}

bool FileSyncUtil::getFileRowById(int64_t id, FileInfo& out) {
  out.reset();
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value rows;
  return found({{"FILE_ID", StringUtil::int64ToString(id)}}, rows) && FileInfo::fromFileRow(out, rows, 0);
}

int64_t FileSyncUtil::getParentIdForPath(const std::string& path) {
  const int level = getMyFilesLevel(path);
  // Levels 0 and 1 have no parent row and get 0.
  if (level == 0 || level == 1) return 0;
  const int shared = getSharedType(path);
  if (shared < 0 || shared > 2) return -1;
  // In area 1 a depth-3 path also gets parent 0 without any lookup.
  if (shared == 1 && getPathDepth(path) == 3) return 0;
  FileInfo parent;
  // Otherwise the parent is the row of the parent folder; -1 when that row is missing.
  if (!getFileRowByPath(FileFolderUtil::getParentDir(FileSyncUtil::normalisePath(path)), parent)) return -1;
  return parent.file_id;
}

// ---- deleters ----
// Rows carry SHARED as their writer stored it ("-1", "255" or the area), so
// a delete never matches on it: path (and id) identify the row.

int FileSyncUtil::deleteFileRowByPath(const std::string& path, ErrorInfo& error) {
  return deleteRows({{"FILE_PATH", path}, {"SHARED", "0"}}, error, "删除与路径匹配的记录出错");
}

int FileSyncUtil::deleteFileRowByIdPath(int64_t id, const std::string& path, ErrorInfo& error) {
  return deleteRows({{"FILE_ID", StringUtil::int64ToString(id)}, {"FILE_PATH", path}}, error,
                    "删除与FILE_ID匹配的记录出错");
}

// shared is ignored: the row is identified by its path alone.
int FileSyncUtil::deleteFileRowByPathShared(const std::string& path, int /*shared*/, ErrorInfo& error) {
  return deleteRows({{"FILE_PATH", path}}, error, "删除与路径匹配的记录出错");
}

int FileSyncUtil::deleteFileRow(int64_t id, const std::string& path, int /*shared*/, ErrorInfo& error) {
  return deleteRows({{"FILE_ID", StringUtil::int64ToString(id)}, {"FILE_PATH", path}}, error,
                    "删除与FILE_ID匹配的记录出错");
}

// ---- folder-wide routines ----

bool FileSyncUtil::deleteFileRowsLike(const std::string& path, ErrorInfo& error) {
  // Returns false for an empty folder, a missing store or a failed query; otherwise true, whatever
  // the individual deletes returned.
  const std::string folder = FileSyncUtil::normalisePath(path);
  if (folder.empty() || m_s_db_manager_i == nullptr) return false;
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok =
      m_s_db_manager_i->getItems(kFileTable, local_store_sql::sqlAtOrBelow("FILE_PATH", folder), &raw, &code);
  Json::Value rows;
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok) return false;
  if (!rows.isNull() && !rows.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    FileInfo info;
    if (!FileInfo::fromFileRow(info, rows, static_cast<int>(i))) continue;
    // Each row is deleted by id and path, and a failed delete does not stop the loop.
    deleteFileRow(info.file_id, info.file_path, info.shared, error);
  }
  return true;
}

int FileSyncUtil::deleteFileRowsUnderPath(const std::string& path, ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, "数据库管理对象为空");
    return kNoStore;
  }
  std::vector<FileInfo> records;
  const int rc = readAllFileRows(error, records);
  // Every row of the table is read and filtered here, rather than filtered by the store.
  if (rc != 0) return rc;
  const std::string folder = StringUtil::toLower(FileSyncUtil::normalisePath(path));
  // An empty folder after normalising deletes nothing and returns 0.
  if (folder.empty()) return 0;
  bool failed = false;
  for (const FileInfo& info : records) {
    if (!atOrBelow(StringUtil::toLower(FileSyncUtil::normalisePath(info.file_path)), folder)) continue;
    // Rows whose file still exists on disk are kept; only rows of vanished files go.
    if (FileFolderUtil::pathExists(EncodeUtil::utf8ToWide(info.file_path))) continue;
    ErrorInfo ignored;
    // Each delete runs regardless of earlier failures; one failure turns the whole result into
    // kSomeRowsFailed.
    if (deleteFileRowByPathShared(info.file_path, info.shared, ignored) != 0) failed = true;
  }
  if (failed) {
    setError(error, kSomeRowsFailed, "删除数据库中的记录出错");
    return kSomeRowsFailed;
  }
  return 0;
}

bool FileSyncUtil::tagSubtreeDeletedInDb(const std::string& path) {
  const std::string folder = FileSyncUtil::normalisePath(path);
  if (m_s_db_manager_i == nullptr || folder.empty()) return false;
  // The rows are marked, not removed: TAG becomes 'delete' and CHANGED '1' for the paths sqlBelow
  // selects.
  const std::string sql = "UPDATE ov_cm_file SET TAG = 'delete', CHANGED = '1' WHERE " +
                          local_store_sql::sqlBelow("FILE_PATH", folder);
  int code = 0;
  if (m_s_db_manager_i->executeSql(sql, &code)) return true;
  LOG_ERROR(fileSyncLog(), "执行SQL语句出错," << sql << ",error code:" << code);
  return false;
}

int FileSyncUtil::renameFolderInFileTable(const std::string& newDir, const std::string& oldDir,
                                          ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) {
    setError(error, kNoStore, "数据库管理对象为空");
    return kNoStore;
  }
  // The caller moved the folder already: the new one must be there.
  const std::string target = FileSyncUtil::normalisePath(newDir);
  // The target must already be a directory on disk when the table is rewritten.
  if (target.empty() || !FileFolderUtil::isDirectory(EncodeUtil::utf8ToWide(target))) {
    setError(error, kFolderMissing, "目标目录不存在");
    return kFolderMissing;
  }
  const std::string source = FileSyncUtil::normalisePath(oldDir);
  if (source.empty()) {
    setError(error, kFolderMissing, "源目录不存在");
    return kFolderMissing;
  }
  std::vector<FileInfo> records;
  // All rows are read before any is rewritten, so renamed rows are not met again in the loop.
  const int rc = readAllFileRows(error, records);
  if (rc != 0) return rc;
  bool failed = false;
  for (const FileInfo& info : records) {
    // The source itself matches as well: its row is renamed to the target exactly.
    if (!atOrBelow(info.file_path, source)) continue;
    std::string newPath = target;
    if (info.file_path != source) {
      const std::string rest = StringUtil::trim(info.file_path.substr(source.size()), "\r\n/");
      // Example: source "/a/b", target "/a/c", row "/a/b/d/e" gives rest "d/e" and new path
      // "/a/c/d/e".
      newPath = target + "/" + rest;
    }
    ErrorInfo ignored;
    // Each row is moved by path and type, which also recomputes SHARED and clears the change
    // flags; failures are collected rather than stopping the loop.
    if (updateFileTableRecordByPath(info.file_path, newPath, info.type, ignored) != 0) failed = true;
  }
  if (failed) {
    setError(error, kSomeRowsFailed, "更新数据库中的记录出错");
    return kSomeRowsFailed;
  }
  return 0;
}

// ---- event table ----

int FileSyncUtil::upsertEventRow(EventRecord& event) {
  if (m_s_db_manager_i == nullptr) return kNoStore;
  if (event.file_path.empty()) return kEventWithoutPath;
  Json::Value rows;
  int code = 0;
  // The table is keyed by FILE_PATH: a failed lookup returns the store's code, never 0.
  if (!findRows(m_s_db_manager_i, kEventTable, {{"FILE_PATH", event.file_path}}, rows, code)) {
    return storeCode(code);
  }
  if (!hasRows(rows)) {
    // No row yet, so one is added; a refused add returns kEventNotAdded.
    return m_s_db_manager_i->addEventItem(&event, &code) ? 0 : kEventNotAdded;
  }
  ErrorInfo error;
  // Otherwise the existing row is rewritten in place, with M_TIME stored as formatted text; the
  // ErrorInfo is local, so only the code reaches the caller.
  return updateDB(error, kEventTable,
                  {{"FILE_ID", StringUtil::int64ToString(event.file_id)},
                   {"FILE_PATH", event.file_path},
                   {"ACTION", event.action},
                   {"STATUS", event.status},
                   {"M_TIME", FileFolderUtil::formatTime(event.m_time)}},
                  {{"FILE_PATH", event.file_path}});
}
