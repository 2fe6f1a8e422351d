// FileSyncUtil: the selective-sync choices (ov_cm_option_sync), one row per
// folder: its option path ("/" + the path below the sync root), its server
// id (0 for a share root) and its option (0 not selected, 1 selected, 2
// partly selected; 1 and 2 both count as selected).
#include <algorithm>
#include <map>
#include <set>

#include <json/json.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

using namespace file_sync_detail;

namespace {

// The store table that holds the option rows.
const char* const kOptionTable = "ov_cm_option_sync";
// kNoStore is returned when there is no store or a read returns nothing, and in place of a failure
// code of 0 (see storeCode).
constexpr int kNoStore = 7704;
constexpr int kNotSelected = 7703;
constexpr int kBadJson = 7803;

// Fills `error` and returns the same code, so callers can write `return setError(...)`.
int setError(ErrorInfo& error, int code, const std::string& msg) {
  error.code = code;
  error.msg = msg;
  return code;
}

// A failing store call that left its code at 0 still yields a non-zero result.
int storeCode(int code) { return code != 0 ? code : kNoStore; }

bool selected(int option) { return option == 1 || option == 2; }

// The option of the first row matching `where`; false for no store, a
// failed look-up, no row or a row without an option value.
bool optionWhere(const StringMap& where, int& option) {
  // It stays -1 on every false return, so callers may use it directly as "no option".
  option = -1;
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value rows;
  int code = 0;
  if (!findRows(m_s_db_manager_i, kOptionTable, where, rows, code) || !hasRows(rows)) return false;
  const Json::Value& value = rows[0]["option"];
  if (value.isNull()) return false;
  option = static_cast<int>(StringUtil::toInt64(EncodeUtil::jsonToString(value, "0")));
  return true;
}

// Reads every row of the option table; 0 or the failure of the read.
int readAllOptions(ErrorInfo& error, Json::Value& rows) {
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok = m_s_db_manager_i->getAllItems(kOptionTable, &raw, &code);
  // This is recorded before takeRows, which receives raw on every path, including a failed read.
  const bool wasNull = raw == nullptr;
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok) return setError(error, storeCode(code), "从OPTION_SYNC_TABLE表中取所有数据出错");
  if (wasNull) return setError(error, kNoStore, "返回的json对象为空");
  if (!rows.isArray()) return setError(error, kBadJson, "JSON字符串不合法");
  return 0;
}

std::wstring wide(const std::string& s) { return EncodeUtil::utf8ToWide(s); }
std::string narrow(const std::wstring& s) { return EncodeUtil::wideToUtf8(s); }

// Equal to the folder, or below it, letter case ignored.
bool atOrBelowNoCase(const std::string& path, const std::string& folder) {
  const std::string p = StringUtil::toLower(path), f = StringUtil::toLower(folder);
  // The character after the folder must be '/'. So "/A/b" is below "/a" (case ignored), but "/ab"
  // is not.
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

// The first component of a relative path ("g/reports/q1" gives "g").
std::string firstComponent(const std::string& relative) {
  const size_t slash = relative.find('/');
  // A path with no '/' (a single name such as "g") gives an empty result, and callers skip it.
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The path below one of the area roots, CR, LF and "/" trimmed.
std::string belowRoot(const std::string& path, const std::wstring& root) {
  const std::wstring clean = FileSyncUtil::normalisePath(wide(path));
  const std::wstring prefix = root + L"/";
  // The prefix includes the trailing '/'. The root itself and a sibling such as root + "x"
  // therefore give an empty result.
  if (clean.compare(0, prefix.size(), prefix) != 0) return std::string();
  return narrow(StringUtil::trim(clean.substr(prefix.size()), L"\r\n/"));
}

}  // namespace

// ---- look-ups ----

int FileSyncUtil::getSyncOptionByPath(const std::string& path) {
  int option = -1;
  return optionWhere({{"FILE_PATH", optionPathOf(path)}}, option) ? option : -1;
}

int FileSyncUtil::getSyncOptionById(int64_t id) {
  int option = -1;
  // Negative ids are never looked up.
  if (id < 0) return -1;
  return optionWhere({{"FILE_ID", StringUtil::int64ToString(id)}}, option) ? option : -1;
}

bool FileSyncUtil::hasSyncOption(const std::string& path) {
  int option = -1;
  return optionWhere({{"FILE_PATH", optionPathOf(path)}}, option);
}

// There are three results: -1 when there is no store or the read failed or returned nothing, 0
// when a row exists, and 1 when none does.
int FileSyncUtil::syncOptionExists(const std::string& path) {
  if (m_s_db_manager_i == nullptr) return -1;
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok = m_s_db_manager_i->findItems(kOptionTable, {{"FILE_PATH", optionPathOf(path)}}, &raw, &code);
  const bool wasNull = raw == nullptr;
  Json::Value rows;
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok || wasNull) return -1;
  return hasRows(rows) ? 0 : 1;
}

// ---- writes ----

bool FileSyncUtil::setSyncOption(const SyncOptionRecord& record) {
  if (m_s_db_manager_i == nullptr) return false;
  // record.file_path is a local path, so it is made relative to the sync root before it is matched
  // against option paths.
  const std::string lookup = optionPathOf(relativeToRoot(record.file_path));
  Json::Value rows;
  int code = 0;
  const bool found = findRows(m_s_db_manager_i, kOptionTable, {{"FILE_PATH", lookup}}, rows, code) &&
                     hasRows(rows) && !rows[0]["option"].isNull();
  // A row whose option is null counts as absent, so a second row is added rather than the broken
  // one updated.
  if (!found) return m_s_db_manager_i->addOptionSyncItem(&record, &code);
  // An existing row keeps its path; only its option and file id are replaced.
  return m_s_db_manager_i->updateItem(kOptionTable, {{"FILE_PATH", lookup}},
                                      {{"OPTION", StringUtil::int64ToString(record.option)},
                                       {"FILE_ID", StringUtil::int64ToString(record.file_id)}},
                                      &code);
}

bool FileSyncUtil::loadSyncOptions(std::vector<SyncOptionRecord>& out) {
  out.clear();
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value rows;
  ErrorInfo ignored;
  // A read failure or an empty table gives false with `out` empty. A stop request part-way gives
  // false with the rows read so far.
  if (readAllOptions(ignored, rows) != 0 || !hasRows(rows)) return false;
  for (const Json::Value& row : rows) {
    if (syncStopFlag) return false;
    SyncOptionRecord r;
    r.file_id = StringUtil::toInt64(rowText(row, "file_id", "0"));
    r.file_path = StringUtil::trim(rowText(row, "file_path", ""), "\r\n");
    // Rows without a path are skipped and never reach callers.
    if (r.file_path.empty()) continue;
    r.option = static_cast<int32_t>(StringUtil::toInt64(rowText(row, "option", "0")));
    out.push_back(r);
  }
  return true;
}

bool FileSyncUtil::getShareRootOptionPaths(std::list<std::string>& out) {
  out.clear();
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value rows;
  int code = 0;
  // False when the look-up fails or finds no row with id 0.
  if (!findRows(m_s_db_manager_i, kOptionTable, {{"FILE_ID", "0"}}, rows, code) || !hasRows(rows)) return false;
  for (const Json::Value& row : rows) {
    if (syncStopFlag) break;
    const std::string path = StringUtil::trim(rowText(row, "file_path", ""), "\r\n");
    if (!path.empty()) out.push_back(path);
  }
  return true;
}

// ---- deletions ----

int FileSyncUtil::deleteSyncOptionByPath(ErrorInfo& error, const std::string& optionPath, bool force) {
  if (m_s_db_manager_i == nullptr) return setError(error, kNoStore, "数据库管理对象为空");
  // Without force, only a row holding 1 or 2 may go. A missing row reads as -1 and is refused with
  // kNotSelected.
  if (!force && !selected(getSyncOptionByPath(optionPath))) {
    return setError(error, kNotSelected, "没有选中,不能删除");
  }
  int code = 0;
  if (m_s_db_manager_i->deleteItem(kOptionTable, {{"FILE_PATH", optionPath}}, &code)) return 0;
  return setError(error, storeCode(code), "删除与路径匹配的记录出错");
}

int FileSyncUtil::deleteSyncOptionById(ErrorInfo& error, int64_t id) {
  if (m_s_db_manager_i == nullptr) return setError(error, kNoStore, "数据库管理对象为空");
  if (!selected(getSyncOptionById(id))) return setError(error, kNotSelected, "没有选中,不能删除");
  int code = 0;
  if (m_s_db_manager_i->deleteItem(kOptionTable, {{"FILE_ID", StringUtil::int64ToString(id)}}, &code)) return 0;
  return setError(error, storeCode(code), "删除与路径匹配的记录出错");
}

int FileSyncUtil::deleteSyncOptionsUnderPath(ErrorInfo& error, const std::string& path) {
  if (m_s_db_manager_i == nullptr) return setError(error, kNoStore, "数据库管理对象为空");
  Json::Value rows;
  const int rc = readAllOptions(error, rows);
  if (rc != 0) return rc;
  std::vector<SyncOptionRecord> records;
  for (const Json::Value& row : rows) {
    // A stop request leaves `records` partial, and only the rows read so far are considered below.
    if (syncStopFlag) break;
    SyncOptionRecord r;
    r.file_id = StringUtil::toInt64(rowText(row, "file_id", "-1"));
    r.file_path = rowText(row, "file_path", "");
    r.option = static_cast<int32_t>(StringUtil::toInt64(rowText(row, "option", "-1")));
    records.push_back(r);
  }
  const std::string prefix = optionPathOf(path);
  // An option path of "/" would match every row, so nothing is deleted. kNoStore is returned
  // without touching `error`.
  if (prefix == "/") return kNoStore;
  int result = 0;
  for (const SyncOptionRecord& r : records) {
    if (!atOrBelowNoCase(r.file_path, prefix)) continue;
    // Each deletion is forced. A failure does not stop the loop; the result and `error` hold the
    // last failure.
    const int code = deleteSyncOptionByPath(error, r.file_path, true);
    if (code != 0) result = code;
  }
  return result;
}

int FileSyncUtil::deleteSyncOptionsUnderId(int64_t id, ErrorInfo& error) {
  if (m_s_db_manager_i == nullptr) return setError(error, kNoStore, "数据库管理对象为空");
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok =
      m_s_db_manager_i->findItems(kOptionTable, {{"FILE_ID", StringUtil::int64ToString(id)}}, &raw, &code);
  const bool wasNull = raw == nullptr;
  Json::Value rows;
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok) return setError(error, storeCode(code), "从OPTION_SYNC_TABLE表中取所有数据出错");
  if (wasNull) return setError(error, kNoStore, "返回的json对象为空");
  // No row has this id, so there is nothing to delete and the call succeeds.
  if (!hasRows(rows)) return 0;
  // The row found by id is removed together with every row at or below its path.
  return deleteSyncOptionsUnderPath(error, optionPathOf(rowText(rows[0], "file_path", "")));
}

int FileSyncUtil::removeSyncOptionOfDir(const std::string& localPath, int itemType, ErrorInfo& error) {
  std::string folder = normalisePath(localPath);
  // For a file (type 1), the row of its containing folder is removed.
  if (itemType == 1) folder = FileFolderUtil::getParentPath(folder);
  return deleteSyncOptionByPath(error, optionPathOf(relativeToRoot(folder)), true);
}

// ---- defaults for new folders and reconciliation with a full listing ----

bool FileSyncUtil::applyDefaultSyncOption(int sharedType, const std::string& ownerName, int64_t id,
                                          const std::string& localPath, int itemType) {
  // Only folders in a known area with a positive server id get a default row.
  if (sharedType < 0 || sharedType > 2 || id < 1 || itemType == 1) return false;
  if (sharedType == 1 || sharedType == 2) {
    // A share folder first needs its owner's root row, for example "/" + group top + "/g" for
    // owner "g". That row has id 0 and is selected, so folders below it start selected.
    const std::wstring top = sharedType == 1 ? FOLDER_RECEIVED_SHARES : FOLDER_GROUP_FILES;
    const std::string owner = narrow(StringUtil::trim(wide(ownerName), L"\r\n/"));
    const std::string rootPath = "/" + narrow(top) + "/" + owner;
    if (!hasSyncOption(rootPath)) {
      SyncOptionRecord root;
      root.file_id = 0;
      root.file_path = rootPath;
      root.option = 1;
      setSyncOption(root);
    }
  }
  const std::string own = optionPathOf(relativeToRoot(localPath));
  if (hasSyncOption(own)) return true;
  // For "/a/b" the parent is "/a". A top-level "/a" gives an empty parent, and the new row is then
  // unselected.
  const std::string parent = own.substr(0, own.rfind('/'));
  SyncOptionRecord r;
  r.file_id = id;
  r.file_path = own;
  // Only a fully selected parent (1) gives 1. A partly selected parent (2) gives 0 here.
  r.option = !parent.empty() && getSyncOptionByPath(parent) == 1 ? 1 : 0;
  return setSyncOption(r);
}

void FileSyncUtil::refreshSyncOptions(const std::vector<FileInfo>& listing, bool share) {
  if (!share) {
    std::vector<SyncOptionRecord> listed;
    const std::wstring root = getMyFilesRoot();
    for (const FileInfo& f : listing) {
      if (syncStopFlag) break;
      if (f.type != 0) continue;
      const std::string rel = belowRoot(f.file_path, root);
      // The root itself and paths outside the own-files root give an empty relative path and are
      // skipped.
      if (rel.empty()) continue;
      SyncOptionRecord r;
      r.file_id = f.file_id;
      r.file_path = rel;
      listed.push_back(r);
    }
    std::vector<SyncOptionRecord> stored;
    // With an empty table there is nothing to reconcile, and no rows are added.
    if (loadSyncOptions(stored) && !stored.empty()) reconcileSyncOptions(listed, narrow(FOLDER_MY_FILES), stored);
    return;
  }
  // One name set per list: an owner and a group may have folders of one name.
  std::vector<SyncOptionRecord> groups, received;
  std::set<std::string> groupNames, ownerNames;
  auto addRoot = [](std::vector<SyncOptionRecord>& list, std::set<std::string>& names, const std::string& name) {
    // Names are compared in lower case, so each owner or group root is added once, in the spelling
    // seen first.
    if (name.empty() || !names.insert(StringUtil::toLower(name)).second) return;
    SyncOptionRecord r;
    r.file_path = name;
    list.push_back(r);
  };
  const std::wstring groupRoot = getGroupFilesRoot(), receivedRoot = getReceivedSharesRoot();
  for (const FileInfo& f : listing) {
    if (syncStopFlag) return;
    // A share folder adds its owner root and its own path relative to its area root.
    if (f.type == 0 && (f.shared == 2 || f.shared == 1)) {
      const bool group = f.shared == 2;
      const std::string rel = belowRoot(f.file_path, group ? groupRoot : receivedRoot);
      const std::string name = firstComponent(rel);
      if (name.empty()) continue;
      addRoot(group ? groups : received, group ? groupNames : ownerNames, name);
      SyncOptionRecord r;
      r.file_id = f.file_id;
      r.file_path = rel;
      (group ? groups : received).push_back(r);
    } else if (f.type == 1 && f.shared == 1 && getPathDepth(f.file_path) == 3) {
      const std::string rel = belowRoot(f.file_path, receivedRoot);
      addRoot(received, ownerNames, firstComponent(rel));
    }
  }
  std::vector<SyncOptionRecord> stored;
  if (!loadSyncOptions(stored) || stored.empty() || syncStopFlag) return;
  reconcileSyncOptions(groups, narrow(FOLDER_GROUP_FILES), stored);
  reconcileSyncOptions(received, narrow(FOLDER_RECEIVED_SHARES), stored);
}

void FileSyncUtil::reconcileSyncOptions(const std::vector<SyncOptionRecord>& listed, const std::string& topName,
                                        const std::vector<SyncOptionRecord>& stored) {
  if (listed.empty() || stored.empty() || m_s_db_manager_i == nullptr) return;
  const std::wstring top = StringUtil::trim(wide(topName), L"\r\n/");
  bool known_top = false;
  // topName must name one of the three top folders, case ignored; any other name changes nothing.
  for (const std::wstring& name : {FOLDER_MY_FILES, FOLDER_GROUP_FILES, FOLDER_RECEIVED_SHARES}) {
    if (StringUtil::toLower(name) == StringUtil::toLower(top)) known_top = true;
  }
  if (!known_top) return;
  const std::string t = "/" + narrow(top);

  std::map<std::string, int> known, unselected;
  std::vector<std::string> unlisted;
  // Each stored row within this top folder starts as unlisted. Rows holding 0 are also noted as
  // unselected.
  for (const SyncOptionRecord& r : stored) {
    if (syncStopFlag) return;
    const std::string path = optionPathOf(r.file_path);
    if (!atOrBelowNoCase(path, t)) continue;
    known[path] = r.option;
    if (r.option == 0) unselected[path] = r.option;
    unlisted.push_back(path);
  }
  std::vector<SyncOptionRecord> fresh;
  // Listed paths are made absolute under the top folder. Paths already stored leave both the
  // unlisted and unselected sets; unknown paths go to `fresh`.
  for (const SyncOptionRecord& r : listed) {
    if (syncStopFlag) return;
    const std::string path = t + optionPathOf(r.file_path);
    if (known.count(path) != 0) {
      unlisted.erase(std::remove(unlisted.begin(), unlisted.end(), path), unlisted.end());
      unselected.erase(path);
    } else {
      fresh.push_back(r);
    }
  }
  // The top folder's own row is never treated as unlisted.
  unlisted.erase(std::remove(unlisted.begin(), unlisted.end(), t), unlisted.end());

  // Selected rows of folders the server no longer lists go, parents first.
  std::vector<std::wstring> order;
  for (const std::string& p : unlisted) order.push_back(wide(p));
  // Parents are deleted before their children.
  std::stable_sort(order.begin(), order.end(), isShallowerWidePathText);
  for (const std::wstring& w : order) {
    if (syncStopFlag) return;
    const std::string p = narrow(w);
    // Unselected rows are left to the disk check below.
    if (unselected.count(p) != 0) continue;
    ErrorInfo ignored;
    // Not forced: only rows holding 1 or 2 are deleted. Rows with other values stay.
    deleteSyncOptionByPath(ignored, p, false);
  }
  // Unselected rows stay while their folder is on disk.
  for (const auto& kv : unselected) {
    if (syncStopFlag) return;
    const std::string local = normalisePath(narrow(normalisePath(engineSyncRoot)) + kv.first);
    const int area = getSharedType(local);
    const int depth = getPathDepth(local);
    // Rows at an area's top levels are kept. So are rows in any area deeper than those levels, as
    // long as the folder still exists on disk. An unknown area (-1) always goes through the disk
    // check.
    const bool deepEnough = (area == 0 && depth >= 2) || ((area == 1 || area == 2) && depth >= 3) || area == -1;
    if (!deepEnough || FileFolderUtil::isDirectory(wide(local))) continue;
    ErrorInfo ignored;
    deleteSyncOptionByPath(ignored, kv.first, true);
  }
  // Fresh folders under a known parent, parents first.
  std::stable_sort(fresh.begin(), fresh.end(), isShallowerOption);
  for (const SyncOptionRecord& r : fresh) {
    if (syncStopFlag) return;
    // Entries with a negative id are never added.
    if (r.file_id < 0) continue;
    const std::string q = t + optionPathOf(r.file_path);
    const std::string parent = optionPathOf(FileFolderUtil::getParentPath(q));
    const auto it = known.find(parent);
    // A fresh folder is added only under a parent that has a row. With parents sorted first, a
    // parent added earlier in this loop also counts: after "/t/a" is added, "/t/a/b" finds it.
    if (it == known.end()) continue;
    SyncOptionRecord add;
    add.file_id = r.file_id;
    add.file_path = q;
    // A parent holding 1 or 2 gives 1; any other value gives 0.
    add.option = it->second != 0 ? 1 : 0;
    int code = 0;
    // Only a successful insert becomes a known parent for later entries.
    if (m_s_db_manager_i->addOptionSyncItem(&add, &code)) known[q] = add.option;
  }
}
