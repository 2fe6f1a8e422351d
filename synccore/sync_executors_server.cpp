// The executors of the actions on the server side: the server follows a
// local change. Files travel through the upload manager, folders through the
// server folder operations; an empty file is created on the server directly.
// Items at or just below the roots of the share areas are never created,
// deleted or renamed there one by one.
#include <json/json.h>

#include "include/i_net_control.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_executor_detail.h"
#include "synccore/sync_executors.h"
#include "synccore/sync_handler_task.h"

using namespace sync_executor_detail;

namespace {

// The server no longer has the item (601) or deleted it already (675): a
// deletion that meets either is done.
bool goneOnServer(int errNo) { return errNo == 601 || errNo == 675; }

bool isShareArea(int t) { return t == 1 || t == 2; }
bool isFolderType(int type) { return type == 0 || type == 2; }

// The server refused a create because the file is there already.
bool existsAlready(const Json::Value& v) {
  if (!v.isObject() || StringUtil::toLower(EncodeUtil::getJsonString(v, "result", "")) != RESULT_FAILURE) return false;
  const std::string errNo = v.isMember("errno") && !v["errno"].isNull() ? EncodeUtil::jsonToString(v["errno"], "") : "-1";
  return errNo == "600";
}

// A file outside the areas or at a share root is never deleted or renamed on
// the server: its row goes. True when the file was refused.
bool refusedFile(const SyncAction& action, int t, int d, const char* badKindText, const char* shareRootText) {
  ErrorInfo ignored;
  if (t < 0 || t > 2) {
    EXEC_ERROR(action.file_path << badKindText << t);
  } else if (isShareArea(t) && d < 4) {
    EXEC_ERROR(action.file_path << shareRootText);
  } else {
    return false;
  }
  FileSyncUtil::deleteFileRow(action.file_id, action.file_path, t, ignored);
  return true;
}

}  // namespace

bool SyncExecutors::addServer(SyncAction& action) {
  if (!isOwnAction(action, ACTION_CREATE, SIDE_SERVER)) return false;
  return createToServer(action);
}

// Creates the server item for a local one: folders through the folder operations, non-empty files
// through the upload, empty files by a direct create request. deleteToServer calls it when a
// folder it should delete still exists locally, and renameServer calls it after deleting the
// server copy.
bool SyncExecutors::createToServer(SyncAction& action) {
  // A path outside the sync folder's areas is refused before any conflict handling, row change or
  // network call.
  if (!isActionPathSafe(action)) {
    EXEC_ERROR("refused action with a path outside the sync folder's areas:" << action.file_path);
    return false;
  }
  bool decided = false;
  // When handleConflict settles the action, its decided result is the outcome; only when it
  // returns false does the create go on.
  if (handleConflict(action, action.file_path, decided)) return decided;
  const std::string& path = action.file_path;
  const int t = FileSyncUtil::getSharedType(path);
  ErrorInfo ignored;
  if (isFolderType(action.type)) {
    // With no known parent id, the whole folder path is created; with one, only the single folder
    // under that parent.
    if (action.parent_id < 0) {
      EXEC_DEBUG("SyncHandlerTask::createToServer: createServerFolder," << path);
      const bool ok = FileSyncUtil::createServerFolder(path, hooks());
      if (!ok) {
        // A failed folder create whose row already has a server id (above 0) just marks the row
        // synced. A row without one is deleted and the failure logged. Either way the result is
        // false.
        if (action.file_id > 0) {
          FileSyncUtil::setRowSyncedByPath(ignored, path);
        } else {
          FileSyncUtil::deleteFileRow(action.file_id, path, t, ignored);
          EXEC_ERROR("SyncHandlerTask::createToServer: createServerFolder fail," << path);
        }
      }
      return ok;
    }
    EXEC_DEBUG("SyncHandlerTask::createToServer: createOneServerFolder," << path << "," << action.parent_id);
    return FileSyncUtil::createOneServerFolder(path, action.parent_id, hooks());
  }
  // Only type 1 goes on as a file; any type that is neither a folder nor a file is not created.
  if (action.type != 1) return false;

  FileInfo info;
  info.file_id = action.file_id;
  info.type = 1;
  info.file_path = path;
  FileInfo::setHash(info.hash_old, action.hash);
  info.name = FileFolderUtil::getFileName(path);
  info.size = action.size;
  // An invalid shared type is refused before any parent lookup or network call.
  if (t < 0 || t > 2) {
    EXEC_ERROR(path << " 是非法类型,不能在服务端创建");
    return false;
  }
  if (isShareArea(t)) {
    // In a share area the parent must end up above 0, so share items never reach the
    // folder-creating branch below; only the own area (t 0) creates missing parents.
    if (action.parent_id <= 0) action.parent_id = FileSyncUtil::getParentIdForPath(path);
    if (action.parent_id <= 0) {
      EXEC_ERROR(path << " 是共享类型,但是parent id < 0,不能在服务端创建." << action.parent_id);
      return false;
    }
    // Share items below the refused root levels start at depth 4; a depth of 3 or less is refused
    // here.
    if (FileSyncUtil::getPathDepth(path) < 4) {
      EXEC_ERROR(path << " 是共享类型,但是在共享根目录下,不能在服务端创建");
      return false;
    }
  }
  // A negative parent id means the parent folder may be missing on the server: it is ensured first
  // and the id read back from the path. A parent id of 0 is passed through as is.
  if (action.parent_id < 0) {
    const std::string parent = FileFolderUtil::getParentPath(FileSyncUtil::normalisePath(path));
    if (!ensureServerFolder(parent)) {
      EXEC_ERROR(action.parent_id << "," << path << ",createServerFolder:" << parent << ",创建目录失败");
      return false;
    }
    info.parent_id = FileSyncUtil::getParentIdForPath(path);
    if (info.parent_id < 0) {
      EXEC_ERROR(path << " parent id < 0,不能在服务端创建");
      return false;
    }
  } else {
    info.parent_id = action.parent_id;
  }
  const std::wstring local = localPath(path);
  // The local file must exist and must not be a directory; otherwise nothing is sent.
  if (!FileFolderUtil::pathExists(local) || FileFolderUtil::isDirectory(local)) {
    EXEC_ERROR(path << "文件在本地不存在,不能在服务端创建");
    return false;
  }
  // An item that isIgnoredItem rejects loses its row instead of being uploaded, and the action
  // still returns false.
  if (FileFolderUtil::isIgnoredItem(local)) {
    EXEC_DEBUG("是临时文件,不需要上传:" << path);
    FileSyncUtil::deleteFileRow(info.file_id, path, t, ignored);
    return false;
  }
  // A local size above 0 goes to the upload once uploadFits accepts the action's recorded size. A
  // size of 0 or less is created by request instead.
  if (FileFolderUtil::getFileSize(local) > 0) {
    if (!uploadFits(path, action.size)) return false;
    return uploadLocalFile(info);
  }

  std::string reply;
  // The reply is parsed even when the request is refused, because a refusal can still say the file
  // already exists.
  const bool accepted = FileSyncUtil::requestCreateFile(info.name, reply, info.parent_id);
  Json::Value v;
  const bool json = EncodeUtil::getJsonValue(reply, v);
  if (accepted) {
    if (!json) {
      executorNotice(15, "创建服务端空文件失败", path, 0, &reply);
      EXEC_ERROR(path << "创建空文件失败" << "json:" << reply);
      return false;
    }
    FileInfo server;
    // The created item is read with the folder reply parser, and the row found by the old path
    // takes it; success means that update returned 0.
    if (!FileSyncUtil::parseCreateFolderReply(v, t, server)) {
      EXEC_ERROR(path << "创建空文件失败,取json信息出错," << "json:" << reply);
      return false;
    }
    executorNotice(14, "创建服务端空文件成功", path, 0, &reply);
    ErrorInfo error;
    return FileSyncUtil::updateFileTableByOldPath(error, path, server) == 0;
  }
  // A refusal whose errno is 600 counts as success, and the row is left as it is.
  if (json && existsAlready(v)) {
    EXEC_DEBUG(path << "创建空文件成功,因为文件已经存在了");
    return true;
  }
  executorNotice(15, "创建服务端空文件失败", path, 0, &reply);
  EXEC_ERROR(path << "创建空文件失败");
  return false;
}

// Folders are rebuilt with createServerFolder and files are uploaded over the server item. There
// is no path-safety, shared-type or depth check here, unlike createToServer.
bool SyncExecutors::modifyServer(SyncAction& action) {
  if (!isOwnAction(action, ACTION_MODIFY, SIDE_SERVER)) return false;
  bool decided = false;
  if (handleConflict(action, action.file_path, decided)) return decided;
  const std::string& path = action.file_path;
  if (isFolderType(action.type)) return FileSyncUtil::createServerFolder(path, hooks());
  if (action.type != 1) return false;
  FileInfo info;
  info.file_id = action.file_id;
  info.file_path = path;
  info.name = FileFolderUtil::getFileName(path);
  info.parent_id = action.parent_id;
  info.size = action.size;
  FileInfo::setHash(info.hash_old, action.hash);
  // When the parent can be ensured, the id is read back from the path, and a still-negative id
  // ends the action with false.
  if (action.parent_id < 0) {
    const std::string parent = FileFolderUtil::getParentPath(FileSyncUtil::normalisePath(path));
    if (ensureServerFolder(parent)) {
      info.parent_id = FileSyncUtil::getParentIdForPath(path);
      if (info.parent_id < 0) return false;
    }
  }
  // The size checked is the action's recorded size, not the current local size.
  if (!uploadFits(path, action.size)) return false;
  return uploadLocalFile(info);
}

bool SyncExecutors::deleteServer(SyncAction& action) {
  if (!isOwnAction(action, ACTION_DELETE, SIDE_SERVER)) return false;
  return deleteToServer(action);
}

// Deletes the server item behind a local deletion and then its rows. A folder still on disk turns
// into a create, and share-root levels go through deleteToServerSubDir.
bool SyncExecutors::deleteToServer(SyncAction& action) {
  if (!isActionPathSafe(action)) {
    EXEC_ERROR("refused action with a path outside the sync folder's areas:" << action.file_path);
    return false;
  }
  const std::string& path = action.file_path;
  const std::wstring local = localPath(path);
  const int t = FileSyncUtil::getSharedType(path);
  const int d = FileSyncUtil::getPathDepth(path);
  ErrorInfo ignored;
  // Anything but a whole-folder action (type 2) needs a server id of 1 or more; without one, its
  // row is deleted and the action fails.
  if (action.type != 2 && action.file_id < 1) {
    FileSyncUtil::deleteFileRow(action.file_id, path, t, ignored);
    EXEC_ERROR("SyncHandlerTask::deleteToServer failed, " << action.file_id << "<1");
    return false;
  }
  // A whole-folder action without an id in a share area is handed to deleteToServerSubDir by path.
  if (action.type == 2 && action.file_id == 0 && isShareArea(t)) return FileSyncUtil::deleteToServerSubDir(path);
  // Only conflict values 0 and 1 go on; any other value returns false with nothing done.
  if (action.confilict != 0 && action.confilict != 1) return false;

  if (isFolderType(action.type)) {
    // The folder exists locally again, so the delete becomes a create of the same path.
    if (FileFolderUtil::isDirectory(local)) return createToServer(action);
    if (isShareArea(t) && d < 4) return FileSyncUtil::deleteToServerSubDir(path);
    int errNo = 0;
    const bool deleted = FileSyncUtil::deleteToServer(path, errNo, action.file_id);
    // On success or a gone-on-server errno, the sync options under the folder's id and every row
    // under its path are removed. The result rests on the row removal returning 0.
    if (deleted || goneOnServer(errNo)) {
      executorNotice(20, "删除服务端目录成功", path, action.size);
      if (deleted) EXEC_DEBUG("FileSyncUtil::deleteToServer success, " << action.file_id << "," << path);
      FileSyncUtil::deleteSyncOptionsUnderId(action.file_id, ignored);
      return FileSyncUtil::deleteFileRowsUnderPath(path, ignored) == 0;
    }
    EXEC_ERROR("FileSyncUtil::deleteToServer failed, error code:" << errNo << "," << action.file_id << "," << path);
    executorNotice(21, "删除服务端目录失败", path, action.size);
    return false;
  }
  if (action.type != 1) return false;
  // Refused files have already lost their row inside refusedFile.
  if (refusedFile(action, t, d, ",是非法的共享类型", ",是共享根目录,不能删除服务端的")) return false;
  int errNo = 0;
  if (FileSyncUtil::deleteToServer(path, errNo, action.file_id) || goneOnServer(errNo)) {
    executorNotice(22, "删除服务端文件成功", path, action.size);
    // The file's row is removed by path and shared type; 0 from that call means success.
    return FileSyncUtil::deleteFileRowByPathShared(path, t, ignored) == 0;
  }
  executorNotice(23, "删除服务端文件失败", path, action.size);
  EXEC_ERROR("FileSyncUtil::deleteToServer failed, error code:" << errNo << "," << action.file_id << "," << path);
  return false;
}

// Makes the server item match action.file_path. Folders are renamed by id. Files go through
// renameFileOnServer, and when that fails they are deleted on the server and re-created from the
// local file.
bool SyncExecutors::renameServer(SyncAction& action) {
  if (!isOwnAction(action, ACTION_RENAME, SIDE_SERVER)) return false;
  bool decided = false;
  if (handleConflict(action, action.file_path, decided)) return decided;
  const std::string& path = action.file_path;
  const int t = FileSyncUtil::getSharedType(path);
  const int d = FileSyncUtil::getPathDepth(path);
  ErrorInfo ignored;
  if (isFolderType(action.type)) {
    // Folders outside share areas, or deeper than 3 inside one, are renamed by id; share-root
    // levels lose their rows instead.
    if (!isShareArea(t) || d > 3) {
      EXEC_DEBUG("FileSyncUtil::renameFolderToServer:" << action.file_id << "," << path);
      return FileSyncUtil::renameFolderToServer(action.file_id, path);
    }
    EXEC_ERROR(path << ",是共享根目录,不能重命名服务端的");
    // Rows whose path is like the folder's go first, then the folder's own row.
    FileSyncUtil::deleteFileRowsLike(path, ignored);
    FileSyncUtil::deleteFileRow(action.file_id, path, t, ignored);
    return false;
  }
  if (action.type != 1) return false;
  if (refusedFile(action, t, d, ",路径是非法的共享类型:", ",是共享根目录,不能重命名服务端的")) return false;
  if (renameFileOnServer(action)) return true;
  // The server item could not be renamed or moved: it is replaced by the
  // local file, deleted and uploaded anew.
  EXEC_DEBUG("FileSyncUtil::deleteToServer:" << action.file_id << "," << path);
  FileInfo row;
  bool haveRow = false;
  // The row is read before deleteFileRow removes it, by id first and else by path, so that it can
  // be written back below.
  if (action.file_id > 0) haveRow = FileSyncUtil::getFileRowById(action.file_id, row);
  if (!haveRow) haveRow = FileSyncUtil::getFileRowByPath(path, row);
  int errNo = 0;
  // A gone-on-server errno counts as a completed delete, so the re-create still runs.
  if (!FileSyncUtil::deleteToServer(path, errNo, action.file_id) && !goneOnServer(errNo)) {
    EXEC_ERROR("FileSyncUtil::deleteToServer failed,error code:" << errNo << "," << action.file_id << "," << path);
    return false;
  }
  FileSyncUtil::deleteFileRow(action.file_id, path, t, ignored);
  if (haveRow) {
    // The saved row is written back by path with file id -1; if that fails, nothing is uploaded.
    row.file_id = -1;
    ErrorInfo error;
    if (FileSyncUtil::updateFileTableByPath(error, row) != 0) {
      EXEC_ERROR(path << ",添加记录不成功,不能进行重命名操作");
      return false;
    }
  }
  // The action also drops its id, so createToServer goes through the file path as for a new file.
  action.file_id = -1;
  return createToServer(action);
}

// Returns false only when the rename did not happen: no net control, no id, no server file, a move
// that cannot be expressed, or a server record not at the new path. After that it returns true,
// even if the row update or the upload fails.
bool SyncExecutors::renameFileOnServer(SyncAction& action) {
  INetControl* net = m_s_net_control_i;
  if (net == nullptr || action.file_id < 1) return false;
  const std::string path = FileSyncUtil::normalisePath(action.file_path);
  const int t = FileSyncUtil::getSharedType(path);
  // Where the server has the item, in local form.
  auto serverRecord = [&](FileInfo& out) {
    // Own-area items (t 0) are read by id directly; share items go through the area's word, where
    // 0 from that call means found.
    return t == 0 ? FileSyncUtil::getFileInfoFromServer(out, action.file_id)
                  : FileSyncUtil::getSharedFileInfoFromServer(shareWord(t), out, action.file_id) == 0;
  };
  FileInfo current;
  // Only a server item of type 1 is renamed here; a folder or a missing item returns false, so
  // renameServer falls back.
  if (!serverRecord(current) || current.type != 1) {
    EXEC_DEBUG("服务端没有该文件,不能重命名:" << action.file_id << "," << path);
    return false;
  }
  const std::string from = FileSyncUtil::normalisePath(current.file_path);
  const std::string folder = FileFolderUtil::getParentPath(path);
  std::string newName = FileFolderUtil::getFileName(path);
  // Same normalised path on the server: no request is sent, only the row refresh below.
  if (from != path) {
    // A different parent folder makes this a move. Only own-area paths that getSvrFilePath maps
    // can move, and the target folder is ensured first; e.g. relative "a/b.txt" becomes the new
    // name "/a/b.txt".
    if (FileFolderUtil::getParentPath(from) != folder) {
      // A move travels as the item's new server path; only the own files'
      // paths are the user's to give.
      std::string root, relative;
      if (t != 0 || !FileSyncUtil::getSvrFilePath(root, path, relative)) return false;
      if (!ensureServerFolder(folder)) return false;
      newName = "/" + relative;
    }
    std::string reply;
    const int rc = net->renameFile(action.file_id, newName, &reply);
    // The reply is copied before freeString releases the net control's buffer.
    const std::string text = reply;
    net->freeString(&reply);
    // Taken as done when the server's record of the item says so.
    FileInfo renamed;
    // Success needs rc 0 and a fresh server record whose normalised path equals path.
    if (rc != 0 || !serverRecord(renamed) || FileSyncUtil::normalisePath(renamed.file_path) != path) {
      EXEC_ERROR("rename server file failed," << action.file_id << "," << from << "," << path << ",json:" << text);
      executorNotice(31, "重命名服务端文件失败", path, action.size);
      return false;
    }
    EXEC_DEBUG("rename server file success," << action.file_id << "," << from << "," << path);
    executorNotice(30, "重命名服务端文件成功", path, action.size);
    current = renamed;
  }
  // The row takes the server's record of the item at its new place. A file
  // whose content changed as well keeps that change pending in its row and
  // is uploaded onto the item, keeping the id. From here on the rename is
  // done: a failure is the next pass's to mend.
  const std::wstring local = localPath(path);
  const std::string md5 = localMd5(path);
  // The local MD5 is compared case-insensitively with the server's old hash to tell whether the
  // content changed as well.
  const bool changed = !sameNoCase(md5, file_sync_detail::hashText(current.hash_old));
  current.file_path = path;
  current.name = FileFolderUtil::getFileName(path);
  current.shared = static_cast<uint8_t>(t);
  if (changed) {
    current.tag = ACTION_MODIFY;
    current.changed = 1;
    FileInfo::setHash(current.hash_new, md5);
  } else {
    // Unchanged content takes the local mtime and size and clears the tag, the changed flag and
    // HASH_NEW.
    current.mtime = FileFolderUtil::getModifyTime(local);
    current.size = FileFolderUtil::getFileSize(local);
    current.tag.clear();
    current.changed = 0;
    FileInfo::setHash(current.hash_new, "");
  }
  ErrorInfo error;
  if (FileSyncUtil::updateFileTableByPath(error, current) != 0) {
    EXEC_ERROR("FileSyncUtil::updateFileTableByPath failed," << path);
    // A failed row update still returns true, because the server rename stands.
    return true;
  }
  if (!changed) return true;
  FileInfo upload;
  upload.file_id = current.file_id;
  upload.file_path = path;
  upload.name = current.name;
  upload.parent_id = current.parent_id;
  upload.size = FileFolderUtil::getFileSize(local);
  // The upload carries the server's old hash; whether it is accepted or succeeds is not checked.
  FileInfo::setHash(upload.hash_old, file_sync_detail::hashText(current.hash_old));
  if (uploadFits(path, upload.size)) uploadLocalFile(upload);
  return true;
}
