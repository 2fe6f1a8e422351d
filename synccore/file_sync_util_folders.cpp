// FileSyncUtil: folder operations on the server - a local folder created on
// the server level by level, an empty file created, and a renamed local
// folder carried over (the old subtree deleted on the server, the new tree
// queued for creation through create events).
#include <algorithm>
#include <set>

#include <json/json.h>

#include "include/i_net_control.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

using namespace file_sync_detail;

namespace {

// The server no longer has the item (601), or deleted it already (675):
// either way it is gone, and its rows may go.
bool goneOnServer(int errNo) { return errNo == 601 || errNo == 675; }
// A folder name may hold none of these: the space is shared with clients
// whose file systems cannot.
const char* const kInvalidNameChars = "\\/:*?\"<>|";

// UTF-8 to wide and back, for the file-system calls that take wide paths.
std::wstring wide(const std::string& s) { return EncodeUtil::utf8ToWide(s); }
std::string narrow(const std::wstring& s) { return EncodeUtil::wideToUtf8(s); }

std::string take(std::string& reply) {
  std::string text = reply;
  m_s_net_control_i->freeString(&reply);
  return text;
}

// The server's answer rewritten for the handler's hook.
void reportFolder(Json::Value& reply, const char* msg, const std::string& path, SyncHandlerHooks* handler) {
  // The server's reply is kept, and result, msg and file.path are overwritten. file.path carries
  // the local path, not the server's. The hook gets the compact JSON.
  reply["result"] = RESULT_SUCCESS;
  reply["msg"] = msg;
  reply["file"]["path"] = path;
  if (handler != nullptr) handler->onAfterCreateServerDir(compactJson(reply));
}

// Rows of ov_cm_file read as records into folders (type 0) and files (type 1).
bool readRecords(const Json::Value& rows, std::vector<FileInfo>& folders, std::vector<FileInfo>& files,
                 std::vector<int64_t>* ids) {
  // False for a non-array or empty result. renameFolderToServer relies on this to end its walk.
  if (!rows.isArray() || rows.empty()) return false;
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    FileInfo info;
    if (!FileInfo::fromFileRow(info, rows, static_cast<int>(i))) continue;
    // ids gets every parsed row's id, whatever its type. Rows of other types are counted there but
    // go into neither list.
    if (ids) ids->push_back(info.file_id);
    if (info.type == 0) folders.push_back(info);
    else if (info.type == 1) files.push_back(info);
  }
  return true;
}

std::string optionPathOfLocal(const std::string& path) { return optionPathOf(relativeToRoot(path)); }

}  // namespace

bool FileSyncUtil::createServerFolder(const std::string& path, SyncHandlerHooks* handler) {
  if (m_s_net_control_i == nullptr) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error net control is NULL,filepath:" << path);
    return false;
  }
  if (isSyncPath(path, 0, true) != 0) {
    LOG_ERROR(fileSyncLog(), "createServerFolder失败,因为路径不是同步目录:" << path);
    return false;
  }
  std::string root, relative;
  if (!getSvrFilePath(root, path, relative)) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error getSvrFilePath false:" << path);
    return false;
  }
  if (relative.empty()) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error svr_file_path is null :" << path);
    return false;
  }
  // Every component is checked before any request, so a bad name anywhere creates nothing on the
  // server.
  const std::vector<std::string> names = StringUtil::split(relative, "/");
  for (const std::string& name : names) {
    // The check uses the trimmed name. A component that trims to nothing fails.
    const std::string clean = StringUtil::trim(name, "\r\n/");
    const bool empty = clean.empty();
    if (empty) {
      LOG_ERROR(fileSyncLog(), "createServerFolder error sub dir is null, local file path:" << path
                                                                                          << ",server file path:"
                                                                                          << relative);
    } else if (clean.find_first_of(kInvalidNameChars) != std::string::npos) {
      LOG_ERROR(fileSyncLog(), "createServerFolder error sub dir include invalid char, local file path:"
                                   << path << ",server file path:" << relative);
    } else {
      // Only invalid components get past this point. They reach the shared log line and the
      // failure return.
      continue;
    }
    LOG_ERROR(fileSyncLog(), "createServerFolder error sub dir has invalid path, local file path:"
                                 << path << ",server file path:" << relative);
    return false;
  }
  // Each level is the root plus the untrimmed components so far, and each level is checked and
  // created in turn from the top down.
  std::string level = root;
  for (const std::string& name : names) {
    level += "/" + name;
    const int area = getSharedType(level);
    if (area < 0 || area > 2) {
      LOG_ERROR(fileSyncLog(), "createServerFolder error share type is invalid, local file path:"
                                   << level << ", share type = " << area);
      return false;
    }
    if (isSyncPath(level, 0, true) != 0) {
      LOG_ERROR(fileSyncLog(), "createServerFolder失败,子目录不是同步目录:" << level);
      return false;
    }
    const int depth = getPathDepth(level);
    // Shared levels at depth 3 or less already exist on the server. They are skipped without even
    // checking them locally.
    if (area != 0 && depth <= 3) continue;  // the server has share roots and shared folders
    if (!FileFolderUtil::isDirectory(wide(level))) {
      LOG_ERROR(fileSyncLog(), "createServerFolder error sub dir is not exist, local file path:" << level);
      return false;
    }
    if (area != 0) {
      const std::vector<std::string> parts = StringUtil::split(optionPathOfLocal(level).substr(1), "/");
      // For example, option path /x/y/z/w splits into x, y, z, w after its leading slash is
      // dropped, which gives /x/y/z as the shared folder's option path.
      const std::string shared = "/" + parts[0] + "/" + parts[1] + "/" + parts[2];
      if (syncOptionExists(shared) == 1) {
        ErrorInfo ignored;
        deleteFileRowByPathShared(level, area, ignored);
        LOG_ERROR(fileSyncLog(), "createServerFolder error main sync dir of sub dir is not exist in dbtable, local file path:"
                                     << level);
        return false;
      }
    }
    int64_t parent = getParentIdForPath(level);
    // A non-shared level with no known parent falls back to parent id 0. A shared level needs a
    // recorded parent.
    if (parent < 0) {
      if (area != 0) {
        LOG_ERROR(fileSyncLog(), "createServerFolder error parent of shared sub dir is not exist in dbtable, local file path:"
                                     << level << ",parent id=" << parent);
        return false;
      }
      parent = 0;
    }
    // Stops at the first level that fails. The levels created before it stay on the server.
    if (!createOneServerFolder(level, parent, handler)) return false;
  }
  return true;
}

bool FileSyncUtil::createOneServerFolder(const std::string& path, int64_t parentId, SyncHandlerHooks* handler) {
  if (m_s_net_control_i == nullptr) return false;
  const int area = getSharedType(path);
  if (area < 0 || area > 2) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error, 类型不正确: " << area << ",文件:" << path);
    return false;
  }
  // Shared folders need a real parent id of 1 or more.
  if (area != 0 && parentId < 1) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error, 父ID不正确,类型: " << area << ",parent_id:" << parentId);
    return false;
  }
  if (isSyncPath(path, 0, true) != 0) {
    LOG_ERROR(fileSyncLog(), "createServerFolder失败,目录不是同步目录:" << path);
    return false;
  }
  if (!FileFolderUtil::isDirectory(wide(path))) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error, 目录不存在: " << path);
    return false;
  }
  // The last component exactly: a blank at the end belongs to the name.
  const std::string clean = normalisePath(path);
  // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole string becomes the name.
  const std::string name = clean.substr(clean.rfind('/') + 1);
  std::string reply;
  int rc = m_s_net_control_i->checkFileExist(parentId, name, &reply);
  std::string text = take(reply);
  Json::Value v;
  // A failed check or an unparsable check reply does not stop the work. It goes on to a create
  // attempt. A parsed reply without a "file" member is a hard failure.
  if (rc == 0 && EncodeUtil::getJsonValue(text, v)) {
    if (!v.isObject() || !v.isMember("file")) {
      LOG_ERROR(fileSyncLog(), "createServerFolder error, 返回json不正确: " << text);
      return false;
    }
    if (!v["file"].isNull()) {
      // A non-null "file" means the folder already exists. That is reported as "exist" and counts
      // as success without a create request.
      reportFolder(v, "exist", path, handler);
      return true;
    }
  }
  rc = m_s_net_control_i->createFolder(parentId, name, &reply);
  text = take(reply);
  // v is reset so that nothing from the check reply can satisfy the test below.
  v = Json::Value();
  if (rc != 0 || !EncodeUtil::getJsonValue(text, v) || !v.isObject() || v["file"].isNull()) {
    LOG_ERROR(fileSyncLog(), "createServerFolder error, json: " << text);
    return false;
  }
  reportFolder(v, "create", path, handler);
  return true;
}

bool FileSyncUtil::requestCreateFile(const std::string& name, std::string& reply, int64_t parentId) {
  reply.clear();
  if (m_s_net_control_i == nullptr) return false;
  std::string text;
  const int rc = m_s_net_control_i->createFile(parentId, name, &text);
  reply = take(text);
  // True whenever the request returned 0. The reply's content is left for the caller to judge.
  return rc == 0;
}

bool FileSyncUtil::renameFolderToServer(int64_t folderId, const std::string& newPath) {
  if (m_s_db_manager_i == nullptr) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::renameFolderToServer failed,m_s_db_manager_i == NULL");
    return false;
  }
  std::vector<FileInfo> folders, files;
  std::vector<int64_t> level = {folderId};
  std::set<int64_t> seen = {folderId};
  // Walks the subtree breadth first. Each pass asks for the rows whose PARENT_ID matches any id of
  // the current level.
  while (!level.empty() && !syncStopFlag) {
    StringPairs any;
    for (int64_t id : level) any.emplace_back("PARENT_ID", StringUtil::int64ToString(id));
    Json::Value* raw = nullptr;
    int code = 0;
    const bool ok = m_s_db_manager_i->getItemsByPairs(kFileTable, StringPairs(), any, &raw, &code);
    Json::Value rows;
    takeRows(m_s_db_manager_i, raw, rows);
    std::vector<int64_t> next;
    // The walk ends on a failed query or an empty level. Whatever was collected up to that point
    // is still processed.
    if (!ok || !readRecords(rows, folders, files, &next)) break;
    // An id seen before would make the walk go round in circles.
    level.clear();
    for (int64_t id : next) {
      if (seen.insert(id).second) level.push_back(id);
    }
  }
  {
    Json::Value rows;
    int code = 0;
    if (findRows(m_s_db_manager_i, kFileTable, {{"FILE_ID", StringUtil::int64ToString(folderId)}}, rows, code)) {
      // The folder's own row is added last, so its server delete comes after those of its
      // subfolders.
      readRecords(rows, folders, files, nullptr);
    }
  }
  // Files go first. A row is dropped when the delete succeeded or the item is already gone on the
  // server. Otherwise it is only logged.
  for (const FileInfo& f : files) {
    int errNo = 0;
    if (fileSyncLog().isDebugEnabled()) {
      LogStream line;
      line << "FileSyncUtil::deleteToServer " << f.file_id << "," << f.file_path;
      fileSyncLog().debug(line, __LINE__, __FILE__);
    }
    if (deleteToServer(f.file_path, errNo, f.file_id) || goneOnServer(errNo)) {
      ErrorInfo ignored;
      deleteFileRowByIdPath(f.file_id, f.file_path, ignored);
    } else {
      LOG_ERROR(fileSyncLog(), "FileSyncUtil::deleteToServer failed, error code: " << errNo << "," << f.file_id << ","
                                                                                 << f.file_path);
    }
  }
  for (const FileInfo& f : folders) {
    if (syncStopFlag) return false;
    const int area = getSharedType(f.file_path);
    ErrorInfo ignored;
    // Shared folders at depth 3 or less are never deleted on the server. Only their rows are
    // removed, plus the option row when the path holds at least two backslashes.
    if ((area == 1 || area == 2) && getPathDepth(f.file_path) <= 3) {
      deleteFileRow(f.file_id, f.file_path, area, ignored);
      if (countBackslashes(f.file_path) >= 2) deleteSyncOptionByPath(ignored, optionPathOfLocal(f.file_path), false);
      continue;
    }
    int errNo = 0;
    // A folder whose server delete failed keeps both its rows.
    if (deleteToServer(f.file_path, errNo, f.file_id) || goneOnServer(errNo)) {
      deleteSyncOptionById(ignored, f.file_id);
      deleteFileRowByIdPath(f.file_id, f.file_path, ignored);
    }
  }
  // Re-creation runs even when some server deletions failed.
  return reCreateLocalFolderToServer(newPath);
}

bool FileSyncUtil::reCreateLocalFolderToServer(const std::string& path) {
  const std::string folder = normalisePath(path);
  if (folder.empty() || !FileFolderUtil::isDirectory(wide(folder))) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::reCreateLocalFolderToServer failed," << path << ",不是目录或不存在");
    return false;
  }
  std::vector<std::wstring> folders, files;
  FileFolderUtil::listTree(wide(folder), folders, files);
  // The listing ends with the folder itself; it gets its own event last, so
  // that a renamed empty folder reaches the server too.
  folders.erase(std::remove(folders.begin(), folders.end(), wide(folder)), folders.end());
  // stable_sort puts shallower paths first and keeps the listing order among paths of equal depth.
  // Files are queued before all folders.
  std::stable_sort(files.begin(), files.end(), isShallowerWidePath);
  std::stable_sort(folders.begin(), folders.end(), isShallowerWidePath);
  std::vector<std::wstring> items = files;
  items.insert(items.end(), folders.begin(), folders.end());
  items.push_back(wide(folder));
  for (const std::wstring& item : items) {
    if (syncStopFlag) return false;
    const std::string p = normalisePath(narrow(item));
    ErrorInfo ignored;
    // Old rows for each path are cleared before the create event, so the item is recorded afresh
    // when the event is handled.
    deleteFileRowByPathShared(p, getSharedType(p), ignored);
    deleteSyncOptionByPath(ignored, optionPathOfLocal(p), false);
    // An item that vanished after the listing is skipped, but its rows have already been removed.
    if (!FileFolderUtil::pathExists(item)) {
      LOG_ERROR(fileSyncLog(), "FileSyncUtil::reCreateLocalFolderToServer failed," << p << " 不存在");
      continue;
    }
    EventRecord event;
    // Marked with id -1 as a new create event. The modification time comes from the local item.
    event.file_id = -1;
    event.action = ACTION_CREATE;
    event.file_path = p;
    event.m_time = FileFolderUtil::getModifyTime(item);
    const int rc = upsertEventRow(event);
    // A failed upsert is only logged. The method still returns true unless a stop was requested.
    if (rc != 0) {
      LOG_ERROR(fileSyncLog(), "FileSyncUtil::reCreateLocalFolderToServer failed," << p << " 更新EVENT表出错,错误码:"
                                                                                   << rc);
    }
  }
  return true;
}
