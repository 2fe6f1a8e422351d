// FileSyncUtil: look-ups of one item on the server, and deletions carried
// across the two sides. Local removals never touch a file whose content
// differs from the last synchronised one (or whose MD5 cannot be computed),
// never remove a folder that still holds something, move files to the Trash
// and tell the file watcher to disregard each path they change.
#include <json/json.h>

#include "include/i_file_monitor.h"
#include "include/i_net_control.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

using namespace file_sync_detail;

namespace {

// Server error numbers that deleteToServerSubDir treats as the item being absent already, so that
// a failed delete still lets the local rows and files be cleaned up.
constexpr int kGone = 601;
constexpr int kDeletedAlready = 675;

std::wstring wide(const std::string& s) { return EncodeUtil::utf8ToWide(s); }

bool equalNoCase(const std::string& a, const std::string& b) { return StringUtil::toLower(a) == StringUtil::toLower(b); }

// Area 1 gives "user" and area 2 gives "group". Every other value, including 0 and negative areas,
// gives "no_shared". The word is what the share query on the server takes.
const char* shareWord(int area) { return area == 1 ? "user" : area == 2 ? "group" : "no_shared"; }

// A request's reply text, copied and handed back to the library.
std::string take(std::string& reply) {
  // The copy is made before freeString is called, so the text outlives the library's buffer.
  // Callers call this right after each request, whatever its return code, so every reply is handed
  // back.
  std::string text = reply;
  m_s_net_control_i->freeString(&reply);
  return text;
}

void notice(int id, const char* msg, const std::string& path, const std::string& size) {
  // Sends one tray message stamped with the current time. Folder notices pass an empty size.
  FileSyncUtil::sendNotification({{"type", NOTIFY_TRAY_MSG},
                                  {"msg_id", std::to_string(id)},
                                  {"msg", msg},
                                  {"file_path", path},
                                  {"size", size},
                                  {"msg_time", CommonMethodUtil::getCurrentTimeString()}});
}

// Disregards the path in the file watcher for the life of the object.
class WatcherQuiet {
 public:
  // Declare the object in the scope that encloses the change. The path stays ignored until the
  // scope ends, including on an early return or an exception. Without a file monitor, both ends do
  // nothing.
  explicit WatcherQuiet(const std::string& path) : path_(wide(path)) {
    if (m_s_file_monitor_i) m_s_file_monitor_i->addTempIgnorePath(path_);
  }
  ~WatcherQuiet() {
    if (m_s_file_monitor_i) m_s_file_monitor_i->removeTempIgnorePath(path_);
  }

 private:
  std::wstring path_;
};

// The local file still holds the content both sides agreed on. A digest
// that cannot be computed (in use, unreadable, a stop) never matches.
bool unchangedSinceSync(const std::string& path, const FileInfo& record) {
  // isStopRequested is passed as the stop callback, so a stop aborts the digest and yields an
  // empty string, which never matches. The comparison ignores case, so hex digits in either case
  // compare equal.
  const std::string md5 = FileFolderUtil::getFileMd5(wide(path), FileSyncUtil::isStopRequested, nullptr);
  return !md5.empty() && equalNoCase(md5, hashText(record.hash_old));
}

// Turns a local path into a path relative to the root, then into the form the option table keys
// on.
std::string optionPathOfLocal(const std::string& path) { return optionPathOf(relativeToRoot(path)); }

void dropOptionRow(const std::string& path) {
  // Any error from the option table is discarded. Callers go on regardless.
  ErrorInfo ignored;
  FileSyncUtil::deleteSyncOptionByPath(ignored, optionPathOfLocal(path), true);
}

void dropFileRow(const FileInfo& r) {
  ErrorInfo ignored;
  FileSyncUtil::deleteFileRow(r.file_id, r.file_path, r.shared, ignored);
}

// The rows of a condition as records, deepest first. 0, 1 the query failed,
// 2 the result was no array, 3 a stop was requested.
int rowsDeepestFirst(const std::string& condition, std::vector<FileInfo>& out) {
  // out is emptied first, so a caller sees no records after any non-zero return.
  out.clear();
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok = m_s_db_manager_i->getItems(kFileTable, condition, &raw, &code);
  Json::Value rows;
  // takeRows runs before ok is tested, so whatever getItems handed back through raw is taken over
  // on the failure path as well.
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok) return 1;
  // A null result (no matching rows) is not an error. It reads as an empty list and returns 0.
  if (!rows.isNull() && !rows.isArray()) return 2;
  std::vector<FileInfo> records;
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    if (syncStopFlag) return 3;
    FileInfo info;
    // Rows that fromFileRow rejects are dropped silently, so out may be shorter than the result.
    if (FileInfo::fromFileRow(info, rows, static_cast<int>(i))) records.push_back(info);
  }
  // Children come before their parents, so a folder is reached only after everything recorded
  // below it has been handled.
  FileSyncUtil::sortDeepestFirst(out, records);
  return 0;
}

// The handler's hooks as the callbacks of the notifying file operations.
void beforeHook(const std::string& json, intptr_t context) {
  // The context is the handler pointer carried through intptr_t by recycleWithHooks and
  // removeDirWithHooks. It must be a live SyncHandlerHooks for the length of the call.
  reinterpret_cast<SyncHandlerHooks*>(context)->onBeforeLocalChange(json);
}
void afterHook(const std::string& json, intptr_t context) {
  reinterpret_cast<SyncHandlerHooks*>(context)->onAfterDelete(json);
}

bool recycleWithHooks(const std::string& path, SyncHandlerHooks* handler) {
  // Without a handler, the plain call is used and no hooks fire.
  if (handler == nullptr) return FileFolderUtil::recycleFile(wide(path));
  return FileFolderUtil::recycleFile(wide(path), reinterpret_cast<intptr_t>(handler), beforeHook, afterHook);
}

bool removeDirWithHooks(const std::string& path, SyncHandlerHooks* handler) {
  if (handler == nullptr) return FileFolderUtil::deleteDirectory(wide(path), false, false);
  return FileFolderUtil::deleteDirectory(wide(path), false, reinterpret_cast<intptr_t>(handler), beforeHook,
                                         afterHook);
}

// Removes an empty local folder with the watcher told; true when it is gone.
bool removeEmptyFolder(const std::string& path, SyncHandlerHooks* handler = nullptr) {
  WatcherQuiet quiet(path);
  // The return value of the removal is ignored. Success is judged only by whether the directory is
  // still there afterwards.
  removeDirWithHooks(path, handler);
  return !FileFolderUtil::isDirectory(wide(path));
}

bool isShareTop(const std::string& path, int maxDepth) {
  // Only areas 1 and 2 count, and only above maxDepth. Callers passing 4 exempt one depth level
  // more than callers passing 3.
  const int area = FileSyncUtil::getSharedType(path);
  return (area == 1 || area == 2) && FileSyncUtil::getPathDepth(path) < maxDepth;
}

// The option row of the path exists and says "not selected".
bool deselected(const std::string& optionPath) {
  // Both conditions are needed. A path with no option row counts as selected.
  return FileSyncUtil::hasSyncOption(optionPath) && FileSyncUtil::getSyncOptionByPath(optionPath) == 0;
}

}  // namespace

// The context is ignored. The global stop flag is the only input.
bool FileSyncUtil::isStopRequested(void* /*context*/) { return syncStopFlag; }

bool FileSyncUtil::getFileInfoFromServer(FileInfo& out, int64_t fileId) {
  // out is reset first, so a false return never leaves data from an earlier item.
  out.reset();
  if (m_s_net_control_i == nullptr) return false;
  try {
    std::string reply;
    const int rc = m_s_net_control_i->getOneFileMeta(fileId, &reply);
    const std::string text = take(reply);
    Json::Value v;
    if (rc != 0 || !EncodeUtil::getJsonValue(text, v)) return false;
    return parseFileInfoReply(out, v);
  } catch (...) {
    return false;
  }
}

// Returns -1 when there is no network module, the request fails, the reply is not JSON, or an
// exception is thrown. Otherwise it passes on getSvrFileInfoShared's code. deleteSharedDirToLocal
// logs 1 as the server having no record of the item.
int FileSyncUtil::getSharedFileInfoFromServer(const std::string& word, FileInfo& out, int64_t fileId) {
  out.reset();
  if (m_s_net_control_i == nullptr) return -1;
  try {
    std::string reply;
    const int rc = m_s_net_control_i->getShareReceiveOfFile(word, fileId, &reply);
    const std::string text = take(reply);
    Json::Value v;
    if (rc != 0 || !EncodeUtil::getJsonValue(text, v)) return -1;
    return getSvrFileInfoShared(out, v);
  } catch (...) {
    return -1;
  }
}

bool FileSyncUtil::deleteToServer(const std::string& localPath, int& errNo, int64_t fileId) {
  errNo = 0;
  if (m_s_net_control_i == nullptr) return false;
  // An id of 0 or less was never on the server, so there is nothing to delete and the call
  // succeeds.
  if (fileId <= 0) return true;
  const int area = getSharedType(localPath);
  if (area == 1 || area == 2) {
    FileInfo server;
    const int found = getSharedFileInfoFromServer(shareWord(area), server, fileId);
    if (found < 0) return false;
    // The shared item is unknown on the server. Only the local row is removed, and the result is
    // whether deleteFileRow returned 0.
    if (found == 1) {
      ErrorInfo error;
      return deleteFileRow(fileId, localPath, area, error) == 0;
    }
    const std::string here = FileFolderUtil::getParentDir(normalisePath(localPath));
    const std::string there = FileFolderUtil::getParentDir(normalisePath(server.file_path));
    // Parents are compared without regard to case. For example, a local parent A/x and a server
    // parent A/y mean the item was moved, so nothing is deleted and true is returned.
    if (!equalNoCase(here, there)) return true;  // it lives elsewhere now
  }
  std::string reply;
  const int rc = m_s_net_control_i->deleteFile(fileId, &reply);
  const std::string text = take(reply);
  if (fileSyncLog().isDebugEnabled()) {
    LogStream line;
    line << "delete server fileid:" << fileId << ",filepath:" << localPath << "\nresponse json:" << text;
    fileSyncLog().debug(line, __LINE__, __FILE__);
  }
  Json::Value v;
  if (EncodeUtil::getJsonValue(text, v) && v.isObject() && !v["errno"].isNull()) {
    // errno is read only from an object reply, with "0" as the default. It is reported even when
    // rc is 0, so callers can tell known gone items from other failures.
    errNo = static_cast<int>(StringUtil::toInt64(EncodeUtil::jsonToString(v["errno"], "0")));
  }
  // Success depends only on the request's return code, not on the errno in the body.
  return rc == 0;
}

bool FileSyncUtil::deleteToServerSubDir(const std::string& path) {
  if (m_s_db_manager_i == nullptr) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::deleteToServerSubDir failed, m_s_db_manager_i == NULL");
    return false;
  }
  const std::string folder = normalisePath(path);
  if (folder.empty()) return false;
  std::vector<FileInfo> records;
  // The condition covers the folder and everything under it. Deepest-first order puts the contents
  // ahead of their folders.
  const int read = rowsDeepestFirst(local_store_sql::sqlAtOrBelow("FILE_PATH", folder), records);
  if (read == 1) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::deleteToServerSubDir failed, m_s_db_manager_i->getItems = false");
    return false;
  }
  if (read == 2) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::deleteToServerSubDir failed, json is invalid");
    return false;
  }
  // A stop during reading returns false without logging an error.
  if (read == 3) return false;

  for (const FileInfo& r : records) {
    if (syncStopFlag) return false;
    if (r.file_id <= 0) {
      dropFileRow(r);
      continue;
    }
    // Returns true at once. The remaining records and the final handling of the folder itself are
    // not reached on this path.
    if (isShareTop(r.file_path, 4)) {
      // Nothing at or above a share root is ever deleted on the server.
      dropFileRow(r);
      if (countBackslashes(r.file_path) > 1) dropOptionRow(r.file_path);
      return true;
    }
    int errNo = 0;
    const bool deleted = deleteToServer(r.file_path, errNo, r.file_id);
    // A record whose delete failed for any other reason stays untouched, row included, for a later
    // pass.
    const bool gone = !deleted && (errNo == kGone || errNo == kDeletedAlready);
    if (!deleted && !gone) continue;
    const std::wstring local = wide(r.file_path);
    // The local folder is removed only when it exists and is empty. Its rows go, and notice 20 is
    // sent, even when a non-empty local folder is left behind.
    if (r.type == 0) {
      if (FileFolderUtil::isDirectory(local) && FileFolderUtil::isDirectoryEmpty(local)) {
        if (removeEmptyFolder(r.file_path)) {
          notice(16, "删除目录成功", r.file_path, "");
        } else {
          notice(17, "删除目录失败", r.file_path, "");
          LOG_ERROR(fileSyncLog(), "删除本地目录失败:" << r.file_id << "," << r.file_path);
        }
      }
      notice(20, "删除服务端目录成功", r.file_path, "");
      dropFileRow(r);
      dropOptionRow(r.file_path);
    } else if (r.type == 1) {
      const std::string size = StringUtil::int64ToString(r.size);
      bool keepRow = false;
      if (FileFolderUtil::isFile(local)) {
        keepRow = true;
        if (unchangedSinceSync(r.file_path, r)) {
          WatcherQuiet quiet(r.file_path);
          if (FileFolderUtil::recycleFile(local)) {
            keepRow = false;
            notice(18, "删除文件成功", r.file_path, size);
          } else {
            notice(19, "删除文件失败", r.file_path, size);
            LOG_ERROR(fileSyncLog(), "删除本地文件失败:" << r.file_id << "," << r.file_path);
          }
        }
      } else if (gone) {
        notice(18, "删除本地文件成功", r.file_path, size);
      }
      // Gone on the server already: the row goes even when a changed copy stays.
      if (!keepRow || gone) dropFileRow(r);
    } else if (deleted) {
      dropFileRow(r);
    }
  }

  const std::wstring local = wide(folder);
  // The folder itself is checked against the stricter limit of 3. Its records in the loop were
  // checked against 4.
  const bool exempt = isShareTop(folder, 3);
  const int area = getSharedType(folder);
  // The folder is already gone locally, so only its rows by path and its option row are removed.
  if (!FileFolderUtil::isDirectory(local)) {
    ErrorInfo ignored;
    deleteFileRowByPathShared(folder, area, ignored);
    dropOptionRow(folder);
  } else if (FileFolderUtil::isDirectoryEmpty(local)) {
    if (exempt) {
      LOG_ERROR(fileSyncLog(), "是不需要删除目录:" << path);
      // An exempt empty folder is kept on purpose and still counts as success.
      return true;
    }
    if (removeEmptyFolder(folder)) {
      ErrorInfo ignored;
      deleteFileRowByPathShared(folder, area, ignored);
      dropOptionRow(folder);
      notice(16, "删除目录成功", path, "");
    } else {
      notice(17, "删除目录失败", path, "");
      LOG_ERROR(fileSyncLog(), "删除本地目录失败:" << path);
    }
  }
  // False when a non-exempt folder still exists locally, for example because it kept a changed
  // file or a failed removal.
  if (!exempt && FileFolderUtil::isDirectory(local)) {
    LOG_ERROR(fileSyncLog(), "删除目录失败:" << path);
    return false;
  }
  return true;
}

// Queues server-side deletions through addDbSync instead of performing them. It refuses with 7703
// while the local path still exists.
int FileSyncUtil::actionDeleteServerSubDir(const std::string& path, ErrorInfo& err) {
  if (m_s_db_manager_i == nullptr) {
    err.code = 7704;
    err.msg = "数据库模块为空";
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::actionDeleteServerSubDir failed, m_s_db_manager_i == NULL");
    return 7704;
  }
  const std::string folder = normalisePath(path);
  // An empty path is not an error and returns 0 without touching err.
  if (folder.empty()) return 0;
  if (FileFolderUtil::pathExists(wide(folder))) {
    err.code = 7703;
    err.msg = "路径名存在,不能删除";
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::actionDeleteServerSubDir failed," << "路径名存在,不能删除," << path);
    return 7703;
  }
  std::vector<FileInfo> records;
  const int read = rowsDeepestFirst(local_store_sql::sqlBelow("FILE_PATH", folder), records);
  if (read == 1) {
    err.code = 7803;
    err.msg = "取JSON出错";
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::actionDeleteServerSubDir failed, m_s_db_manager_i->getItems = false");
    return 7803;
  }
  if (read == 2) {
    err.code = 7803;
    err.msg = "解析JSON出错";
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::deleteToServerSubDir failed, json is invalid");
    return 7803;
  }
  // A stop returns the same 7703 code as an existing path, without setting err.
  if (read == 3) return 7703;
  for (const FileInfo& r : records) {
    if (syncStopFlag) return 7703;
    if (r.file_id <= 0) {
      // Records with no server id only need their local database entries removed.
      actionDeleteLocalDB(r, err);
      continue;
    }
    const SyncAction a = deleteActionOf(r, SIDE_SERVER, r.size);
    ErrorInfo queued;
    // A failed queueing is recorded in err, and the loop still goes on to the rest. err ends up
    // holding the last failure.
    const int rc = addDbSync(a, queued);
    if (rc != 0) {
      err.code = rc;
      err.msg = "addDbSync Error";
      LOG_ERROR(fileSyncLog(), "failed to addDbSync error code:" << rc << "info: " << a.action << "," << a.position
                                                                   << "," << a.file_id << "," << a.file_path << ","
                                                                   << static_cast<int>(a.type));
    }
  }
  // err is set only on failure. When everything is queued, the result is whatever err.code held on
  // entry.
  return err.code;
}

// Returns 0 for non-shared paths, for server lookup errors (-1), and when the server's record
// still matches the local path. Otherwise it queues a local delete of the folder and returns
// addDbSync's code on failure.
int FileSyncUtil::deleteSharedDirToLocal(const FileInfo& local) {
  const int area = getSharedType(local.file_path);
  if (area == 0) return 0;
  FileInfo server;
  const int found = getSharedFileInfoFromServer(shareWord(area), server, local.file_id);
  const bool renamed =
      found == 0 && !equalNoCase(normalisePath(server.file_path), normalisePath(local.file_path));
  if (found != 1 && !renamed) return 0;
  SyncAction a;
  a.file_id = local.file_id;
  a.file_path = local.file_path;
  a.type = 2;
  a.action = ACTION_DELETE;
  a.position = SIDE_LOCAL;
  a.confilict = 0;
  a.size = 0;
  ErrorInfo error;
  const int rc = addDbSync(a, error);
  LogStream line;
  line << "ImpShareDataComp::deleteSharedDirToLocal(" << shareWord(area) << "):";
  if (renamed) line << "server:" << server.file_id << "," << server.file_path << "," << server.authority << ";";
  line << "local:" << local.file_id << "," << local.file_path << "," << local.authority << ";";
  line << (renamed ? "本地目录存在,服务端有该信息但已换名,删除本地" : "本地目录存在,服务端没有该信息,删除本地");
  if (rc != 0) {
    line << "失败,添加记录出错:" << rc;
    fileSyncLog().error(line, __LINE__, __FILE__);
    return rc;
  }
  fileSyncLog().debug(line, __LINE__, __FILE__);
  return 0;
}

bool FileSyncUtil::deleteLocalDeletedOnServer(ErrorInfo& err, const std::string& path, SyncHandlerHooks* handler) {
  std::vector<FileInfo> collected, records;
  // Works only on items that DeletedPathIndex holds under path. Entries are removed from the index
  // only after a successful local removal.
  DeletedPathIndex::instance().collectUnder(path, collected);
  sortDeepestFirst(records, collected);
  for (const FileInfo& r : records) {
    if (syncStopFlag) break;
    const std::wstring local = wide(r.file_path);
    // An item already missing locally is reported to the handler with PATH_NOT_EXIST and the size
    // from its row, if one is found. Its index entry stays.
    if (!FileFolderUtil::pathExists(local)) {
      Json::Value report(Json::objectValue);
      report["result"] = PATH_NOT_EXIST;
      report["isdir"] = r.type == 0 ? "1" : "0";
      report["file_path"] = r.file_path;
      FileInfo row;
      if (getFileRowByPath(r.file_path, row)) report["size"] = StringUtil::int64ToString(row.size);
      if (handler != nullptr) handler->onAfterDelete(compactJson(report));
      continue;
    }
    // A file record that now names a directory, or a folder record that now names a file, falls
    // through both branches and is left alone.
    if (r.type == 1 && !FileFolderUtil::isDirectory(local)) {
      // Files are kept when their parent folder is deselected, or when their content changed since
      // the last sync or cannot be hashed.
      if (deselected(optionPathOfLocal(FileFolderUtil::getParentPath(normalisePath(r.file_path))))) continue;
      if (!unchangedSinceSync(r.file_path, r)) continue;
      WatcherQuiet quiet(r.file_path);
      if (recycleWithHooks(r.file_path, handler)) DeletedPathIndex::instance().remove(r);
    } else if (r.type == 0 && FileFolderUtil::isDirectory(local)) {
      // Share tops above depth 3, deselected folders and non-empty folders are kept.
      if (isShareTop(r.file_path, 3) || deselected(optionPathOfLocal(r.file_path))) continue;
      if (!FileFolderUtil::isDirectoryEmpty(local)) continue;
      if (removeEmptyFolder(r.file_path, handler)) {
        DeletedPathIndex::instance().remove(r);
        notice(16, "删除目录成功", r.file_path, "");
        ErrorInfo ignored;
        removeSyncOptionOfDir(r.file_path, 0, ignored);
      } else {
        notice(17, "删除目录失败", r.file_path, "");
      }
    }
  }
  // Reached after a stop as well, so the folder step still runs.
  const std::string folder = normalisePath(path);
  // A deselected parent returns false without setting err.
  if (deselected(optionPathOfLocal(FileFolderUtil::getParentPath(folder)))) {
    LOG_ERROR(fileSyncLog(), path << " is not sync dir, can not delete local dir");
    return false;
  }
  const std::wstring local = wide(folder);
  // A share top is logged and left in place. If it exists, it then fails below with 7709.
  if (isShareTop(folder, 3)) {
    LOG_ERROR(fileSyncLog(), path << " is not share root dir, can not delete local dir");
  } else if (FileFolderUtil::isDirectory(local) && FileFolderUtil::isDirectoryEmpty(local)) {
    removeEmptyFolder(folder, handler);
  }
  if (FileFolderUtil::isDirectory(local)) {
    LOG_ERROR(fileSyncLog(), path << "删除目录失败");
    err.code = 7709;
    err.msg = "删除目录失败";
    return false;
  }
  return true;
}
