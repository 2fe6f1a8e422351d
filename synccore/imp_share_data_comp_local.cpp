// ImpShareDataComp: the decisions on one local record of a share area that
// no server record of this pass settled.
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_share_data_comp.h"
#include "synccore/imp_share_data_comp_detail.h"

using file_sync_detail::fileSyncLog;
using namespace share_comp_detail;

namespace {

// Decides what to do with one local record of a share area, folder or file, and queues that action
// or a plain drop of the record. The choice rests on what now stands on disk at the normalised
// path, whether the record has a server id (file_id above 0), its delete tag, the path depth and
// privileges. compLocalFolder and compLocalFile both call createFolderOnServer when a folder
// stands at the path. Both return kStopped when the sync stop flag is set, and otherwise log the
// record through the local dump before deciding.
constexpr int kStopped = 7704;

const char* kindWord(ShareKind kind) { return kind == SHARE_KIND_GROUP ? "group" : "user"; }

// For example, titleOf("compLocalFile", SHARE_KIND_GROUP) gives
// "ImpShareDataComp::compLocalFile(group):".
std::string titleOf(const char* function, ShareKind kind) {
  return std::string("ImpShareDataComp::") + function + "(" + kindWord(kind) + "):";
}

// Writes the record's fields on one debug line; type and shared are cast to int so they print as
// numbers.
void dump(const std::string& title, const FileInfo& r) {
  LOG_DEBUG(fileSyncLog(), title << r.file_id << "," << r.file_path << "," << r.tag << "," << static_cast<int>(r.type)
                                 << "," << r.parent_id << "," << static_cast<int>(r.shared) << "," << r.authority);
}

}  // namespace

// Queues a server create for the folder at r's path. A known parent must grant create or upload,
// while an unknown parent lets the create go ahead. parentWord and joint only shape the log text:
// "本地" and "且" give head + "存在且有创建或上传权限,在服务端创建".
int ImpShareDataComp::createFolderOnServer(const std::string& t, const FileInfo& r, ShareKind kind,
                                           const std::string& parentWord, const std::string& joint) {
  FileInfo parent;
  const bool hasParent = findParent(kind, r.file_path, parent);
  const std::string head = "本地目录存在,父目录" + parentWord;
  if (hasParent && !hasPrivilege(PRIV_CREATE, parent.authority) && !hasPrivilege(PRIV_UPLOAD, parent.authority)) {
    debugEntry(t, nullptr, &r, (head + "存在,没有创建或上传权限,只删除记录").c_str());
    return queueLocalDbDeleteRecord(r);
  }
  // A new folder: no server id yet.
  SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
  a.file_id = -1;
  a.file_path = r.file_path;
  a.type = ACTION_TYPE_WHOLE_FOLDER;
  const std::string ok = head + (hasParent ? "存在" + joint + "有创建或上传权限,在服务端创建" : "不存在,在服务端创建");
  const std::string fail = ok + "失败,添加记录出错:";
  return queueAndLog(t, nullptr, &r, a, fail.c_str(), ok.c_str());
}

int ImpShareDataComp::compLocalFolder(const FileInfo& r, ShareKind kind) {
  if (syncStopFlag) return kStopped;
  const std::string t = titleOf("compLocalFolder", kind);
  dump(t, r);
  const std::string path = FileSyncUtil::normalisePath(r.file_path);
  const bool tagDelete = sameWord(r.tag, ACTION_DELETE);

  if (probe(path) == Disk::Nothing) {
    // A record with a server id, the delete tag and delete privilege removes the folder on the
    // server. With the id and tag but no privilege, only the record goes.
    if (r.file_id > 0 && tagDelete && hasPrivilege(PRIV_DELETE, r.authority)) {
      SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
      a.file_id = r.file_id;
      a.file_path = r.file_path;
      a.type = r.type;
      a.size = r.size;
      return queueAndLog(t, nullptr, &r, a, "本地不存在且为删除标记,删除服务端失败,添加记录出错:",
                         "本地不存在且为删除标记,删除服务端");
    }
    if (r.file_id > 0 && tagDelete) {
      debugEntry(t, nullptr, &r, "本地不存在且为删除标记但没有删除权限,只删除记录");
      return queueLocalDbDeleteRecord(r);
    }
    // Every other record at a vanished path, including one without a server id, becomes a
    // whole-folder delete on the local database side, logged through queueAndLog.
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL_DB, 0);
    a.file_id = r.file_id;
    a.file_path = r.file_path;
    a.type = ACTION_TYPE_WHOLE_FOLDER;
    return queueAndLog(t, nullptr, &r, a, "本地不存在且不为删除标记,只删除记录失败,添加记录出错:",
                       "本地不存在且不为删除标记,只删除记录");
  }

  const int depth = FileSyncUtil::getPathDepth(r.file_path);
  FileInfo parent;
  // From here on, each branch reads the disk again through reprobe rather than reusing the first
  // probe.
  if (reprobe(path) == Disk::Folder) {
    // A synced folder that the server set still lists by id and path as a live folder keeps its
    // disk copy and loses only its record. Otherwise deleteSharedDirToLocal decides, and its
    // result is returned.
    if (r.file_id > 0) {
      FileInfo server;
      if (serverSet(kind).findByIdAndPath(path, r.file_id, server) && server.type == 0 &&
          !deletedOnServer(server)) {
        debugEntry(t, nullptr, &r, "本地目录存在,服务端有该信息,只删除记录");
        return queueLocalDbDeleteRecord(r);
      }
      return FileSyncUtil::deleteSharedDirToLocal(r);
    }
    if (depth < 4) return queueLocalDbDeleteRecord(r);  // new, directly in a share root
    return createFolderOnServer(t, r, kind, "本地", "且");
  }

  // A file stands where the record has a folder.
  if (reprobe(path) != Disk::File) {
    debugEntry(t, nullptr, &r, "本地路径名不存在,只删除记录");
    return queueLocalDbDeleteRecord(r);
  }
  // A file stands where the record holds a folder. Without a server id and below depth 4, only the
  // record goes; otherwise the record's deletion is queued and the file is sent to the server as a
  // new entry.
  if (r.file_id <= 0 && depth < 4) return queueLocalDbDeleteRecord(r);
  queueLocalDbDeleteRecord(r);
  const bool hasParent = findParent(kind, path, parent);
  if (hasParent && !hasPrivilege(PRIV_UPLOAD, parent.authority)) return queueLocalDbDeleteRecord(r);
  const std::wstring local = EncodeUtil::utf8ToWide(path);
  SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
  a.file_id = -1;
  a.file_path = r.file_path;
  a.type = 1;
  a.parent_id = FileSyncUtil::getParentIdForPath(path);
  // The size is read from the file on disk through its wide path and the parent id comes from the
  // path. The old hash is set only when a parent record exists.
  a.size = FileFolderUtil::getFileSize(local);
  if (hasParent) {
    a.hash = hashText(r.hash_old);
    return queueAndLog(t, nullptr, &r, a, "本地文件存在,父目录本地存在且有上传权限,在服务端创建失败,添加记录出错:",
                       "本地文件存在,父目录本地存在且有上传权限,在服务端创建");
  }
  return queueAndLog(t, nullptr, &r, a, "本地文件存在,父目录本地不存在,在服务端创建失败,添加记录出错:",
                     "本地文件存在,父目录本地不存在,在服务端创建");
}

int ImpShareDataComp::compLocalFile(const FileInfo& r, ShareKind kind) {
  if (syncStopFlag) return kStopped;
  const std::string t = titleOf("compLocalFile", kind);
  dump(t, r);
  const std::string path = FileSyncUtil::normalisePath(r.file_path);

  // Unless it has a server id, the delete tag and delete privilege, any record at a vanished path
  // is dropped through a file-type local-database delete, whether tagged or not.
  if (probe(path) == Disk::Nothing) {
    if (r.file_id > 0 && sameWord(r.tag, ACTION_DELETE) && hasPrivilege(PRIV_DELETE, r.authority)) {
      SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
      a.file_id = r.file_id;
      a.file_path = r.file_path;
      a.type = r.type;
      a.size = r.size;
      return queueAndLog(t, nullptr, &r, a, "本地不存在且为删除标记,删除服务端失败,添加记录出错:",
                         "本地不存在且为删除标记,删除服务端");
    }
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL_DB, 0);
    a.file_id = r.file_id;
    a.file_path = r.file_path;
    a.type = 1;
    return queueAndLog(t, nullptr, &r, a, "本地不存在,只删除记录失败,添加记录出错:", "本地不存在,只删除记录");
  }

  const int depth = FileSyncUtil::getPathDepth(r.file_path);
  FileInfo parent;
  if (reprobe(path) == Disk::Folder) {
    // A folder stands where the record has a file: the record stays, the
    // folder's creation is queued.
    if (r.file_id <= 0 && depth < 4) return queueLocalDbDeleteRecord(r);
    // Here parentWord "信息" and joint "," only shape the log text.
    return createFolderOnServer(t, r, kind, "信息", ",");
  }

  if (reprobe(path) != Disk::File) {
    debugEntry(t, nullptr, &r, "本地文件不存在,只删除记录");
    return queueLocalDbDeleteRecord(r);
  }
  // For a synced file that the server set lists by id and path as a live non-folder, nothing is
  // done and 0 is returned.
  if (r.file_id > 0) {
    FileInfo server;
    if (serverSet(kind).findByIdAndPath(path, r.file_id, server) && server.type != 0 &&
        !deletedOnServer(server)) {
      debugEntry(t, nullptr, &r, "服务端有该信息,不处理");
      return 0;
    }
    std::string md5;
    FileFolderUtil::getFileMd5(md5, nullptr, EncodeUtil::utf8ToWide(path), &FileSyncUtil::isStopRequested);
    // A matching md5 and old hash mean the file is as last synced while the server no longer lists
    // it, so it is deleted locally. A differing hash means a local change, so the file stays and
    // only the record goes.
    if (!sameHash(md5, hashText(r.hash_old))) {
      debugEntry(t, nullptr, &r, "本地文件存在,且同步过的,本地有变化,只删除记录");
      return queueLocalDbDeleteRecord(r);
    }
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
    firstSide(a, r, r.type, r.parent_id, hashText(r.hash_old));
    a.size = r.size;
    return queueAndLog(t, nullptr, &r, a, "本地文件存在,且同步过的,在本地删除失败,添加记录出错:",
                       "本地文件存在,且同步过的,在本地删除");
  }
  // For an unsynced file below depth 4, only the record goes. Otherwise a known parent must grant
  // upload before the server create, which takes its id, parent and old hash from r itself.
  if (depth < 4) return queueLocalDbDeleteRecord(r);
  const bool hasParent = findParent(kind, path, parent);
  if (hasParent && !hasPrivilege(PRIV_UPLOAD, parent.authority)) {
    debugEntry(t, nullptr, &r, "本地文件存在,父目录信息存在,没有上传权限,只删除记录");
    return queueLocalDbDeleteRecord(r);
  }
  SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
  firstSide(a, r, r.type, r.parent_id, hashText(r.hash_old));
  if (hasParent) {
    return queueAndLog(t, nullptr, &r, a, "本地文件存在,父目录信息存在,有上传权限,在服务端创建失败,添加记录出错:",
                       "本地文件存在,父目录信息存在,有上传权限,在服务端创建");
  }
  return queueAndLog(t, nullptr, &r, a, "本地文件存在,父目录信息不存在,在服务端创建失败,添加记录出错:",
                     "本地文件存在,父目录信息不存在,在服务端创建");
}
