// What the executors share: the path check, the size guards, the upload and
// download starts with their current-content checks, the rewrite of a row
// from the server and the conflict copy.
#include <json/json.h>

#include "include/i_file_monitor.h"
#include "platform/files.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/fault_notice.h"
#include "synccore/file_op_hooks.h"
#include "synccore/file_sync_util.h"
#include "synccore/hooked_file_ops.h"
#include "synccore/imp_share_data_comp.h"
#include "synccore/local_content.h"
#include "synccore/sync_executor_detail.h"
#include "synccore/sync_executors.h"
#include "synccore/sync_handler_task.h"
#include "synccore/sync_transfer_starts.h"

using namespace sync_executor_detail;

namespace sync_executor_detail {

// Paths are stored as UTF-8 and widened only where the file system is called.
std::wstring wide(const std::string& path) { return EncodeUtil::utf8ToWide(path); }

std::wstring localPath(const std::string& path) { return wide(FileSyncUtil::normalisePath(path)); }

bool sameNoCase(const std::string& a, const std::string& b) { return StringUtil::toLower(a) == StringUtil::toLower(b); }

// The engine's stop flag is passed as the abort check, so hashing a large file ends early on stop;
// the empty result then never matches a 32-character hash in sameNoCase.
std::string localMd5(const std::string& path) {
  return FileFolderUtil::getFileMd5(localPath(path), FileSyncUtil::isStopRequested, nullptr);
}

// Area 1 gives "user", area 2 "group", and every other value, including 0 or a negative area,
// gives "no_shared".
const char* shareWord(int area) { return area == 1 ? "user" : area == 2 ? "group" : "no_shared"; }

// The own-files area (area 0) always allows uploads. In a share, a path without a row of its own
// is allowed, and so is a row with no authority; otherwise the row's authority must grant the
// upload privilege.
bool mayUploadAt(const std::string& path) {
  if (FileSyncUtil::getSharedType(path) == 0) return true;
  FileInfo row;
  // The row must match the normalised path exactly; a row found for some other path is not used to
  // judge permission.
  if (!FileSyncUtil::getFileRowByPath(path, row) || row.file_path != FileSyncUtil::normalisePath(path)) return true;
  return row.authority.empty() || ImpShareDataComp::hasPrivilege(PRIV_UPLOAD, row.authority);
}

void executorNotice(int id, const char* msg, const std::string& path, int64_t size, const std::string* errorText) {
  StringMap fields{{"type", NOTIFY_TRAY_MSG},
                   {"msg_id", std::to_string(id)},
                   {"msg", msg},
                   {"file_path", path},
                   {"size", StringUtil::int64ToString(size)},
                   {"msg_time", CommonMethodUtil::getCurrentTimeString()}};
  // Only the fields listed are always sent; the error text is added as a separate field when a
  // caller passes one.
  if (errorText != nullptr) fields["msg_errno"] = *errorText;
  FileSyncUtil::sendNotification(fields);
}

// Hash, size, share area and times stay at their defaults; callers fill in what their action
// needs.
FileInfo recordOf(const SyncAction& action) {
  FileInfo info;
  info.file_id = action.file_id;
  info.file_path = action.file_path;
  info.name = FileFolderUtil::getFileName(action.file_path);
  info.type = action.type;
  info.parent_id = action.parent_id;
  return info;
}

void debugLine(const LogStream& line) { file_sync_detail::fileSyncLog().debug(line, __LINE__, __FILE__); }

void recordAsNew(const std::string& path) {
  ErrorInfo ignored;
  // A failed row deletion is ignored, so an item without a row still gets its create event; only a
  // failed event write is logged.
  FileSyncUtil::deleteFileRowByPath(path, ignored);
  EventRecord event;
  // An id of -1 marks the item as having no server id yet.
  event.file_id = -1;
  event.action = ACTION_CREATE;
  event.file_path = path;
  event.m_time = FileFolderUtil::getModifyTime(wide(path));
  const int rc = FileSyncUtil::upsertEventRow(event);
  if (rc != 0) EXEC_ERROR("本地新项写入EVENT表出错," << path << ",错误码:" << rc);
}

bool isOwnAction(const SyncAction& a, const std::string& kind, const std::string& side) {
  // Kind and side are compared before the path check, so an action meant for another executor is
  // not logged as refused.
  if (a.action != kind || a.position != side) return false;
  if (!isActionPathSafe(a)) {
    EXEC_ERROR("refused action with a path outside the sync folder's areas:" << a.action << "," << a.position << ","
                                                                             << a.file_path << "," << a.new_file_path);
    return false;
  }
  return true;
}

}  // namespace sync_executor_detail

namespace {

// A path below an area of the sync root whose components below the root are
// all plain names.
bool isSafeLocalPath(const std::string& path) {
  // An empty path or one containing a NUL byte is refused before any normalising.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const std::string root = EncodeUtil::wideToUtf8(engineSyncRoot);
  const std::string p = FileSyncUtil::normalisePath(path);
  // The path must be longer than the root plus a separator and start with root + "/". For root
  // "/s": "/s" and "/s/" are refused, and "/sx/a" is refused because the character after the root
  // is 'x'. An empty root refuses everything.
  if (root.empty() || p.size() <= root.size() + 1 || p.compare(0, root.size(), root) != 0 || p[root.size()] != '/') {
    return false;
  }
  // A doubled separator produces an empty component, and "." or ".." appear as their own
  // components; any of these refuses the path, e.g. "a//b" or "a/../b".
  for (const std::string& part : StringUtil::split(p.substr(root.size() + 1), "/")) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  // Even a well-formed path is refused when its area lookup gives anything outside 0 to 2, such as
  // -1.
  const int area = FileSyncUtil::getSharedType(p);
  return area >= 0 && area <= 2;
}

}  // namespace

bool isActionPathSafe(const SyncAction& action) {
  if (!isSafeLocalPath(action.file_path)) return false;
  // The second path is checked only when the action carries one.
  return action.new_file_path.empty() || isSafeLocalPath(action.new_file_path);
}

SyncHandlerHooks* SyncExecutors::hooks() const { return fileOpHooksFor(context_); }

bool SyncExecutors::uploadFits(const std::string& path, int64_t size) {
  // A size equal to maxFileSize already counts as too large. The row is removed every time, but
  // the notice goes out only once per (37, path, size) key, so a new size for the same file
  // notifies again.
  if (size < maxFileSize) return true;
  ErrorInfo ignored;
  FileSyncUtil::deleteFileRowByPath(path, ignored);
  if (fault_notice::firstTime(fault_notice::tooLargeKey(37, path, size))) executorNotice(37, "文件超过最大限制(不能上传)", path, size);
  return false;
}

bool SyncExecutors::downloadFits(const std::string& path, int64_t size) {
  if (size < maxFileSize) return true;
  ErrorInfo ignored;
  FileSyncUtil::deleteFileRowByPath(path, ignored);
  if (fault_notice::firstTime(fault_notice::tooLargeKey(38, path, size))) executorNotice(38, "文件超过最大限制(不能下载)", path, size);
  return false;
}

bool SyncExecutors::conflictFits(const std::string& path, int64_t size) {
  // Unlike the upload and download guards, this keeps the row and sends its notice on every
  // refusal.
  if (size < maxFileSize) return true;
  executorNotice(37, "文件超过最大限制(不能解决冲突)", path, size);
  return false;
}

bool SyncExecutors::handleConflict(const SyncAction& action, const std::string& guardPath, bool& result) {
  // With flag 0, `result` is left untouched and the caller goes on with its normal steps.
  if (action.confilict == 0) return false;
  // The size checked is action.size, against `guardPath`; resolveConflict gets the action's sides
  // swapped into a pair.
  result = action.confilict == 1 && conflictFits(guardPath, action.size) &&
           resolveConflict(SyncItemPair::fromSwappedAction(action));
  return true;
}

bool SyncExecutors::ensureServerFolder(const std::string& folder) {
  // The own-files root is compared after normalising and never reaches the server; any other
  // folder is created there through the handler's hooks.
  if (FileSyncUtil::normalisePath(folder) == EncodeUtil::wideToUtf8(FileSyncUtil::getMyFilesRoot())) return true;
  return FileSyncUtil::createServerFolder(folder, hooks());
}

bool SyncExecutors::renameWithFilter(const std::string& from, const std::string& to) {
  const std::wstring target = localPath(to);
  // Only the target is filtered, and only for the duration of the rename; the filter is removed
  // whether or not the rename worked.
  if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->addFilterName(target);
  const bool ok = platform::renameNoReplace(EncodeUtil::wideToUtf8(localPath(from)), EncodeUtil::wideToUtf8(target));
  if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->removeFilterName(target);
  if (!ok) EXEC_ERROR("rename local item failed," << from << "," << to);
  return ok;
}

bool SyncExecutors::isServerFileCurrent(const FileInfo& info) {
  const std::string hash = file_sync_detail::hashText(info.hash_old);
  // A record without a server id, or whose hash is not exactly 32 characters, is never current,
  // even when the local content is identical.
  if (info.file_id <= 0 || hash.size() != 32) return false;
  if (!sameNoCase(localMd5(info.file_path), hash)) return false;
  EXEC_DEBUG(info.file_path << " 不需要上传");
  return true;
}

// Area 0 always passes. Area 1 needs depth ≥ 3; at depth 3 it needs file_id ≥ 1 and parent_id ≥ 0,
// and deeper it needs parent_id > 0. Area 2 needs parent_id > 0 and depth ≥ 4. For example, area 2
// at depth 3 is refused even with a valid parent id.
bool SyncExecutors::isUploadPathValid(const FileInfo& info) {
  const std::string& path = info.file_path;
  const int t = FileSyncUtil::getSharedType(path);
  const int d = FileSyncUtil::getPathDepth(path);
  if (t < 0 || t > 2) {
    EXEC_ERROR(path << "  无效的共享类型,不能上传");
    return false;
  }
  if (t == 0) return true;
  if (t == 1) {
    if (d < 3) {
      EXEC_ERROR(path << " 是非法路径,shared =" << t << ",deep num = " << d);
      return false;
    }
    if (d == 3) {
      if (info.file_id < 1) {
        EXEC_ERROR(path << " 是非法路径,shared =" << t << ",deep num = " << d << ",file id = " << info.file_id);
        return false;
      }
      if (info.parent_id < 0) {
        EXEC_ERROR(path << " 是非法路径,shared =" << t << ",deep num = " << d << ",parent id = " << info.parent_id);
        return false;
      }
      return true;
    }
    if (info.parent_id <= 0) {
      EXEC_ERROR(path << " 是非法路径,shared =" << t << ",deep num is valid:" << d << ",parent id = "
                      << info.parent_id);
      return false;
    }
    return true;
  }
  if (info.parent_id <= 0) {
    EXEC_ERROR(path << " 是非法路径,shared =" << t << ",parent id = " << info.parent_id);
    return false;
  }
  if (d <= 3) {
    EXEC_ERROR(path << " 是非法路径,shared =" << t << ",deep num < 4:" << d);
    return false;
  }
  return true;
}

bool SyncExecutors::uploadLocalFile(FileInfo& info) {
  ErrorInfo ignored;
  // An action a pass queued while the file's upload still ran finds its row
  // synced by then, with the server's id and this very content: uploading it
  // again would only repeat the upload and its notice.
  // An action queued before the file had a server id, whose row has one by
  // now with this very content as its last synchronised hash, was carried out
  // by that upload (a scan since may have marked the row changed again): the
  // row is settled as the upload's success would have written it.
  FileInfo row;
  // The stored row is checked first; it counts only when it has a server id and either is not
  // marked changed or the action's record has no id yet.
  if (FileSyncUtil::getFileRowByPath(info.file_path, row) && row.file_id > 0 &&
      (row.changed == 0 || info.file_id <= 0) && isServerFileCurrent(row)) {
    // A row still marked changed is set to synced as a file, matching what the earlier upload's
    // success would have written.
    if (row.changed != 0) FileSyncUtil::updateFileTableRecord(row.file_id, row.file_path, 1, ignored);
    return true;
  }
  if (isServerFileCurrent(info)) {
    // An upload is always of a file, also when the record leaves its type unset.
    FileSyncUtil::updateFileTableRecord(info.file_id, info.file_path, info.type == 255 ? 1 : info.type, ignored);
    return true;
  }
  if (!isUploadPathValid(info)) {
    // The row is dropped and true is returned: the action counts as carried out even though
    // nothing was uploaded.
    FileSyncUtil::deleteFileRow(info.file_id, info.file_path, info.shared, ignored);
    return true;
  }
  const std::wstring local = localPath(info.file_path);
  // A missing path or a folder at the path drops the row and gives false, unlike the invalid-path
  // case above.
  if (!FileFolderUtil::pathExists(local) || FileFolderUtil::isDirectory(local)) {
    EXEC_ERROR(info.file_path << ",文件在本地不存在,不能在上传到服务端");
    FileSyncUtil::deleteFileRow(info.file_id, info.file_path, info.shared, ignored);
    return false;
  }
  if (FileFolderUtil::isIgnoredItem(local)) {
    EXEC_ERROR("是临时文件,不需要上传:" << info.file_path);
    FileSyncUtil::deleteFileRow(info.file_id, info.file_path, info.shared, ignored);
    return false;
  }
  const int answer = startUpload(info);
  // Only answers 2 and 3 from the upload start count as success; any other answer gives false.
  return answer == 2 || answer == 3;
}

bool SyncExecutors::isLocalFileCurrent(const FileInfo& info) {
  const std::wstring local = localPath(info.file_path);
  const std::string hash = file_sync_detail::hashText(info.hash_old);
  // Unlike isServerFileCurrent, this needs no server id and no hash length, only a non-empty hash
  // and a regular file on disk.
  if (hash.empty() || !FileFolderUtil::pathExists(local) || FileFolderUtil::isDirectory(local)) return false;
  if (!sameNoCase(localMd5(info.file_path), hash)) return false;
  EXEC_DEBUG("文件不需要下载," << info.file_path);
  return true;
}

bool SyncExecutors::downloadServerFile(FileInfo& info) {
  if (isLocalFileCurrent(info)) {
    ErrorInfo error;
    const int rc =
        FileSyncUtil::updateFileTableRecord(info.file_id, info.file_path, info.type == 255 ? 1 : info.type, error);
    // When the direct row update fails and the record has a server id, the row is rebuilt from the
    // server's record for the file's area and written by path.
    if (rc != 0 && info.file_id > 0) {
      const char* word = shareWord(FileSyncUtil::getSharedType(info.file_path));
      FileInfo server;
      if (FileSyncUtil::getSharedFileInfoFromServer(word, server, info.file_id) != 0) {
        EXEC_ERROR("FileSyncUtil::getSharedFileInfoFromServer failed, share_type=" << word << "," << info.file_id);
        return false;
      }
      ErrorInfo written;
      if (FileSyncUtil::updateFileTableForPath(written, info.file_path, server) != 0) {
        EXEC_ERROR("FileSyncUtil::updateFileTableByPath failed, " << info.file_path);
        return false;
      }
    }
    return true;
  }
  // The download replaces what stands at the path: content there that the
  // engine has not synchronised moves aside to its conflict copy first.
  if (local_content::stateOf(info.file_path, file_sync_detail::hashText(info.hash_old)) ==
          local_content::Disk::Unsynced &&
      !keepConflictCopy(info.file_path)) {
    EXEC_ERROR("本地文件有未同步的修改,不能下载覆盖:" << info.file_path);
    return false;
  }
  const int answer = startDownload(info);
  // Only answers 1 and 2 from the download start count as success.
  return answer == 1 || answer == 2;
}

bool SyncExecutors::updateLocalRecordFromServer(const SyncAction& action, int t) {
  FileInfo info;
  // Area 0 asks for own-file info (success is true); the shared lookup signals success with 0.
  if (t == 0) {
    if (!FileSyncUtil::getFileInfoFromServer(info, action.file_id)) {
      EXEC_ERROR("FileSyncUtil::getFileInfoFromServer failed," << action.file_path << ",shared=" << t);
      return false;
    }
  } else if (FileSyncUtil::getSharedFileInfoFromServer(shareWord(t), info, action.file_id) != 0) {
    EXEC_ERROR("FileSyncUtil::getSharedFileInfoFromServer failed," << action.file_id << ",share_type="
                                                                   << shareWord(t));
    return false;
  }
  info.file_path = action.file_path;
  // A negative area, such as -1, is stored as 255.
  info.shared = t < 0 ? 255 : static_cast<uint8_t>(t);
  // The time comes from the disk, and tag, changed and hash_new are cleared, so the row reads as
  // synced with the server's data.
  info.mtime = FileFolderUtil::getModifyTime(localPath(action.file_path));
  info.tag.clear();
  info.changed = 0;
  FileInfo::setHash(info.hash_new, "");
  ErrorInfo error;
  if (FileSyncUtil::updateFileTableByPath(error, info) != 0) {
    if (t == 0) EXEC_ERROR("FileSyncUtil::updateFileTableByPath failed," << action.file_path << ",shared=" << t);
    else EXEC_ERROR("FileSyncUtil::updateFileTableByPath failed," << action.file_path << ",share =" << t);
    return false;
  }
  return true;
}

// Both the old path and the copy are ignored by the watcher only for the rename, and are
// un-ignored whatever its result.
bool SyncExecutors::moveAside(const std::string& path, std::string& copyPath) {
  const std::wstring local = localPath(path);
  // The copy is the engine's own change: neither the item's disappearance nor
  // the copy's arrival may come back as the user's (the row would follow the
  // copy and a later pass would delete the server's side).
  const std::wstring copy = FileFolderUtil::makeConflictName(local);
  copyPath = EncodeUtil::wideToUtf8(copy);
  if (m_s_file_monitor_i != nullptr) {
    m_s_file_monitor_i->addTempIgnorePath(local);
    m_s_file_monitor_i->addTempIgnorePath(copy);
  }
  const bool renamed = renameWithFilter(path, copyPath);
  if (m_s_file_monitor_i != nullptr) {
    m_s_file_monitor_i->removeTempIgnorePath(local);
    m_s_file_monitor_i->removeTempIgnorePath(copy);
  }
  return renamed;
}

bool SyncExecutors::keepConflictCopy(const std::string& path) {
  // Permission is judged on the original path and its row, before the move.
  const bool upload = mayUploadAt(path);
  std::string copyPath;
  if (!moveAside(path, copyPath)) return false;
  if (!upload) {
    // Where the user may not upload, the copy stays on this side only.
    EXEC_DEBUG("没有上传权限,冲突文件只保留在本地:" << copyPath);
    return true;
  }
  FileInfo copyRecord;
  // With id -1, isServerFileCurrent is false for the copy, so uploadLocalFile goes on to the path
  // check and the upload start.
  copyRecord.file_id = -1;
  copyRecord.file_path = copyPath;
  copyRecord.name = FileFolderUtil::getFileName(copyPath);
  // If the server folder or the parent id cannot be had, the file has still been moved and stays
  // as a local-only copy.
  if (!ensureServerFolder(FileFolderUtil::getParentPath(copyPath))) return false;
  copyRecord.parent_id = FileSyncUtil::getParentIdForPath(copyPath);
  if (copyRecord.parent_id < 0) return false;
  return uploadLocalFile(copyRecord);
}

bool SyncExecutors::keepFolderConflictCopy(const std::string& path) {
  std::string copyPath;
  if (!moveAside(path, copyPath)) return false;
  // The copy and everything in it are new to both sides: the next pass
  // uploads them, the copy's folder levels first.
  recordAsNew(copyPath);
  return FileSyncUtil::reCreateLocalFolderToServer(copyPath);
}

bool SyncExecutors::resolveConflict(const SyncItemPair& pair) {
  const std::wstring local = localPath(pair.new_file_path);
  // With nothing at the local path there is nothing to keep, and the server item is not fetched.
  if (!FileFolderUtil::pathExists(local)) return true;
  // What stands at the local item's path moves aside, whatever the record
  // says it is: a folder that took a file's place keeps its content too.
  if (FileFolderUtil::isDirectory(local)) {
    if (!keepFolderConflictCopy(pair.new_file_path)) return false;
  } else if (!keepConflictCopy(pair.new_file_path)) {
    return false;
  }

  // Folder types: the path is now free, so the folder is made locally and its row is written from
  // the own-files server record under the local item's path.
  if (pair.type == 0 || pair.type == 2) {
    if (!createLocalDirs(local, context_)) return false;
    FileInfo server;
    if (!FileSyncUtil::getFileInfoFromServer(server, pair.file_id)) return false;
    ErrorInfo error;
    return FileSyncUtil::updateFileTableForPath(error, FileSyncUtil::normalisePath(pair.new_file_path), server) == 0;
  }
  if (pair.type == 1) {
    FileInfo server;
    server.file_id = pair.file_id;
    server.file_path = pair.file_path;
    server.name = FileFolderUtil::getFileName(pair.file_path);
    server.parent_id = pair.parent_id;
    // No hash is set, so the current-content check fails and the download of pair.file_path goes
    // ahead.
    return downloadServerFile(server);
  }
  // Any other type gives false, even though the local item has already been moved to its conflict
  // copy.
  return false;
}
