// The executors of the actions on the local side: the sync folder follows
// the server. Folders and empty files are made on disk directly, files with
// content are fetched through the download manager, and a local file that
// changed on its own is uploaded instead of being replaced or removed. The
// file watcher is told to disregard every change the engine makes itself.
#include <json/json.h>

#include "include/i_file_monitor.h"
#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/hooked_file_ops.h"
#include "synccore/local_content.h"
#include "synccore/sync_executor_detail.h"
#include "synccore/sync_executors.h"
#include "synccore/sync_handler_task.h"

using namespace sync_executor_detail;

namespace {

bool isFolderType(int type) { return type == 0 || type == 2; }

// Disregards a path in the file watcher for the life of the object.
class WatcherQuiet {
 public:
  explicit WatcherQuiet(const std::wstring& path) : path_(path) {
    if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->addTempIgnorePath(path_);
  }
  ~WatcherQuiet() {
    if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->removeTempIgnorePath(path_);
  }

 private:
  std::wstring path_;
};

// The row of a path synced, where its id and path match.
int setRowSynced(const std::string& id, const std::string& path, const std::string* hashOld) {
  StringMap values;
  FileSyncUtil::setSyncedValues(values);
  if (hashOld != nullptr) values["HASH_OLD"] = *hashOld;
  ErrorInfo error;
  return FileSyncUtil::updateDbFile(error, values, {{"FILE_ID", id}, {"FILE_PATH", path}});
}

// The file at `path` holds the content last synchronised there, judged
// against its row, or against `syncedHash` when it has none.
bool holdsSyncedContent(const std::string& path, const std::string& syncedHash) {
  const std::string p = FileSyncUtil::normalisePath(path);
  FileInfo row;
  if (!FileSyncUtil::getFileRowByPath(p, row) || row.file_path != p) {
    row.reset();
    FileInfo::setHash(row.hash_old, syncedHash);
    row.size = -1;
  }
  return local_content::stateOf(p, &row) == local_content::Disk::AsSynced;
}

}  // namespace

bool SyncExecutors::removeDeletedFolder(const std::string& path) {
  const std::string folder = FileSyncUtil::normalisePath(path);
  if (FileSyncUtil::getSharedType(folder) != 0 || FileSyncUtil::isSyncPath(folder, 0, true) != 0) return false;
  std::vector<std::wstring> folders, files;
  FileFolderUtil::listTree(localPath(folder), folders, files);
  std::vector<std::string> kept;
  for (const std::wstring& f : files) {
    const std::string file = EncodeUtil::wideToUtf8(f);
    FileInfo row;
    const bool synced = FileSyncUtil::getFileRowByPath(file, row) && row.file_path == file && row.file_id > 0 &&
                        local_content::stateOf(file, &row) == local_content::Disk::AsSynced;
    if (synced && recycleLocalFile(f, context_)) continue;
    if (!platform::isSymlink(file)) kept.push_back(file);
  }
  // Each folder comes after everything inside it, the folder itself last.
  for (const std::wstring& d : folders) {
    if (FileFolderUtil::isDirectoryEmpty(d) && removeEmptyLocalDir(d, context_)) continue;
    kept.push_back(EncodeUtil::wideToUtf8(d));
  }
  for (const std::string& item : kept) {
    EXEC_DEBUG("服务端已删除目录,保留本地未同步的内容:" << item);
    recordAsNew(item);
  }
  return !FileFolderUtil::isDirectory(localPath(folder));
}

bool SyncExecutors::addLocal(SyncAction& action) {
  if (!isOwnAction(action, ACTION_CREATE, SIDE_LOCAL)) return false;
  const std::string& path = action.file_path;
  // A conflict keeps both sides without the local item's parent id: its copy
  // finds its own parent. A new server folder where a new local file stands
  // comes with parent id -1 and would otherwise never be resolved.
  if (action.parent_id < 0 && action.confilict != 1) {
    EXEC_ERROR("SyncHandlerTask::addLocal failed," << action.parent_id << "<0");
    return false;
  }
  // A conflict's first side is the local item: a folder the user made where
  // the server has a file has no selection row of its own, so its selection
  // is that of the folders above it.
  if (FileSyncUtil::isSyncPath(path, action.type, action.confilict == 1) != 0) {
    EXEC_ERROR("由于不是同步目录,本地创建失败:" << path);
    return false;
  }
  bool decided = false;
  if (handleConflict(action, path, decided)) return decided;
  const int t = FileSyncUtil::getSharedType(path);
  const std::wstring local = localPath(path);

  if (action.type == 1) {
    FileInfo info = recordOf(action);
    FileInfo::setHash(info.hash_old, action.hash);
    info.size = action.size;
    if (action.size == 0 && sameNoCase(action.hash, MD5_EMPTY)) {
      if (FileFolderUtil::pathExists(local)) {
        if (setRowSynced(StringUtil::int64ToString(action.file_id), path, &MD5_EMPTY) == 0) {
          EXEC_DEBUG("本地创建文件,信息更新成功: " << path);
          return true;
        }
        EXEC_ERROR("本地创建文件,信息更新失败: " << path);
        return false;
      }
      bool made = false;
      {
        WatcherQuiet quiet(local);
        made = FileFolderUtil::createEmptyFile(local);
      }
      if (!made) {
        EXEC_ERROR("创建空文件失败," << "fileid:" << action.file_id << ",filename: " << path);
        executorNotice(11, "创建空文件失败", path, 0);
        return false;
      }
      EXEC_DEBUG("创建空文件成功," << "fileid:" << action.file_id << ",filename: " << path);
      executorNotice(10, "创建空文件成功", path, 0);
      info.shared = t < 0 ? 255 : static_cast<uint8_t>(t);
      info.mtime = FileFolderUtil::getModifyTime(local);
      info.tag.clear();
      info.changed = 0;
      ErrorInfo error;
      return FileSyncUtil::updateFileTable(info, error) == 0;
    }
    if (action.size >= maxFileSize) {
      executorNotice(38, "文件超过最大限制(不能下载)", path, action.size);
      return false;
    }
    // A local file at the path that holds neither the last synchronised
    // content nor the server's is the user's change: the download start keeps
    // it as its conflict copy.
    const std::wstring parent = wide(FileFolderUtil::getParentPath(FileSyncUtil::normalisePath(path)));
    if (!FileFolderUtil::isDirectory(parent)) createLocalDirs(parent, context_);
    return downloadServerFile(info);
  }

  if (isFolderType(action.type)) {
    if (FileFolderUtil::pathExists(local)) {
      FileInfo row;
      if (FileSyncUtil::getFileRowByPath(path, row) && row.file_id > 0) {
        if (setRowSynced(StringUtil::int64ToString(row.file_id), row.file_path, nullptr) == 0) {
          EXEC_DEBUG("本地创建目录,信息更新成功: " << path);
          return true;
        }
        EXEC_ERROR("本地创建目录,信息更新失败: " << path);
        return false;
      }
      if (!updateLocalRecordFromServer(action, t)) return false;
      EXEC_DEBUG("本地创建目录,信息更新成功: " << path);
      return true;
    }
    if (!createLocalDirs(local, context_)) {
      EXEC_ERROR("本地创建目录失败: " << path);
      return false;
    }
    EXEC_DEBUG("本地创建目录成功: " << path);
    return updateLocalRecordFromServer(action, t);
  }
  return false;
}

bool SyncExecutors::modifyLocal(SyncAction& action) {
  if (!isOwnAction(action, ACTION_MODIFY, SIDE_LOCAL)) return false;
  bool decided = false;
  if (handleConflict(action, action.new_file_path, decided)) return decided;
  const std::string& path = action.file_path;
  const std::wstring local = localPath(path);

  if (isFolderType(action.type)) {
    FileInfo row;
    ErrorInfo error;
    if (FileFolderUtil::isDirectory(local) && FileSyncUtil::getFileRowByPath(path, row)) {
      row.file_id = action.file_id;
      row.type = 0;
      row.name = FileFolderUtil::getFileName(path);
      row.parent_id = action.parent_id;
      row.tag.clear();
      row.changed = 0;
      return FileSyncUtil::updateFileTableByPath(error, row) == 0;
    }
    if (!FileFolderUtil::isDirectory(local) && !createLocalDirs(local, context_)) return false;
    if (!FileSyncUtil::createServerFolder(path, hooks())) return false;
    FileInfo info;
    info.file_id = action.file_id;
    info.file_path = path;
    info.type = 0;
    info.name = FileFolderUtil::getFileName(path);
    info.parent_id = FileSyncUtil::getParentIdForPath(path);
    info.tag.clear();
    info.changed = 0;
    return FileSyncUtil::updateFileTableByPath(error, info) == 0;
  }
  if (action.type != 1) return false;

  if (!FileFolderUtil::pathExists(local) || FileFolderUtil::isDirectory(local)) {
    FileInfo info = recordOf(action);
    if (!downloadFits(path, action.size)) return false;
    info.size = action.size;
    return downloadServerFile(info);
  }
  const std::string md5 = localMd5(path);
  if (!md5.empty() && sameNoCase(md5, action.hash)) {
    // The file holds the server's content: the download start finds it
    // current and only sets the row to synced.
    FileInfo info = recordOf(action);
    FileInfo::setHash(info.hash_old, action.hash);
    if (!downloadFits(path, action.size)) return false;
    info.size = action.size;
    return downloadServerFile(info);
  }
  FileInfo row;
  if (FileSyncUtil::getFileRowByPath(path, row)) {
    row.size = action.size;
    if (!md5.empty() && sameNoCase(md5, file_sync_detail::hashText(row.hash_old))) {
      // Unchanged here, changed on the server: fetch the server's content.
      FileInfo::setHash(row.hash_old, action.hash);
      if (!downloadFits(path, action.size)) return false;
      return downloadServerFile(row);
    }
    if (!uploadFits(path, action.size)) return false;
    return uploadLocalFile(row);
  }
  FileInfo info;
  info.file_id = action.file_id;
  info.file_path = path;
  FileInfo::setHash(info.hash_old, action.hash);
  info.parent_id = action.parent_id;
  info.type = 1;
  info.name = FileFolderUtil::getFileName(path);
  if (!uploadFits(path, action.size)) return false;
  return uploadLocalFile(info);
}

bool SyncExecutors::deleteLocal(SyncAction& action) {
  if (!isOwnAction(action, ACTION_DELETE, SIDE_LOCAL)) return false;
  const std::string& path = action.file_path;
  const std::string parentPath = FileFolderUtil::getParentPath(FileSyncUtil::normalisePath(path));
  ErrorInfo ignored;
  if (action.confilict == 1) {
    if (!conflictFits(path, action.size)) return false;
    if (isFolderType(action.type) && action.new_type == 1) return false;
    FileInfo info = recordOf(action);
    info.size = action.size;
    if (action.parent_id < 0 && ensureServerFolder(parentPath)) {
      info.parent_id = FileSyncUtil::getParentIdForPath(path);
      if (info.parent_id < 0) return false;
    }
    return uploadLocalFile(info);
  }
  if (action.confilict != 0) return false;
  const std::wstring local = localPath(path);

  if (isFolderType(action.type)) {
    ErrorInfo error;
    bool ok = FileSyncUtil::deleteLocalDeletedOnServer(error, path, hooks());
    if (!ok && FileFolderUtil::isDirectory(local)) ok = removeDeletedFolder(path);
    FileSyncUtil::deleteFileRowsUnderPath(path, ignored);
    return ok;
  }
  if (action.type != 1) return false;
  if (!FileFolderUtil::pathExists(local) || FileFolderUtil::isDirectory(local)) {
    return FileSyncUtil::deleteFileRowByPath(path, ignored) == 0;
  }
  if (!holdsSyncedContent(path, action.hash)) {
    // Changed after the server deleted it: kept, and uploaded as a new file.
    if (!ensureServerFolder(parentPath)) return false;
    FileInfo info;
    info.file_id = -1;
    info.file_path = path;
    info.parent_id = FileSyncUtil::getParentIdForPath(path);
    info.name = FileFolderUtil::getFileName(path);
    info.size = action.size;
    if (!uploadFits(path, action.size)) return false;
    return uploadLocalFile(info);
  }
  const std::string option = file_sync_detail::optionPathOf(file_sync_detail::relativeToRoot(parentPath));
  if (FileSyncUtil::hasSyncOption(option) && FileSyncUtil::getSyncOptionByPath(option) == 0) {
    EXEC_ERROR(path << " is not sync dir, can not delete local dir");
    return false;
  }
  const int64_t size = FileFolderUtil::getFileSize(local);
  bool recycled = false;
  {
    WatcherQuiet quiet(local);
    recycled = FileFolderUtil::recycleFile(local);
  }
  if (!recycled) {
    executorNotice(19, "删除文件失败", path, size);
    EXEC_ERROR("delete local file error, filepath:" << path << "\r\n");
    return false;
  }
  executorNotice(18, "删除文件成功", path, size);
  EXEC_DEBUG("delete local file success, filepath:" << path << "\r\n");
  return FileSyncUtil::deleteFileRowByPath(path, ignored) == 0;
}

bool SyncExecutors::renameLocal(SyncAction& action) {
  if (!isOwnAction(action, ACTION_RENAME, SIDE_LOCAL)) return false;
  if (action.type == 2) action.type = 0;
  if (action.new_type == 2) action.new_type = 0;
  bool decided = false;
  if (handleConflict(action, action.new_file_path, decided)) return decided;
  const std::string oldPath = FileSyncUtil::normalisePath(action.file_path);
  const std::string newPath = FileSyncUtil::normalisePath(action.new_file_path);
  ErrorInfo error;
  if (action.new_type == 0) {
    if (!renameWithFilter(oldPath, newPath)) return false;
    return FileSyncUtil::renameFolderInFileTable(newPath, oldPath, error) == 0;
  }
  if (action.new_type != 1) return false;
  FileInfo record;
  const bool hasRow = FileSyncUtil::getFileRowByPath(oldPath, record) && record.file_path == oldPath;
  if (!hasRow) record.reset();
  if (local_content::stateOf(oldPath, hasRow ? &record : nullptr, action.new_hash) == local_content::Disk::Unsynced) {
    // The user changed the file since it was last synchronised: that content
    // stays beside it as its conflict copy, and the server's file arrives
    // under the new name (where nothing may stand yet).
    if (FileFolderUtil::pathExists(localPath(newPath))) {
      EXEC_ERROR("rename local item failed, the target exists," << oldPath << "," << newPath);
      return false;
    }
    if (!keepConflictCopy(oldPath)) return false;
    if (!hasRow) record = recordOf(action);
    record.file_id = action.new_file_id;
    record.file_path = action.new_file_path;
    record.name = FileFolderUtil::getFileName(action.new_file_path);
    FileInfo::setHash(record.hash_old, "");
    FileInfo::setHash(record.hash_new, "");
    record.parent_id = action.new_parent_id;
    record.type = 1;
    record.tag.clear();
    record.changed = 0;
    if (hasRow && FileSyncUtil::updateFileTableByOldPath(error, oldPath, record) != 0) return false;
    FileInfo::setHash(record.hash_old, action.new_hash);
    if (!downloadFits(action.new_file_path, action.size)) return false;
    record.size = action.size;
    return downloadServerFile(record);
  }
  if (!renameWithFilter(oldPath, newPath)) return false;

  std::string hash;
  if (hasRow) {
    FileSyncUtil::pickNonEmptyTrimmed(file_sync_detail::hashText(record.hash_old), hash,
                                      file_sync_detail::hashText(record.hash_new));
  }
  if (hash.empty()) hash = localMd5(newPath);
  record.file_id = action.new_file_id;
  record.file_path = action.new_file_path;
  record.name = FileFolderUtil::getFileName(action.new_file_path);
  FileInfo::setHash(record.hash_old, hash);
  record.parent_id = action.new_parent_id;
  record.type = action.new_type;
  record.tag.clear();
  record.changed = 0;
  FileInfo::setHash(record.hash_new, "");
  if (FileSyncUtil::updateFileTableByOldPath(error, oldPath, record) != 0) return false;
  if (sameNoCase(file_sync_detail::hashText(record.hash_old), action.new_hash)) return true;
  if (!downloadFits(action.new_file_path, action.size)) return false;
  record.size = action.size;
  return downloadServerFile(record);
}
