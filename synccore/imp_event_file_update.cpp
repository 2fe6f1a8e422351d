// The event folding (see imp_event_file_update.h).
#include "synccore/imp_event_file_update.h"

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>
#include <log4cplus/loggingmacros.h>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "shared/encode_util.h"
#include "shared/error_info.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/local_case_clash.h"
#include "synccore/local_links.h"

namespace {

const char* const kEventTable = "ov_cm_event";
const char* const kFileTable = "ov_cm_file";

#define UPDATE_LOG(level, expr)                                                            \
  do {                                                                                     \
    log4cplus::Logger& orva_logger_ = updateLogger();                                     \
    if (orva_logger_.isEnabledFor(level)) {                                               \
      LogStream orva_log_stream_;                                                          \
      orva_log_stream_ << expr;                                                            \
      orva_logger_.forcedLog(level, orva_log_stream_.str(), __FILE__, __LINE__);           \
    }                                                                                      \
  } while (0)
#define UPDATE_ERROR(expr) UPDATE_LOG(log4cplus::ERROR_LOG_LEVEL, expr)
#define UPDATE_DEBUG(expr) UPDATE_LOG(log4cplus::DEBUG_LOG_LEVEL, expr)

// One fold at a time: two folds of successive batches could otherwise
// finish out of order and leave an older tag over a newer one.
std::mutex& foldLock() {
  static std::mutex lock;
  return lock;
}

using StringUtil::equalsNoCase;

// A member as text; texts exactly as stored (blanks at the ends of a path
// belong to the name).
std::string member(const Json::Value& row, const char* key) { return file_sync_detail::rowText(row, key, ""); }

// The fields of one event row.
struct Event {
  int64_t fileId = -1;
  std::string action;
  std::string path;
  std::string timeText;
  int64_t time = 0;
  std::string status;
};

Event readEvent(const Json::Value& row) {
  Event e;
  const std::string id = StringUtil::trim(member(row, "file_id"), " \r\n");
  e.fileId = id.empty() ? -1 : StringUtil::toInt64(id);
  e.action = member(row, "action");
  e.path = member(row, "file_path");
  e.timeText = member(row, "m_time");
  e.time = e.timeText.empty() ? 0 : FileFolderUtil::parseTime(e.timeText);
  e.status = member(row, "status");
  return e;
}

// A store result copied into the engine's own value; the store's result is
// handed back in every case.
bool takeRows(ILocalStore* store, Json::Value*& raw, Json::Value& out) {
  std::string text;
  const bool copied = raw != nullptr && EncodeUtil::copyJsonValue(raw, out, text);
  store->freeResult(&raw);
  return copied;
}

class Fold {
 public:
  Fold(ILocalStore* store, intptr_t context)
      : store_(store),
        context_(context),
        root_(EncodeUtil::wideToUtf8(FileSyncUtil::normalisePath(engineSyncRoot))),
        clashes_(root_) {}

  void foldOne(const Json::Value& row);

 private:
  bool update(const StringMap& where, const StringMap& values);
  void logAdded(const FileInfo& info);

  ILocalStore* store_;
  intptr_t context_;
  std::string root_;
  local_case_clash::ShadowTest clashes_;
};

bool Fold::update(const StringMap& where, const StringMap& values) {
  int err = 0;
  if (store_->updateItem(kFileTable, where, values, &err)) return true;
  UPDATE_ERROR("更新FILE表出错,error code:" << err);
  return false;
}

void Fold::logAdded(const FileInfo& info) {
  UPDATE_DEBUG("add table " << kFileTable << "," << info.file_id << "," << info.file_path << ","
                            << FileFolderUtil::formatTime(info.mtime) << "," << info.tag << ","
                            << static_cast<int>(info.shared));
}

void Fold::foldOne(const Json::Value& row) {
  Event event = readEvent(row);

  const std::string path = FileSyncUtil::normalisePath(event.path);
  if (path.empty()) return;
  const std::wstring widePath = EncodeUtil::utf8ToWide(path);

  // An item the user removed has no time and no content left to read.
  const bool isFile = FileFolderUtil::isFile(widePath);
  const bool exists = FileFolderUtil::pathExists(widePath);
  FileInfo item;
  item.file_id = event.fileId;
  item.file_path = path;
  item.size = FileFolderUtil::getFileSize(widePath);
  const int shared = FileSyncUtil::getSharedType(path);
  item.mtime = exists ? FileFolderUtil::getModifyTime(widePath) : 0;
  item.attribute = "good file";
  item.scan = 0;
  if (shared < NO_SHARED || shared > GROUP_SHARED) {
    UPDATE_ERROR(path << ",文件路径不合法,不能写入FILE表中");
    return;
  }
  item.shared = static_cast<uint8_t>(shared);
  if (clashes_.isShadowed(path)) {
    local_case_clash::reportOnce(path);
    return;
  }
  if (local_links::skip(path)) return;  // a link, or below one: not ours to record

  if (!isFile && !exists) {
    // A vanished folder outside the selection only loses its selection row.
    const std::string selectionPath = "/" + file_sync_detail::relativeToRoot(path);
    if (FileSyncUtil::hasSyncOption(selectionPath) && FileSyncUtil::getSyncOptionByPath(selectionPath) == 0) {
      ErrorInfo error;
      FileSyncUtil::removeSyncOptionOfDir(path, 0, error);
      return;
    }
  }

  const bool byId = event.fileId >= 1;
  const StringMap key = byId ? StringMap{{"FILE_ID", StringUtil::int64ToString(event.fileId)}}
                             : StringMap{{"FILE_PATH", path}};
  Json::Value* raw = nullptr;
  int err = 0;
  const bool found = store_->findItems(kFileTable, key, &raw, &err);
  Json::Value rows;
  const bool copied = takeRows(store_, raw, rows);
  if (!found || !copied) {
    UPDATE_ERROR("查询FILE表出错," << path << ",error code:" << err);
    return;
  }
  FileInfo known;
  const bool hasRow = FileInfo::fromFileRow(known, rows, 0);
  if (hasRow && !byId && known.file_path != path) {
    // The store matched a name that differs only in case: another item's row.
    local_case_clash::reportOnce(path);
    return;
  }

  // The content is read when the time moved, and for every reported edit:
  // times are kept to the second, so an edit in the second the engine wrote
  // the file shows no other time.
  std::string md5;
  const bool edited = equalsNoCase(event.action, ACTION_MODIFY);
  if (hasRow && isFile && (known.mtime != event.time || edited)) {
    md5 = FileFolderUtil::getFileMd5(widePath, FileSyncUtil::isStopRequested, reinterpret_cast<void*>(context_));
    if (equalsNoCase(md5, known.hash_old)) md5.clear();
  }
  auto changeValues = [&](const std::string& tag) {
    StringMap values{{"TAG", tag}, {"CHANGED", "1"}, {"M_TIME", FileFolderUtil::formatTime(item.mtime)}};
    if (!md5.empty()) values["HASH_NEW"] = md5;
    return values;
  };

  std::string action = StringUtil::toLower(event.action);
  if (!byId) {
    if (action == ACTION_MODIFY) action = ACTION_CREATE;
    if (action == ACTION_CREATE || action == ACTION_RENAME) {
      if (hasRow) {
        // A row the user renamed keeps its "rename": a later event for the
        // same path (the scan reports every changed folder) must not turn
        // the rename into a new item, or the comparison would take the
        // server's old name back over the user's new one.
        const std::string tag = equalsNoCase(known.tag, ACTION_RENAME) ? ACTION_RENAME : ACTION_CREATE;
        if (update({{"FILE_PATH", path}}, changeValues(tag))) {
          item.tag = tag;
          logAdded(item);
        }
      } else {
        item.type = isFile ? 1 : (exists ? 0 : 255);
        item.tag = ACTION_CREATE;
        item.changed = 1;
        if (store_->addFileItem(&item, &err)) logAdded(item);
        else UPDATE_ERROR("添加FILE表记录出错," << path << ",error code:" << err);
      }
    } else if (action == ACTION_DELETE && hasRow) {
      if (known.file_id < 1) {
        ErrorInfo error;
        FileSyncUtil::deleteFileRowsUnderPath(path, error);
        if (!store_->deleteItem(kFileTable, {{"FILE_PATH", path}}, &err))
          UPDATE_ERROR("删除记录出错," << path << ",error code:" << err);
      } else {
        FileSyncUtil::tagSubtreeDeletedInDb(path);
        update({{"FILE_PATH", path}}, changeValues(ACTION_DELETE));
      }
    }
    return;
  }

  if (action == ACTION_MODIFY) {
    // An edit of a row the user renamed keeps its "rename": the comparison
    // carries the new name with the new content.
    update(key, changeValues(hasRow && equalsNoCase(known.tag, ACTION_RENAME) ? ACTION_RENAME : ACTION_MODIFY));
  } else if (action == ACTION_DELETE) {
    if (hasRow && known.type == 0 && known.file_id > 0) FileSyncUtil::tagSubtreeDeletedInDb(path);
    update(key, changeValues(ACTION_DELETE));
  } else if (action == ACTION_RENAME) {
    StringMap values = changeValues(ACTION_RENAME);
    values["FILE_PATH"] = path;
    update({{"FILE_PATH", hasRow ? known.file_path : path}}, values);
  } else {
    UPDATE_ERROR("7802");
  }
}

bool isRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first file row of a key, when its path is exactly `path` (the store
// matches paths without regard to case).
bool fileRow(ILocalStore* store, const StringMap& key, FileInfo& out) {
  Json::Value* raw = nullptr;
  int err = 0;
  const bool found = store->findItems(kFileTable, key, &raw, &err);
  Json::Value rows;
  return takeRows(store, raw, rows) && found && FileInfo::fromFileRow(out, rows, 0);
}

// Pairs, within one batch, the deletion of a synchronised file with the
// creation of a file of the same size and MD5 elsewhere: the two are that
// file's rename or move (as an editor's save or a move across folders shows
// it), folded as one "rename" of its row, so that the server renames its item
// instead of deleting it and receiving the content anew. A file whose folder
// went too is not paired: the folder's deletion takes the server's copy.
void pairMovedFiles(ILocalStore* store, Json::Value& events) {
  struct Gone {
    Json::ArrayIndex index;
    int64_t id;
    int64_t size;
    std::string hash;
    bool taken;
  };
  std::vector<Gone> gone;
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    const Event e = readEvent(events[i]);
    if (!equalsNoCase(e.action, ACTION_DELETE)) continue;
    const std::string path = FileSyncUtil::normalisePath(e.path);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) == 0) continue;
    if (!isRealFolder(FileFolderUtil::getParentPath(path))) continue;
    FileInfo row;
    const StringMap key = e.fileId >= 1 ? StringMap{{"FILE_ID", StringUtil::int64ToString(e.fileId)}}
                                        : StringMap{{"FILE_PATH", path}};
    if (!fileRow(store, key, row) || row.file_path != path || row.type != 1 || row.file_id < 1) continue;
    const std::string hash = file_sync_detail::hashText(row.hash_old);
    const std::string pending = file_sync_detail::hashText(row.hash_new);
    if (hash.size() != 32 || (!pending.empty() && !equalsNoCase(pending, hash))) continue;
    gone.push_back({i, row.file_id, row.size, hash, false});
  }
  if (gone.empty()) return;

  std::set<Json::ArrayIndex> paired;
  std::set<std::string> newPaths;
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    const Event e = readEvent(events[i]);
    if (e.fileId >= 1 || !(equalsNoCase(e.action, ACTION_CREATE) || equalsNoCase(e.action, ACTION_MODIFY))) continue;
    const std::string path = FileSyncUtil::normalisePath(e.path);
    struct stat st;
    if (path.empty() || newPaths.count(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool sized = false;
    for (const Gone& g : gone) sized = sized || (!g.taken && g.size == static_cast<int64_t>(st.st_size));
    if (!sized) continue;
    FileInfo known;
    if (fileRow(store, {{"FILE_PATH", path}}, known) && known.file_path == path) continue;
    const std::string md5 =
        FileFolderUtil::getFileMd5(EncodeUtil::utf8ToWide(path), FileSyncUtil::isStopRequested, nullptr);
    if (md5.empty()) continue;
    for (Gone& g : gone) {
      if (g.taken || g.size != static_cast<int64_t>(st.st_size) || !equalsNoCase(g.hash, md5)) continue;
      g.taken = true;
      newPaths.insert(path);
      paired.insert(g.index);
      events[i]["file_id"] = StringUtil::int64ToString(g.id);
      events[i]["action"] = ACTION_RENAME;
      UPDATE_DEBUG("delete + create of the same content folded as a rename:" << g.id << "," << path);
      break;
    }
  }
  if (paired.empty()) return;
  Json::Value kept(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < events.size(); ++i)
    if (!paired.count(i)) kept.append(events[i]);
  events.swap(kept);
}

// Puts the events a stop left unfolded back into the event table, in their
// order, except those whose path has a newer event pending.
void putBack(ILocalStore* store, const Json::Value& events, Json::ArrayIndex from) {
  std::set<std::string> newer;
  std::set<std::string> asked;
  for (Json::ArrayIndex i = from; i < events.size(); ++i) {
    const std::string path = member(events[i], "file_path");
    if (!asked.insert(path).second) continue;
    Json::Value* raw = nullptr;
    int err = 0;
    const bool ok = store->findItems(kEventTable, {{"FILE_PATH", path}}, &raw, &err);
    Json::Value rows;
    if (takeRows(store, raw, rows) && ok && rows.isArray() && !rows.empty()) newer.insert(path);
  }
  for (Json::ArrayIndex i = from; i < events.size(); ++i) {
    const Event e = readEvent(events[i]);
    if (newer.count(e.path)) continue;
    EventRecord record;
    record.file_id = e.fileId;
    record.action = e.action;
    record.file_path = e.path;
    record.status = e.status;
    record.m_time = e.time;
    int err = 0;
    if (!store->addEventItem(&record, &err)) UPDATE_ERROR("写回事件出错," << e.path << ",error code:" << err);
  }
}

}  // namespace

bool startUpdate(intptr_t context) {
  std::lock_guard<std::mutex> one(foldLock());
  ILocalStore* store = m_s_db_manager_i;
  if (store == nullptr) {
    UPDATE_ERROR("ERROR: Failed to startUpdate, m_s_db_manager_i == NULL");
    return false;
  }
  // Tested before the rows are taken, so that a stop never costs events.
  if (syncStopFlag) return true;

  Json::Value* raw = nullptr;
  int err = 0;
  if (!store->getAllData(kEventTable, &raw, &err)) {
    UPDATE_ERROR("ERROR: Failed to getAllData, m_s_db_manager_i == NULL");
    store->freeJson(raw);
    return false;
  }
  std::string text = raw ? EncodeUtil::toJsonText(*raw) : std::string();
  store->freeJson(raw);
  Json::Value events;
  if (!EncodeUtil::getJsonValue(text, events)) {
    UPDATE_ERROR("JSON字符串不合法");
    UPDATE_ERROR("json:" << text);
    return false;
  }
  if (!events.isArray() || events.empty()) return true;
  UPDATE_DEBUG("json:" << text);

  pairMovedFiles(store, events);
  Fold fold(store, context);
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    if (syncStopFlag) {
      putBack(store, events, i);
      break;
    }
    fold.foldOne(events[i]);
  }
  return true;
}
