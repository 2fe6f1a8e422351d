// ImpShareDataComp: the decisions on the server's file records of the two
// share areas. Besides the attributes of paths, the only disk access is the
// MD5 of a local file whose record holds no hash.
#include <mutex>
#include <set>

#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_share_data_comp.h"
#include "synccore/imp_share_data_comp_detail.h"

using file_sync_detail::fileSyncLog;
using namespace share_comp_detail;

namespace {

// Returned when syncStopFlag is already set as a decision starts.
constexpr int kStopped = 7704;
const char* const kTitle = "ImpShareDataComp::compFileInfo:";

// How a local file's content stands against the server's and against the
// last synchronisation.
enum class Content { MatchesServer, Unchanged, Changed };

// The server's hash is checked first, so a file equal to both hashes counts as MatchesServer.
Content contentOf(const std::string& md5, const FileInfo& server, const FileInfo& local) {
  if (sameHash(md5, hashText(server.hash_old))) return Content::MatchesServer;
  if (sameHash(md5, hashText(local.hash_old))) return Content::Unchanged;
  return Content::Changed;
}

// Every field of one side of an action from a record.
void sideOf(SyncAction& a, const FileInfo& r) { firstSide(a, r, r.type, r.parent_id, hashText(r.hash_old)); }

// An edit where the user may not upload stays local: the user is told once
// for each edit (a path with its content), not at every pass.
void tellEditStaysLocal(const FileInfo& local, const std::string& md5) {
  // Both statics are shared by all comparers in the process, and the mutex guards the set. The key
  // is the lowered path, a newline, and the lowered MD5, so a new edit with a different MD5 is
  // reported again.
  static std::mutex lock;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!told.insert(StringUtil::toLower(local.file_path) + "\n" + StringUtil::toLower(md5)).second) return;
  }
  LOG_ERROR(fileSyncLog(), "没有上传权限,本地修改不上传:" << local.file_path);
  // The tray notice carries the path, the size and the current time.
  FileSyncUtil::sendNotification({{"type", NOTIFY_TRAY_MSG},
                                  {"msg_id", "35"},
                                  {"msg", "修改服务端文件失败"},
                                  {"file_path", local.file_path},
                                  {"size", StringUtil::int64ToString(local.size)},
                                  {"msg_time", CommonMethodUtil::getCurrentTimeString()}});
}

}  // namespace

int ImpShareDataComp::groupFileComp() { return serverLoop(SHARE_KIND_GROUP, false); }
int ImpShareDataComp::userFileComp() { return serverLoop(SHARE_KIND_USER, false); }

// Only the group dump with a local record leaves out the area. The other dumps include it.
int ImpShareDataComp::compGroupFileInfo(const FileInfo& s, const FileInfo& l) {
  dump("ImpShareDataComp::compGroupFileInfo:", s, &l, false);
  return compFileInfo(s, l);
}

int ImpShareDataComp::compGroupFileInfo(const FileInfo& s) {
  dump("ImpShareDataComp::compGroupFileInfo:", s, nullptr, true);
  return compFileInfo(s, SHARE_KIND_GROUP);
}

int ImpShareDataComp::compUserFileInfo(const FileInfo& s, const FileInfo& l) {
  dump("ImpShareDataComp::compUserFileInfo:", s, &l, true);
  return compFileInfo(s, l);
}

int ImpShareDataComp::compFileInfo(const FileInfo& s, const FileInfo& l) {
  if (syncStopFlag) return kStopped;
  const std::string t = kTitle;
  const bool same = samePath(l.file_path, s.file_path);
  // The disk is probed once at L's path, and every branch below decides on that one result.
  const Disk disk = probe(l.file_path);
  const std::string sOld = hashText(s.hash_old);
  const std::string lOld = hashText(l.hash_old);
  const bool sDownload = hasPrivilege(PRIV_DOWNLOAD, s.authority);
  const bool sUpload = hasPrivilege(PRIV_UPLOAD, s.authority);
  const bool lRename = hasPrivilege(PRIV_RENAME, l.authority);
  const bool lCreate = hasPrivilege(PRIV_CREATE, l.authority);
  const bool tagRename = sameWord(l.tag, ACTION_RENAME);
  std::string md5;
  // md5 is filled only when content() runs, and deleteLocal is called only after it has run.
  auto content = [&]() {
    md5 = localMd5(l);
    return contentOf(md5, s, l);
  };
  // C1: the local copy goes as the server's did.
  auto deleteLocal = [&](const char* fail, const char* ok) {
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
    firstSide(a, l, 1, l.parent_id, md5);
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, fail, ok);
  };
  // C2: the changed local copy is created on the server again.
  auto createOnServer = [&](const char* fail, const char* ok) {
    SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
    firstSide(a, l, 1, l.parent_id, lOld);
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, fail, ok);
  };
  // C3, C10, C11, C16, C17: a folder stands where the server has a file.
  auto folderConflict = [&](const std::string& action, const std::string& position, int type, const std::string& hash,
                            const char* fail, const char* ok) {
    SyncAction a = make(action, position, 1);
    firstSide(a, l, type, l.parent_id, hash);
    secondSide(a, s, s.type, sOld);
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, fail, ok);
  };
  // C12, C13, C14: the record follows the server's name on one side.
  auto renameTo = [&](const std::string& position, const char* fail, const char* ok) {
    SyncAction a = make(ACTION_RENAME, position, 0);
    sideOf(a, l);
    secondSide(a, s, s.type, sOld);
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, fail, ok);
  };

  if (deletedOnServer(s)) {
    // Nothing is on disk, so only the row goes.
    if (disk == Disk::Nothing) return queueLocalDbDeleteRecord(l);
    if (disk == Disk::File) {
      const Content c = content();
      if (same) {
        if (c == Content::MatchesServer) {
          return deleteLocal("服务端删除标记,本地文件存在且和服务端一致,服务端删除,删除本地失败,添加记录出错:",
                             "服务端删除标记,本地文件存在且和服务端一致,服务端删除,删除本地");
        }
        if (c == Content::Unchanged) {
          return deleteLocal("服务端删除标记,本地文件存在且没有变化,服务端删除,删除本地失败,添加记录出错:",
                             "服务端删除标记,本地文件存在且没有变化,服务端删除,删除本地");
        }
        // Returning 0 here queues nothing, yet serverLoop still removes L from the local set as
        // settled.
        if (!sUpload) return 0;
        return createOnServer("服务端删除标记,本地文件存在且有变化且有上传权限,在服务端创建失败,添加记录出错:",
                              "服务端删除标记,本地文件存在且有变化且有上传权限,在服务端创建");
      }
      if (c == Content::MatchesServer) {
        return deleteLocal("服务端删除标记,本地文件存在与服务端文件名不一致,但md5一致,删除本地失败,添加记录出错:",
                           "服务端删除标记,本地文件存在与服务端文件名不一致,但md5一致,删除本地");
      }
      if (c == Content::Unchanged) {
        return deleteLocal(
            "服务端删除标记,本地文件存在与服务端文件名不一致,但本地没有变化,删除本地失败,添加记录出错:",
            "服务端删除标记,本地文件存在与服务端文件名不一致,但本地没有变化,删除本地");
      }
      // Off S's path, the local file is recreated on the server when L grants either create or
      // upload. Otherwise only its row goes.
      if (lCreate || hasPrivilege(PRIV_UPLOAD, l.authority)) {
        return createOnServer(
            "服务端删除标记,本地文件存在与服务端文件名不一致,但本地有变化,添加服务端失败,添加记录出错:",
            "服务端删除标记,本地文件存在与服务端文件名不一致,但本地有变化,添加服务端");
      }
      debugEntry(t, &s, &l, "服务端删除标记,本地文件存在与服务端文件名不一致,但本地有变化,没有上传权限,只删除记录");
      return queueLocalDbDeleteRecord(l);
    }
    // A folder stands where the deleted server file was.
    if (sDownload) {
      // With download on S, the local folder is deleted as a conflict against the deleted server
      // file, with no hash.
      return folderConflict(ACTION_DELETE, SIDE_LOCAL, 1, std::string(),
                            "服务端删除标记,本地目录存在与服务端文件冲突,删除本地失败,添加记录出错:",
                            "服务端删除标记,本地目录存在与服务端文件冲突,删除本地");
    }
    // At S's path without download, nothing is queued.
    if (same) return 0;
    if (hasPrivilege(PRIV_UPLOAD, l.authority)) {  // C4
      SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
      firstSide(a, l, 0, FileSyncUtil::getParentIdForPath(l.file_path), std::string());
      a.size = l.size;
      return queueAndLog(t, &s, &l, a, "服务端删除标记,本地目录存在与服务端文件冲突,在服务端创建失败,添加记录出错:",
                         "服务端删除标记,本地目录存在与服务端文件冲突,在服务端创建");
    }
    debugEntry(t, &s, &l, "服务端删除标记,本地目录存在与服务端文件冲突,没有权限,只删除记录");
    return queueLocalDbDeleteRecord(l);
  }

  if (disk == Disk::Nothing) {
    // L's delete tag means the user removed it locally. The server copy is deleted only when L
    // grants delete.
    if (sameWord(l.tag, ACTION_DELETE)) {
      if (hasPrivilege(PRIV_DELETE, l.authority)) {  // C5
        SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
        sideOf(a, l);
        a.size = l.size;
        return queueAndLog(t, &s, &l, a, "本地路径不存在且本地是删除标记,删除服务端失败,添加记录出错:",
                           "本地路径不存在且本地是删除标记,删除服务端");
      }
      debugEntry(t, &s, &l, "本地路径不存在且本地是删除标记,没有删除权限,只删除记录");
      return queueLocalDbDeleteRecord(l);
    }
    // Without download on S, the missing file is not fetched and only the row goes.
    if (sDownload) {  // C6
      SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
      sideOf(a, s);
      a.size = s.size;
      return queueAndLog(t, &s, &l, a, "本地路径不存在,有下载权限,在本地创建失败,添加记录出错:",
                         "本地路径不存在,有下载权限,在本地创建");
    }
    debugEntry(t, &s, &l, "本地路径不存在,只删除记录");
    return queueLocalDbDeleteRecord(l);
  }

  if (disk == Disk::Folder) {
    if (sDownload) {
      if (same) {
        return folderConflict(ACTION_MODIFY, SIDE_LOCAL, l.type, lOld,
                              "本地目录存在且与服务端文件冲突,有下载权限,修改本地失败,添加记录出错:",
                              "本地目录存在且与服务端文件冲突,有下载权限,修改本地");
      }
      return folderConflict(ACTION_CREATE, SIDE_LOCAL, 0, lOld,
                            "本地目录存在与服务端文件冲突,有下载权限,在本地创建失败,添加记录出错:",
                            "本地目录存在与服务端文件冲突,有下载权限,在本地创建");
    }
    // Without download on S or create on L, the folder is left alone.
    if (!lCreate) return 0;
    if (same) {
      return folderConflict(ACTION_CREATE, SIDE_SERVER, l.type, lOld,
                            "本地目录存在且与服务端文件冲突,有创建权限,在服务端创建失败,添加记录出错:",
                            "本地目录存在且与服务端文件冲突,有创建权限,在服务端创建");
    }
    return folderConflict(ACTION_CREATE, SIDE_SERVER, 0, lOld,
                          "本地目录存在与服务端文件冲突,有创建权限,在服务端创建失败,添加记录出错:",
                          "本地目录存在与服务端文件冲突,有创建权限,在服务端创建");
  }

  // A file is at L's path.
  const Content c = content();
  if (same) {
    // Only the local-database row is updated, and only if it differs from L. The empty failText
    // logs just the code.
    if (c == Content::MatchesServer) {  // C7
      SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
      sideOf(a, l);
      a.size = l.size;
      return queueAndLog(t, &s, &l, a, "", nullptr, &l);
    }
    if (c == Content::Unchanged) {
      // Unchanged locally but without download, the server's newer copy is not fetched.
      if (!sDownload) return 0;
      SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL, 0);  // C8
      sideOf(a, s);
      a.size = s.size;
      return queueAndLog(t, &s, &l, a, "本地文件存在,修改本地文件失败,添加记录出错:", "本地文件存在,修改本地文件");
    }
    if (!sUpload) {
      tellEditStaysLocal(l, md5);
      return 0;
    }
    // C9. Over a server copy that changed too, the upload becomes a
    // conflict: the local file is kept as its conflict copy and the server's
    // is fetched.
    const bool conflict = !serverUnchangedSince(s, l);
    // The third argument is 1 when the server copy changed since L's last synchronisation.
    SyncAction a = make(ACTION_MODIFY, SIDE_SERVER, conflict ? 1 : 0);
    sideOf(a, l);
    if (conflict) secondSide(a, s, s.type, sOld);
    a.size = l.size;
    return queueAndLog(t, &s, &l, a, "本地文件存在且与服务端的md5不一致,修改服务端失败,添加记录出错:",
                       "本地文件存在且与服务端的md5不一致,修改服务端");
  }
  // Same content at another path: L renamed on the server only when L both grants rename and
  // carries the rename tag. Otherwise the local copy follows the server's name.
  if (c == Content::MatchesServer) {
    if (lRename && tagRename) {
      return renameTo(SIDE_SERVER,
                      "本地文件存在且与服务端文件名不一致,有重命名权限,并且本地是重命名标记,重命名服务端失败,添加记录出错:",
                      "本地文件存在且与服务端文件名不一致,有重命名权限,并且本地是重命名标记,重命名服务端");
    }
    if (lRename) {
      // Renamed on the server: the file follows (moving only its row would
      // leave it under the old name, to be fetched again under the new one).
      return renameTo(SIDE_LOCAL, "本地文件存在且与服务端文件名不一致,有重命名权限,重命名本地失败,添加记录出错:",
                      "本地文件存在且与服务端文件名不一致,有重命名权限,重命名本地");
    }
    return renameTo(SIDE_LOCAL, "本地文件存在且与服务端文件名不一致,没有重命名权限,重命名本地失败,添加记录出错:",
                    "本地文件存在且与服务端文件名不一致,没有重命名权限,重命名本地");
  }
  // Changed content at another path without rename on L: nothing is queued.
  if (!lRename) return 0;
  if (c == Content::Unchanged) {
    return renameTo(SIDE_LOCAL, "本地文件存在且与服务端文件名不一致,有重命名权限,重命名本地失败,添加记录出错:",
                    "本地文件存在且与服务端文件名不一致,有重命名权限,重命名本地");
  }
  if (!tagRename) {
    // A changed file that was not renamed loses only its row.
    debugEntry(t, &s, &l, "本地文件存在且与服务端文件名不一致,本地有变化,不是重命名标记,只删除记录");
    return queueLocalDbDeleteRecord(l);
  }
  // C15, a conflict when the server's copy changed too.
  const bool conflict = !serverUnchangedSince(s, l);
  SyncAction a = make(ACTION_RENAME, SIDE_SERVER, conflict ? 1 : 0);
  firstSide(a, l, l.type, l.parent_id, md5);
  secondSide(a, s, s.type, sOld);
  a.size = s.size;
  return queueAndLog(t, &s, &l, a, "本地文件存在且与服务端文件名不一致,有重命名权限,重命名服务端失败,添加记录出错:",
                     "本地文件存在且与服务端文件名不一致,有重命名权限,重命名服务端");
}

// Reached when S has no local record with its id. S is matched against the kind's local record at
// its path (P).
int ImpShareDataComp::compFileInfo(const FileInfo& s, ShareKind kind) {
  if (syncStopFlag) return kStopped;
  const std::string t = kTitle;
  // A deleted server record with no local match needs nothing.
  if (deletedOnServer(s)) return 0;
  const std::string sOld = hashText(s.hash_old);
  const bool sDownload = hasPrivilege(PRIV_DOWNLOAD, s.authority);
  FileInfoSet& local = localSet(kind);
  FileInfo p;
  if (!local.findByPath(p, s.file_path)) {
    if (!sDownload) return 0;
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);  // D1
    firstSide(a, s, 1, s.parent_id, sOld);
    a.size = s.size;
    return queueAndLog(t, &s, nullptr, a, "本地没有找到同名的信息,有下载权限,在本地创建失败,添加记录出错:",
                       "本地没有找到同名的信息,有下载权限,在本地创建");
  }
  // S's own copy, created locally (D9, D11).
  auto fetch = [&](int type, const char* fail, const char* ok) {
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(a, s, type, s.parent_id, sOld);
    a.size = s.size;
    return queueAndLog(t, &s, &p, a, fail, ok);
  };
  int rc = 0;
  const Disk disk = probe(p.file_path);
  if (disk == Disk::File) {
    const std::string md5 = localMd5(p);
    const Content c = contentOf(md5, s, p);
    if (c == Content::MatchesServer) {  // D2
      SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
      // P's parent id is used unless it is negative, and P's file id unless it is not positive. A
      // P with id -3 therefore takes S's id.
      firstSide(a, p, 1, p.parent_id >= 0 ? p.parent_id : s.parent_id, md5);
      a.file_id = p.file_id > 0 ? p.file_id : s.file_id;
      a.size = p.size;
      rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,在本地修改记录失败,添加记录出错:",
                       "本地找到同名的信息,在本地修改记录", &p);
    } else if (c == Content::Unchanged) {
      if (sDownload) {  // D3
        SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL, 0);
        firstSide(a, s, 1, s.parent_id, sOld);
        a.size = s.size;
        rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,有下载权限,修改本地失败,添加记录出错:",
                         "本地找到同名的信息,有下载权限,修改本地");
      } else {  // D4
        SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
        firstSide(a, p, 1, p.parent_id, md5);
        a.size = p.size;
        rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,没有下载权限,本地没有变化,修改本地记录失败,添加记录出错:",
                         "本地找到同名的信息,没有下载权限,本地没有变化,修改本地记录", &p);
      }
    } else if (hasPrivilege(PRIV_UPLOAD, p.authority)) {
      // Changed locally; over a server copy that is not the one last
      // synchronised here, both are kept.
      const bool conflict = !serverUnchangedSince(s, p);
      // A P the server knows by a positive id is renamed onto S. Otherwise S is modified with P's
      // content.
      if (p.file_id > 0) {  // D5
        SyncAction a = make(ACTION_RENAME, SIDE_SERVER, conflict ? 1 : 0);
        firstSide(a, p, 1, p.parent_id, md5);
        secondSide(a, s, s.type, sOld);
        a.size = p.size;
        rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,有上传权限,本地有变化,重命名服务端失败,添加记录出错:",
                         "本地找到同名的信息,有上传权限,本地有变化,重命名服务端");
      } else {  // D6
        SyncAction a = make(ACTION_MODIFY, SIDE_SERVER, conflict ? 1 : 0);
        firstSide(a, s, 1, s.parent_id, std::string());
        if (conflict) secondSide(a, s, s.type, sOld);
        a.size = p.size;
        rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,有上传权限,本地有变化,修改服务端失败,添加记录出错:",
                         "本地找到同名的信息,有上传权限,本地有变化,修改服务端");
      }
    }
  } else if (disk == Disk::Folder) {
    const bool download = sDownload;
    if (download || hasPrivilege(PRIV_CREATE, p.authority)) {  // D7, D8
      // With download on S, the server's file is created locally against the folder. Otherwise the
      // folder renames the server entry, in both cases as a conflict.
      SyncAction a = download ? make(ACTION_CREATE, SIDE_LOCAL, 1) : make(ACTION_RENAME, SIDE_SERVER, 1);
      firstSide(a, p, 0, p.parent_id, std::string());
      secondSide(a, s, s.type, sOld);
      a.size = s.size;
      rc = download ? queueAndLog(t, &s, &p, a,
                                  "本地找到同名的信息,本地是目录与服务端文件冲突,有下载权限,在本地创建失败,添加记录出错:",
                                  "本地找到同名的信息,本地是目录与服务端文件冲突,有下载权限,在本地创建")
                    : queueAndLog(t, &s, &p, a,
                                  "本地找到同名的信息,本地是目录与服务端文件冲突,有创建权限,重命名服务端失败,添加记录出错:",
                                  "本地找到同名的信息,本地是目录与服务端文件冲突,有创建权限,重命名服务端");
    }
  } else if (!sameWord(p.tag, ACTION_DELETE)) {
    // P's file is gone without a delete tag, so P's row goes and S is fetched again when download
    // allows.
    queueLocalDbDeleteRecord(p);
    if (sDownload) {
      rc = fetch(1, "本地找到同名的信息但文件不存在,有下载权限,本地创建失败,添加记录出错:",
                 "本地找到同名的信息但文件不存在,有下载权限,本地创建");
    }
  } else {
    if (hasPrivilege(PRIV_DELETE, p.authority)) {  // D10
      SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
      firstSide(a, p, p.type, p.parent_id, hashPick(p));
      a.size = s.size;
      rc = queueAndLog(t, &s, &p, a, "本地找到同名的信息,本地删除标记,有删除权限,删除服务端失败,添加记录出错:",
                       "本地找到同名的信息,本地删除标记,有删除权限,删除服务端");
    }
    // When both apply, the server delete is queued first and the copy is fetched only if that
    // succeeded. The fetch keeps S's own type.
    if (rc == 0 && sDownload) {  // D11
      queueLocalDbDeleteRecord(p);
      rc = fetch(s.type, "本地找到同名的信息,本地删除标记,有下载权限,本地创建失败,添加记录出错:",
                 "本地找到同名的信息,本地删除标记,有下载权限,本地创建");
    }
  }
  // A failure leaves P in the local set for the local-only pass. Otherwise P is removed from its
  // folder or file list, chosen by type 0.
  if (rc != 0) return rc;
  if (p.type == 0) {
    local.removeFolder(p);
  } else {
    local.removeFile(p);
  }
  return 0;
}
