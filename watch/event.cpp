// saveChangeEvent: one change into the event table (and a rename into the
// file table).
#include "watch/event.h"

#include <json/json.h>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "watch/watch_log.h"

namespace {

const char* const kEventTable = "ov_cm_event";
const char* const kFileTable = "ov_cm_file";

// The first row of the path's rows in the table; false when there is none
// (a failed look-up counts as none).
bool findFirstRow(ILocalStore* store, const char* table, const std::string& key, Json::Value& row) {
  Json::Value* rows = nullptr;
  int err = 0;
  store->findItems(table, {{"FILE_PATH", key}}, &rows, &err);
  Json::Value copy;
  std::string text;
  const bool copied = rows && EncodeUtil::copyJsonValue(rows, copy, text);
  store->freeResult(&rows);
  if (!copied || !copy.isArray() || copy.size() == 0 || !copy[0].isObject()) return false;
  row = copy[0];
  return true;
}

std::string idText(const Json::Value& row) {
  const Json::Value& v = row["file_id"];
  return v.isNull() ? std::string("-1") : EncodeUtil::jsonToString(v);
}

// The id text as a number: -1 when it is empty or no whole number.
int64_t idNumber(const std::string& text) {
  std::string t = StringUtil::trim(text, " \r\n");
  if (t.empty()) return -1;
  const size_t digits = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (t.size() == digits || t.size() > 19 || t.find_first_not_of("0123456789", digits) != std::string::npos) return -1;
  return StringUtil::toInt64(t);
}

std::wstring wide(const std::string& path) { return EncodeUtil::utf8ToWide(path); }

// A folder's rows moved with it: every row below the old path gets the new
// path in its place, so its files are known under the names they now have
// (left behind, they would look deleted here and be fetched back into the
// old folder).
void moveRowsBelow(ILocalStore* store, const std::string& oldPath, const std::string& newPath) {
  Json::Value* rows = nullptr;
  int err = 0;
  store->getItems(kFileTable, local_store_sql::sqlBelow("FILE_PATH", oldPath), &rows, &err);
  Json::Value copy;
  std::string text;
  const bool copied = rows && EncodeUtil::copyJsonValue(rows, copy, text);
  store->freeResult(&rows);
  if (!copied || !copy.isArray()) return;
  const std::string prefix = oldPath + "/";
  for (const Json::Value& row : copy) {
    const std::string path =
        row.isObject() && row["file_path"].isString() ? row["file_path"].asString() : std::string();
    // The store compares without regard to ASCII case; only true children move.
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    store->updateItem(kFileTable, {{"FILE_PATH", path}}, {{"FILE_PATH", newPath + path.substr(oldPath.size())}},
                      &err);
  }
}

}  // namespace

ChangeEvent::ChangeEvent(const std::string& p, int oper)
    : path(EncodeUtil::isUtf8(p) ? p : EncodeUtil::ansiToUtf8(p)) {
  static const char* const kActions[] = {"create", "delete", "modify", "rename"};
  action = (oper >= 0 && oper <= 3) ? kActions[oper] : "invalid";
}

bool saveChangeEvent(ChangeEvent& event) {
  ILocalStore* store = event.store;
  if (!store) return false;
  std::string key = event.path;
  std::string newPath;
  if (event.action == "rename") {
    const size_t sep = event.path.find('>');
    key = event.path.substr(0, sep);
    newPath = sep == std::string::npos ? std::string() : event.path.substr(sep + 1);
  }
  std::string action = event.action;
  std::string fileId = "-1";
  Json::Value pending;
  const bool hasPending = findFirstRow(store, kEventTable, key, pending);
  const std::string pendingAction = hasPending ? EncodeUtil::jsonToString(pending["action"]) : std::string();
  int err = 0;

  if (action == "create") {
    if (hasPending) {
      if (pendingAction != "delete") return false;  // already pending: nothing to add
      action = "modify";
      fileId = idText(pending);
    }
  } else if (action == "delete") {
    if (hasPending && pendingAction == "create") {
      // A create the engine has not seen yet and this delete cancel out.
      store->deleteItem(kEventTable, {{"FILE_PATH", key}}, &err);
      return true;
    }
    Json::Value row;
    if (hasPending) fileId = idText(pending);
    else if (findFirstRow(store, kFileTable, key, row)) fileId = idText(row);
  } else if (action == "modify") {
    Json::Value row;
    if (hasPending) {
      if (pendingAction == "create") action = "create";
      fileId = idText(pending);
    } else if (findFirstRow(store, kFileTable, key, row)) {
      fileId = idText(row);
    }
  } else if (action == "rename") {
    Json::Value row;
    if (hasPending && pendingAction == "modify" && idNumber(idText(pending)) > 0 &&
        findFirstRow(store, kFileTable, key, row)) {
      // A synced file edited, then renamed: its row goes along as for a plain
      // rename, and the fold finds the new content by its time. Recorded as
      // a modify of the new path instead, the row would stay at the old
      // path and the rename would be lost.
      fileId = idText(pending);
      store->updateItem(kFileTable, {{"FILE_PATH", key}}, {{"FILE_PATH", newPath}, {"TAG", action}, {"CHANGED", "1"}},
                        &err);
      FM_LOG(debug, "replace file table, " << key << "-->" << newPath);
    } else if (hasPending) {
      if (pendingAction == "create" || pendingAction == "modify") action = pendingAction;
      fileId = idText(pending);
    } else {
      if (findFirstRow(store, kFileTable, key, row)) {
        fileId = idText(row);
        if (idNumber(fileId) <= 0) action = "create";
        const std::string time = FileFolderUtil::formatTime(FileFolderUtil::getModifyTime(wide(newPath)));
        store->updateItem(kFileTable, {{"FILE_PATH", key}},
                          {{"FILE_PATH", newPath}, {"TAG", action}, {"CHANGED", "1"}, {"M_TIME", time}}, &err);
        FM_LOG(debug, "replace file table, " << key << "-->" << newPath);
        if (FileFolderUtil::isDirectory(wide(newPath))) moveRowsBelow(store, key, newPath);
      } else if (FileFolderUtil::pathExists(wide(newPath))) {
        action = "create";
        fileId = "-1";
      } else {
        FM_LOG(debug, "invalid path: " << event.path);
        return false;
      }
    }
  } else {
    return false;
  }

  EventRecord record;
  record.file_id = idNumber(fileId);
  record.action = action;
  record.file_path = event.action == "rename" ? newPath : event.path;
  const std::wstring at = wide(record.file_path);
  record.m_time = FileFolderUtil::pathExists(at) ? FileFolderUtil::getModifyTime(at) : watchclock::now();
  store->deleteItem(kEventTable, {{"FILE_PATH", key}}, &err);
  store->addEventItem(&record, &err);
  FM_LOG(debug, "add table " << kEventTable << "," << record.action << "," << record.file_id << ","
                             << record.file_path << "," << FileFolderUtil::formatTime(record.m_time) << ","
                             << record.status);
  return true;
}
