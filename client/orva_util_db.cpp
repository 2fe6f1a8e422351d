// OrvaUtil: the user's local database and the selective-sync rows of
// ov_cm_option_sync. The client writes only the difference between a new
// selection and the stored rows; the sync engine reads the same rows.
#include <json/json.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "client/client_log.h"
#include "client/orva_util.h"
#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"

namespace {

// Table name passed to every getAllItems, findItems, deleteItem and updateItem call in this file.
const char* const kOptionTable = "ov_cm_option_sync";

// The database file the client opened last (empty after a close).
std::mutex g_dbMutex;
// Guarded by g_dbMutex. openDb compares it with the wanted file to skip a reopen, and both openDb
// and closeDb clear it after a close.
std::wstring g_openDbFile;

std::string rowText(const Json::Value& row, const char* key, const std::string& missing) {
  return EncodeUtil::getJsonString(row, key, missing);
}

// Records of a JSON array of rows; missing ids and options read as "0".
void recordsOfRows(const Json::Value& rows, std::list<SyncOptionRecord>& out, bool trimPath) {
  // Non-object entries and rows whose path ends up empty are skipped, so out may get fewer records
  // than rows has entries. Records are appended and out is not cleared first.
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    const Json::Value& row = rows[i];
    if (!row.isObject()) continue;
    SyncOptionRecord r;
    r.file_id = StringUtil::toInt64(rowText(row, "file_id", "0"));
    r.file_path = rowText(row, "file_path", "");
    // Trimming line breaks first means a path made only of "\r\n" is dropped by the emptiness test
    // below.
    if (trimPath) r.file_path = StringUtil::trim(r.file_path, "\r\n");
    r.option = static_cast<int32_t>(StringUtil::toInt64(rowText(row, "option", "0")));
    if (!r.file_path.empty()) out.push_back(r);
  }
}

}  // namespace

// Every key gets exactly one leading slash and no trailing one: "a/b/", "/a/b" and "//a/b\n" all
// give "/a/b", and an empty path gives "/".
std::string OrvaUtil::optionRowKey(const std::string& path) {
  // A "\" is an ordinary name character here; blanks belong to names.
  return "/" + StringUtil::trim(path, "/\r\n");
}

// Counts the slashes left after trimming, so "/a" is 0, "/a/b/" is 1 and "/a/b/c" is 2.
// applySyncOptionChanges sorts by this value to put parents before children.
int OrvaUtil::optionPathDepth(const std::string& path) {
  const std::string inner = StringUtil::trim(path, "/\r\n");
  return static_cast<int>(std::count(inner.begin(), inner.end(), '/'));
}

// Derives the database path by replacing the last three characters of the user's ini path, so
// ".../42.ini" becomes ".../42.db". A path shorter than three characters gives false.
bool OrvaUtil::openDb() {
  if (!localStore) {
    LOG_ERROR(uiLog(), "数据库为空！");
    return false;
  }
  if (!paramManager) return false;
  std::wstring ini = paramManager->getUserIniPathW();
  if (ini.size() < 3) {
    paramManager->freeWString(ini);
    return false;
  }
  const std::wstring file = ini.substr(0, ini.size() - 3) + L"db";
  paramManager->freeWString(ini);

  // The lock covers the check, the close and the open, so two threads cannot both find the store
  // closed and open it twice.
  std::lock_guard<std::mutex> lock(g_dbMutex);
  if (localStore->isOpen()) {
    if (g_openDbFile == file) return true;
    // Another user's file (or one we did not open) is still open.
    int err = 0;
    // An empty g_openDbFile means this code did not open the store, so the close is asked with the
    // wanted file name instead.
    localStore->closeDatabase(g_openDbFile.empty() ? file : g_openDbFile, &err);
    g_openDbFile.clear();
  }
  int err = 0;
  const bool ok = localStore->openDatabase(file, &err);
  // The file is remembered only on success, so after a failed open g_openDbFile stays empty and
  // the next call tries again.
  if (ok)
    g_openDbFile = file;
  else
    LOG_ERROR(uiLog(), "加载数据库失败！");
  return ok;
}

// Builds the name as <user dir>/<id>.db instead of reading g_openDbFile. The remembered file is
// cleared only when the store reports a successful close.
bool OrvaUtil::closeDb() {
  if (!paramManager) return false;
  std::wstring dir;
  paramManager->getUserDirW(dir);
  const std::wstring file = dir + L"/" + getUserIdW() + L".db";
  paramManager->freeWString(dir);
  if (!localStore) return false;
  int err = 0;
  const bool ok = localStore->closeDatabase(file, &err);
  if (ok) {
    std::lock_guard<std::mutex> lock(g_dbMutex);
    g_openDbFile.clear();
  }
  return ok;
}

// A failed read or a non-array result gives an empty string. A null result gives the text of a
// null JSON value, which loadSyncOptions then rejects as not an array.
std::string OrvaUtil::readOptionRowsText() {
  std::string text;
  if (!localStore) return text;
  Json::Value* rows = nullptr;
  int err = 0;
  if (localStore->getAllItems(kOptionTable, &rows, &err) && (!rows || rows->isArray() || rows->isNull()))
    text = rows ? rows->toStyledString() : Json::Value().toStyledString();
  // The result goes back to the store on every path, including a failed read.
  localStore->freeJson(rows);
  return text;
}

// Unlike recordsOfRows, a missing file_id reads as -1 here, and a row with no non-null option is
// skipped.
void OrvaUtil::loadSyncOptions(std::vector<SyncOptionRecord>& options) {
  options.clear();
  const std::string text = readOptionRowsText();
  Json::Value rows;
  if (text.empty() || !EncodeUtil::getJsonValue(text, rows) || !rows.isArray()) return;
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    const Json::Value& row = rows[i];
    if (!row.isObject()) continue;
    SyncOptionRecord r;
    r.file_id = StringUtil::toInt64(rowText(row, "file_id", "-1"));
    r.file_path = rowText(row, "file_path", "");
    const bool hasOption = row.isMember("option") && !row["option"].isNull();
    r.option = static_cast<int32_t>(StringUtil::toInt64(rowText(row, "option", "")));
    if (!r.file_path.empty() && hasOption) options.push_back(r);
  }
}

// Returns false on a failed read, a missing or uncopyable result, or an empty table. True means
// options holds the rows that have a non-empty path, with line breaks trimmed.
bool OrvaUtil::loadStoredOptions(std::list<SyncOptionRecord>& options) {
  options.clear();
  if (!localStore) return false;
  Json::Value* rows = nullptr;
  int err = 0;
  if (!localStore->getAllItems(kOptionTable, &rows, &err)) {
    localStore->freeResult(&rows);
    return false;
  }
  Json::Value copy;
  std::string text;
  // The rows are copied into a local value because the store's pointer is released on the next
  // line.
  const bool copied = rows && EncodeUtil::copyJsonValue(rows, copy, text);
  localStore->freeResult(&rows);
  if (!copied || !copy.isArray() || copy.empty()) return false;
  recordsOfRows(copy, options, true);
  return true;
}

// Paths that are not UTF-8 are converted on a copy, so they compare equal with the stored UTF-8
// keys. Then only the difference against the stored rows is written.
void OrvaUtil::saveSyncOptions(const std::list<SyncOptionRecord>& options) {
  if (!localStore) return;
  std::list<SyncOptionRecord> copy = options;
  for (SyncOptionRecord& r : copy)
    if (!EncodeUtil::isUtf8(r.file_path)) r.file_path = EncodeUtil::ansiToUtf8(r.file_path);
  std::list<SyncOptionRecord> stored;
  // A failed read leaves stored empty, so every new record is then treated as added.
  loadStoredOptions(stored);
  applySyncOptionChanges(copy, stored);
}

// An empty options list returns at once, so an empty selection never clears the table. Stored keys
// missing from options are deleted unless their option is 0. New keys are inserted, and shared
// keys are updated only when the file id or option differs.
void OrvaUtil::applySyncOptionChanges(const std::list<SyncOptionRecord>& options,
                                      const std::list<SyncOptionRecord>& stored) {
  if (options.empty() || !localStore) return;
  std::map<std::string, SyncOptionRecord> byKey;
  std::set<std::string> keptUnselected;
  std::list<std::string> storedKeys;
  for (const SyncOptionRecord& r : stored) {
    const std::string key = optionRowKey(r.file_path);
    // For duplicate stored keys the later row wins in byKey, and keptUnselected follows the option
    // of the last duplicate.
    byKey[key] = r;
    if (r.option == 0)
      keptUnselected.insert(key);
    else
      keptUnselected.erase(key);
    storedKeys.push_back(key);
  }

  std::vector<const SyncOptionRecord*> existing;
  std::vector<SyncOptionRecord> added;
  for (const SyncOptionRecord& r : options) {
    const std::string key = optionRowKey(r.file_path);
    if (byKey.count(key)) {
      existing.push_back(&r);
      // list::remove drops every stored copy of the key, duplicates included.
      storedKeys.remove(key);
    } else {
      added.push_back(r);
    }
  }

  auto shallower = [](const std::string& a, const std::string& b) {
    return optionPathDepth(a) < optionPathDepth(b);
  };
  // Deletions run shallowest first, and stable_sort keeps table order within a depth: /a (0), then
  // /a/b (1), then /a/b/c (2).
  std::vector<std::string> deletions(storedKeys.begin(), storedKeys.end());
  std::stable_sort(deletions.begin(), deletions.end(), shallower);
  for (const std::string& key : deletions)
    if (!keptUnselected.count(key)) deleteOptionRow(key);

  // Inserts also go parent before child, so /x is added before /x/y.
  std::stable_sort(added.begin(), added.end(), [&](const SyncOptionRecord& a, const SyncOptionRecord& b) {
    return shallower(a.file_path, b.file_path);
  });
  for (const SyncOptionRecord& r : added) {
    // A record with a negative file id is never inserted.
    if (r.file_id < 0) continue;
    SyncOptionRecord row = r;
    row.file_path = optionRowKey(r.file_path);
    int err = 0;
    localStore->addOptionSyncItem(&row, &err);
  }

  for (const SyncOptionRecord* r : existing) {
    SyncOptionRecord row = *r;
    row.file_path = optionRowKey(r->file_path);
    // row.file_path was just normalized and matched byKey earlier, so this lookup never adds an
    // entry.
    const SyncOptionRecord& old = byKey[row.file_path];
    if (old.file_id != row.file_id || old.option != row.option) updateOptionRow(row);
  }
}

// Matches FILE_PATH exactly, so key must already be in optionRowKey form.
void OrvaUtil::deleteOptionRow(const std::string& key) {
  if (!localStore) return;
  int err = 0;
  localStore->deleteItem(kOptionTable, StringMap{{"FILE_PATH", key}}, &err);
}

void OrvaUtil::updateOptionRow(const SyncOptionRecord& option) {
  if (!localStore) return;
  int err = 0;
  localStore->updateItem(kOptionTable, StringMap{{"FILE_PATH", option.file_path}},
                         StringMap{{"FILE_ID", std::to_string(option.file_id)},
                                   {"OPTION", std::to_string(option.option)}},
                         &err);
}

// Returns the option of the first row found for the normalized path, so "a/b/" looks up "/a/b".
// With no store, no row, or a row without an option, it returns -1.
int OrvaUtil::getSyncOption(const std::string& path) {
  if (!localStore) return -1;
  Json::Value* rows = nullptr;
  int err = 0;
  int option = -1;
  if (localStore->findItems(kOptionTable, StringMap{{"FILE_PATH", optionRowKey(path)}}, &rows, &err) && rows &&
      rows->isArray() && !rows->empty()) {
    const Json::Value& row = (*rows)[0];
    if (row.isObject() && row.isMember("option") && !row["option"].isNull())
      option = static_cast<int>(StringUtil::toInt64(rowText(row, "option", "-1")));
  }
  localStore->freeResult(&rows);
  return option;
}

// Unparsable or non-array input writes nothing. Rows keep their paths untrimmed and then go
// through saveSyncOptions like any other selection.
void OrvaUtil::saveSyncOptionsText(const std::string& json) {
  if (!localStore || json.empty()) return;
  Json::Value rows;
  if (!EncodeUtil::getJsonValue(json, rows) || !rows.isArray()) return;
  std::list<SyncOptionRecord> options;
  recordsOfRows(rows, options, false);
  saveSyncOptions(options);
}
