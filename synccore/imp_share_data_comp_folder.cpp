// ImpShareDataComp: the decisions on the server's folder records of the two
// share areas.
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

// Decides, for one server folder record of the group or user share area, which sync action to
// queue, and logs the choice. The entry pairs log the records and hand them to one of two
// compFolderInfo overloads. One overload takes the matched local record; the other takes the
// server record alone and looks up the local record by path itself. Each decision weighs the
// server's delete mark, whether the local and server paths match, what stands on disk at the local
// path, the local record's rename or delete tag, and the privileges in an authority. Each call
// returns 0 or a non-zero code from the queue calls, and kStopped when the sync stop flag is set.
constexpr int kStopped = 7704;
const char* const kTitle = "ImpShareDataComp::compFolderInfo(";

// The first side of an action on L, with the parent of L's path and L's
// hash pick.
void localSide(SyncAction& a, const FileInfo& l, int type) {
  firstSide(a, l, type, FileSyncUtil::getParentIdForPath(l.file_path), hashPick(l));
}

}  // namespace

// Both area entries call serverLoop with the same true flag; only the share kind differs.
int ImpShareDataComp::groupFolderComp() { return serverLoop(SHARE_KIND_GROUP, true); }
int ImpShareDataComp::userFolderComp() { return serverLoop(SHARE_KIND_USER, true); }

// The group and user overloads differ only in their title and the last dump argument; the decision
// itself is shared.
int ImpShareDataComp::compGroupFolderInfo(const FileInfo& s, const FileInfo& l) {
  dump("ImpShareDataComp::compGroupFolderInfo:", s, &l, false);
  return compFolderInfo(s, l);
}

int ImpShareDataComp::compGroupFolderInfo(const FileInfo& s) {
  dump("ImpShareDataComp::compGroupFolderInfo:", s, nullptr, false);
  return compFolderInfo(s, SHARE_KIND_GROUP);
}

int ImpShareDataComp::compUserFolderInfo(const FileInfo& s, const FileInfo& l) {
  dump("ImpShareDataComp::compUserFolderInfo:", s, &l, true);
  return compFolderInfo(s, l);
}

int ImpShareDataComp::compUserFolderInfo(const FileInfo& s) {
  dump("ImpShareDataComp::compUserFolderInfo:", s, nullptr, true);
  return compFolderInfo(s, SHARE_KIND_USER);
}

// Here s is the server record and l the local one. The branch order matters: the server's delete
// mark is tested first, then path equality, then the disk. For example, a server-deleted record at
// the same path with a file on disk reaches A4 and never A10.
int ImpShareDataComp::compFolderInfo(const FileInfo& s, const FileInfo& l) {
  if (syncStopFlag) return kStopped;
  const std::string t = std::string(kTitle) + "):";
  const bool same = samePath(l.file_path, s.file_path);
  // The disk is probed once, and every branch below uses this one result.
  const Disk disk = probe(l.file_path);
  const bool tagRename = sameWord(l.tag, ACTION_RENAME);
  const bool tagDelete = sameWord(l.tag, ACTION_DELETE);
  // The server's old hash goes only to the server side of the renames A2 and A7 and to the server
  // delete A11.
  const std::string sOld = hashText(s.hash_old);

  if (deletedOnServer(s)) {
    // Nothing is on disk, so the server's deletion needs no local work and only the local record
    // goes.
    if (disk == Disk::Nothing) return queueLocalDbDeleteRecord(l);
    if (!same && disk == Disk::File) {
      debugEntry(t, &s, &l, "本地是文件,删除记录");
      return queueLocalDbDeleteRecord(l);
    }
    // At this point the disk holds a folder under a path that differs from the server's.
    if (!same) {
      if (!tagRename) {  // A1
        SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
        localSide(a, l, ACTION_TYPE_WHOLE_FOLDER);
        a.size = l.size;
        return queueAndLog(t, &s, &l, a, "本地目录名和服务端目录名不一致,不是重命名,删除本地目录失败,添加记录出错:",
                           "本地目录名和服务端目录名不一致,不是重命名,删除本地目录");
      }
      // This server rename is checked against the server record's authority and needs both rename
      // and upload. Without them, the records under the path and the record itself are dropped.
      if (!hasPrivilege(PRIV_RENAME, s.authority) || !hasPrivilege(PRIV_UPLOAD, s.authority)) {
        LOG_ERROR(fileSyncLog(), t << "本地目录名和服务端目录名不一致,没有重命名权限,不能重命名服务端目录");
        queueLocalDbDeleteUnder(l.file_path);
        return queueLocalDbDeleteRecord(l);
      }
      SyncAction a = make(ACTION_RENAME, SIDE_SERVER, 0);  // A2
      localSide(a, l, 0);
      secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, sOld);
      return queueAndLog(t, &s, &l, a, "本地目录名和服务端目录名不一致,重命名服务端目录失败,添加记录出错:",
                         "本地目录名和服务端目录名不一致,重命名服务端目录");
    }
    // For a server-deleted record at the same path, a folder is deleted whole; anything else falls
    // to A4 as a conflicting file.
    if (disk == Disk::Folder) {  // A3
      SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
      localSide(a, l, ACTION_TYPE_WHOLE_FOLDER);
      a.size = l.size;
      return queueAndLog(t, &s, &l, a, "本地目录和服务端一致并且服务端为删除标记,删除本地目录失败,添加记录出错:",
                         "本地目录和服务端一致并且服务端为删除标记,删除本地目录");
    }
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 1);  // A4
    localSide(a, l, l.type);
    secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, std::string());
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, "本地文件和服务端目录冲突并且服务端为删除标记,删除本地文件失败,添加记录出错:",
                       "本地文件和服务端目录冲突并且服务端为删除标记,删除本地文件");
  }

  // The server record is live, but the local path differs from it.
  if (!same) {
    if (disk == Disk::Folder) {
      if (!tagRename) {  // A5
        SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
        localSide(a, l, ACTION_TYPE_WHOLE_FOLDER);
        a.size = l.size;
        return queueAndLog(t, &s, &l, a, "本地路径存在,但是路径名与服务端不一致,没有重命名操作,删除本地路径出错:",
                           "本地路径存在,但是路径名与服务端不一致,没有重命名操作,删除本地路径");
      }
      // Unlike A2, this rename needs only the rename privilege, and it is checked on the local
      // record's authority.
      if (!hasPrivilege(PRIV_RENAME, l.authority)) {
        debugEntry(t, &s, &l, "本地路径存在,但是路径名与服务端不一致,没有重命名权限,只删除记录");
        return queueLocalDbDeleteRecord(l);
      }
      SyncAction a = make(ACTION_RENAME, SIDE_SERVER, 0);  // A6
      localSide(a, l, 0);
      secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, std::string());
      return queueAndLog(t, &s, &l, a, "本地路径存在,但是路径名与服务端不一致,重命名服务端路径名失败,添加记录出错:",
                         "本地路径存在,但是路径名与服务端不一致,重命名服务端路径名");
    }
    if (disk == Disk::File) {
      if (!hasPrivilege(PRIV_RENAME, l.authority)) {
        debugEntry(t, &s, &l, "本地文件存在与服务端目录冲突且服务端名不一致,没有重命名权限,只删除记录");
        return queueLocalDbDeleteRecord(l);
      }
      SyncAction a = make(ACTION_RENAME, SIDE_SERVER, 1);  // A7
      localSide(a, l, 1);
      secondSide(a, s, s.type, sOld);
      return queueAndLog(t, &s, &l, a, "本地文件存在与服务端目录冲突且服务端名不一致,重命名服务端出错:",
                         "本地文件存在与服务端目录冲突且服务端名不一致,重命名服务端");
    }
    // Nothing is on disk at the differing path. Only a delete-tagged record with delete privilege
    // deletes on the server, using the local record's id, parent and old hash; every other case
    // just drops the record.
    if (!tagDelete || !hasPrivilege(PRIV_DELETE, l.authority)) {
      debugEntry(t, &s, &l,
                 !tagDelete ? "本地路径不存在不是删除标记,只删除记录" : "本地路径不存在是删除标记且没有删除权限,只删除记录");
      return queueLocalDbDeleteRecord(l);
    }
    SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);  // A8
    firstSide(a, l, l.type, l.parent_id, hashText(l.hash_old));
    return queueAndLog(t, &s, &l, a, "本地路径不存在是删除标记且有删除权限,删除服务端出错:",
                       "本地路径不存在是删除标记且有删除权限,删除服务端");
  }

  // At the same path with a folder on disk the two sides agree, so only the local database record
  // is updated from the server record, with l passed as the extra entry.
  if (disk == Disk::Folder) {  // A9
    SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
    firstSide(a, s, 0, s.parent_id, std::string());
    return queueAndLog(t, &s, &l, a, "本地目录存在,修改记录失败,添加记录出错:", "本地目录存在,修改记录", &l);
  }
  // A file stands where the server has a folder, so a local create is queued, sized from the
  // server record.
  if (disk == Disk::File) {  // A10
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
    localSide(a, l, 1);
    secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, std::string());
    a.size = s.size;
    return queueAndLog(t, &s, &l, a, "本地文件和服务端目录冲突,在本地创建失败,添加记录出错:",
                       "本地文件和服务端目录冲突,在本地创建");
  }
  // This follows the same rule as the differing-path case, but A11 takes its id, parent and old
  // hash from the server record.
  if (!tagDelete || !hasPrivilege(PRIV_DELETE, l.authority)) {
    debugEntry(t, &s, &l,
               !tagDelete ? "本地路径不存在且不是删除标记,只删除记录" : "本地路径不存在且是删除标记,没有删除权限,只删除记录");
    return queueLocalDbDeleteRecord(l);
  }
  SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);  // A11
  firstSide(a, s, s.type, s.parent_id, sOld);
  return queueAndLog(t, &s, &l, a, "本地路径不存在且是删除标记,在服务端删除失败,添加记录出错:",
                     "本地路径不存在且是删除标记,在服务端删除");
}

// The server record has no paired local record, so it is looked up by path in the area's local
// set. A record deleted on the server returns 0 with nothing queued.
int ImpShareDataComp::compFolderInfo(const FileInfo& s, ShareKind kind) {
  if (syncStopFlag) return kStopped;
  const std::string t = std::string(kTitle) + (kind == SHARE_KIND_GROUP ? "group" : "user") + "):";
  if (deletedOnServer(s)) return 0;
  const std::string sOld = hashText(s.hash_old);
  FileInfoSet& local = localSet(kind);
  FileInfo p;
  // With no local record at the path, the folder is created locally from the server record.
  if (!local.findByPath(p, s.file_path)) {  // B1
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(a, s, ACTION_TYPE_WHOLE_FOLDER, s.parent_id, std::string());
    a.size = s.size;
    return queueAndLog(t, &s, nullptr, a, "本地路径不存在,在本地创建失败,添加记录出错:", "本地路径不存在,在本地创建");
  }
  const std::string pOld = hashText(p.hash_old);
  int rc = 0;
  switch (probe(p.file_path)) {
    // A folder on disk under the found record leads to a local-database rename from p's values to
    // s's. The failure text is empty and no success text is passed.
    case Disk::Folder: {  // B2
      SyncAction a = make(ACTION_RENAME, SIDE_LOCAL_DB, 0);
      firstSide(a, p, 0, p.parent_id, pOld);
      secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, sOld);
      rc = queueAndLog(t, &s, &p, a, "", nullptr);
      break;
    }
    case Disk::File:
      // Without download privilege nothing is queued and rc stays 0, so p is still removed from
      // the set below.
      if (hasPrivilege(PRIV_DOWNLOAD, s.authority)) {  // B3
        SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
        firstSide(a, p, 1, p.parent_id, pOld);
        secondSide(a, s, ACTION_TYPE_WHOLE_FOLDER, sOld);
        a.size = s.size;
        rc = queueAndLog(t, &s, &p, a,
                         "本地有相同的文件名与服务端的目录冲突,并且有下载权限,在本地创建失败,添加记录出错:",
                         "本地有相同的文件名与服务端的目录冲突,并且有下载权限,在本地创建");
      }
      break;
    case Disk::Nothing:
      if (!sameWord(p.tag, ACTION_DELETE)) {
        // The record is dropped before the create is queued. If dropping fails, its code is
        // returned at once and p stays in the set.
        const int dropped = queueLocalDbDeleteRecord(p);
        if (dropped != 0) {
          LOG_ERROR(fileSyncLog(), t << s.file_id << "," << s.file_path
                                     << "本地不是删除标记,删除记录失败,添加记录出错:" << dropped);
          return dropped;
        }
        SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);  // B4
        firstSide(a, s, s.type, s.parent_id, sOld);
        a.size = s.size;
        rc = queueAndLog(t, &s, &p, a, "本地不存在且不是删除标记,本地创建失败,添加记录出错:", nullptr);
        // The success line is written here at error level after a zero rc, because queueAndLog was
        // given no success text.
        if (rc == 0) LOG_ERROR(fileSyncLog(), t << s.file_id << "," << s.file_path << "本地不存在且不是删除标记,本地创建");
      } else if (!hasPrivilege(PRIV_DELETE, p.authority)) {
        debugEntry(t, &s, &p, "本地是删除标记,没有删除权限,只删除记录");
        // This returns directly, so p is not removed from the local set.
        return queueLocalDbDeleteRecord(p);
      } else {
        SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);  // B5
        firstSide(a, p, p.type, p.parent_id, pOld);
        rc = queueAndLog(t, &s, &p, a, "本地是删除标记且有删除权限,删除服务端出错:",
                         "本地是删除标记且有删除权限,删除服务端");
      }
      break;
  }
  // A non-zero rc leaves p in the set. Otherwise p is removed as a folder when its type is 0 and
  // as a file for any other type.
  if (rc != 0) return rc;
  if (p.type == 0) {
    local.removeFolder(p);
  } else {
    local.removeFile(p);
  }
  return 0;
}
