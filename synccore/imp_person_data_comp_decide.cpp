// ImpPersonDataComp: the decisions on one server folder or file record, with
// or without the local record of its id, and the words they share.
#include <json/json.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_person_data_comp.h"
#include "synccore/imp_person_data_comp_detail.h"

using file_sync_detail::fileSyncLog;

namespace person_comp_detail {

bool sameWord(const std::string& text, const std::string& word) { return StringUtil::equalsNoCase(text, word); }

bool sameHash(const std::string& localMd5, const std::string& other) {
  return !localMd5.empty() && StringUtil::equalsNoCase(localMd5, other);
}

bool samePath(const std::string& a, const std::string& b) { return StringUtil::equalsNoCase(a, b); }

// strnlen caps the text at 32 characters, so a field filled to its 32nd byte still yields a
// 32-character string, and an empty field yields an empty one.
std::string hashText(const char (&hash)[33]) { return std::string(hash, strnlen(hash, 32)); }

std::string hashPick(const FileInfo& record) {
  std::string out;
  FileSyncUtil::pickNonEmptyTrimmed(hashText(record.hash_old), out, hashText(record.hash_new));
  return out;
}

// Only a stored pick of at least minLength characters is trusted; otherwise the file on disk is
// hashed. With minLength 1 any non-empty pick is used; with 32 a short pick such as a 5-character
// one is ignored and the disk is read. A stored pick is returned as stored, a computed MD5 in
// lower case; sameHash ignores case either way.
std::string localMd5(const FileInfo& record, size_t minLength) {
  const std::string pick = hashPick(record);
  if (!pick.empty() && pick.size() >= minLength) return pick;
  std::string md5;
  // The stop callback lets hashing end early when the engine stops, which leaves md5 empty so the
  // file never counts as unchanged.
  FileFolderUtil::getFileMd5(md5, nullptr, EncodeUtil::utf8ToWide(record.file_path), &FileSyncUtil::isStopRequested);
  return StringUtil::toLower(md5);
}

void setFolderCreateOnServer(SyncAction& a) {
  a.action = ACTION_CREATE;
  a.position = SIDE_SERVER;
  a.type = 0;
  a.hash.clear();
  a.size = 0;
}

// Both sides carry the same id, path, parent and hash, so the action says only that the server
// should take the local name. The parent comes from the path, not from the record's parent_id.
void setRenameOnServer(SyncAction& a, const FileInfo& r, int type) {
  a.action = ACTION_RENAME;
  a.position = SIDE_SERVER;
  a.file_id = r.file_id;
  a.file_path = r.file_path;
  a.type = static_cast<uint8_t>(type);
  a.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
  a.hash = hashPick(r);
  a.new_file_id = r.file_id;
  a.new_file_path = r.file_path;
  a.new_type = static_cast<uint8_t>(type);
  a.new_parent_id = a.parent_id;
  a.new_hash = a.hash;
  a.size = r.size;
  a.confilict = 0;
}

bool deletedOnServer(const FileInfo& s) { return sameWord(s.status, STATUS_DELETED); }

// Every field not named here keeps its SyncAction default; the conflict flag is narrowed to 8
// bits.
SyncAction make(const std::string& action, const std::string& position, int confilict) {
  SyncAction a;
  a.action = action;
  a.position = position;
  a.confilict = static_cast<uint8_t>(confilict);
  return a;
}

// Touches neither size nor any new_* field; callers set size, and secondSide sets the new_* fields
// when the action needs them.
void firstSide(SyncAction& a, const FileInfo& r, int type, int64_t parent, const std::string& hash) {
  a.file_id = r.file_id;
  a.file_path = r.file_path;
  a.type = static_cast<uint8_t>(type);
  a.parent_id = parent;
  a.hash = hash;
}

// Compares the two old hashes. An empty local old hash makes this false, so with no
// last-synchronised hash the server always counts as changed.
bool serverUnchangedSince(const FileInfo& server, const FileInfo& local) {
  return sameHash(hashText(local.hash_old), hashText(server.hash_old));
}

}  // namespace person_comp_detail

using namespace person_comp_detail;

namespace {

// Returned by the per-record entry points when syncStopFlag is already set, before anything is
// probed or queued.
constexpr int kStopped = 7704;

// These titles head each log entry that queueAction writes for the matching decision.
const char* const kTitleFolderDelete = "ImpPersonDataComp::checkFolderInfoStatusIsDelete:";
const char* const kTitleFolderLive = "ImpPersonDataComp::checkFolderInfoStatusIsNotDelete:";
const char* const kTitleFolderNew = "ImpPersonDataComp::compFolderInfo:";
const char* const kTitleFileDelete = "ImpPersonDataComp::checkFileInfoStatusIsDelete:";
const char* const kTitleFileLive = "ImpPersonDataComp::checkFileInfoStatusIsNotDelete:";
const char* const kTitleFileNew = "ImpPersonDataComp::compFileInfo:";

// The server record in the local spelling of its path when the two differ
// only in letter case: the local name is the one the user's folder holds.
FileInfo inLocalSpelling(const FileInfo& server, const FileInfo& local) {
  // Only a difference in letter case is rewritten. For example, server "/A/b.txt" against local
  // "/a/b.txt" gives "/a/b.txt"; paths that are identical, or that differ in more than case, are
  // left as they are.
  FileInfo s = server;
  if (s.file_path != local.file_path && samePath(s.file_path, local.file_path)) s.file_path = local.file_path;
  return s;
}

// The new side's parent is the record's parent_id as stored, and its hash is the server's old
// hash.
void secondSide(SyncAction& a, const FileInfo& s, int type) {
  a.new_file_id = s.file_id;
  a.new_file_path = s.file_path;
  a.new_parent_id = s.parent_id;
  a.new_type = static_cast<uint8_t>(type);
  a.new_hash = hashText(s.hash_old);
}

int64_t parentOf(const std::string& path) { return FileSyncUtil::getParentIdForPath(path); }

}  // namespace

// ---- shared steps ----

ImpPersonDataComp::Disk ImpPersonDataComp::probe(const std::string& path) const {
  // Anything that exists but is not a directory counts as a file.
  const std::wstring w = EncodeUtil::utf8ToWide(path);
  if (!FileFolderUtil::pathExists(w)) return Disk::Nothing;
  return FileFolderUtil::isDirectory(w) ? Disk::Folder : Disk::File;
}

// Used for the second look at the disk that a decision takes before queuing a conflict or dropping
// a row; the hook runs first, so a test can change the disk in between.
ImpPersonDataComp::Disk ImpPersonDataComp::reprobe(const std::string& path) const {
  if (beforeReprobe) beforeReprobe(path);
  return probe(path);
}

// The error details are discarded; only the return code reaches the caller.
int ImpPersonDataComp::drop(const FileInfo& record) {
  ErrorInfo scratch;
  return FileSyncUtil::actionDeleteLocalDB(record, scratch);
}

// With ifChangedAgainst, the action is queued only if it differs from that record (a boolean
// result); otherwise addDbSync must return 0. On success it returns 0, logging okText at debug
// level only when okText is given. On failure it returns error.code, logged at error level, or at
// debug level when failAtDebug is set.
int ImpPersonDataComp::queueAction(const char* title, const FileInfo& server, const FileInfo* local, SyncAction& action,
                                   const char* failText, const char* okText, const FileInfo* ifChangedAgainst,
                                   bool failAtDebug) {
  ErrorInfo error;
  const bool ok = ifChangedAgainst != nullptr ? FileSyncUtil::addDbSyncIfChanged(error, action, *ifChangedAgainst)
                                              : FileSyncUtil::addDbSync(action, error) == 0;
  LogStream s;
  s << title << "\r\n"
    << "server:" << server.file_id << "," << server.file_path << "\r\n";
  if (local != nullptr) s << "local:" << local->file_id << "," << local->file_path << "\r\n";
  if (ok) {
    if (okText != nullptr) {
      s << okText;
      fileSyncLog().debug(s, __LINE__, __FILE__);
    }
    return 0;
  }
  // Refused after its own notice (the size limit, a file it may not read).
  if (error.code == 0) return 0;
  s << failText << error.code;
  if (failAtDebug) {
    fileSyncLog().debug(s, __LINE__, __FILE__);
  } else {
    fileSyncLog().error(s, __LINE__, __FILE__);
  }
  return error.code;
}

// ---- folders ----

int ImpPersonDataComp::compFolderInfo(const FileInfo& local, const FileInfo& server) {
  // Stopping is checked before logging or probing, so a stopped pass leaves the row and the disk
  // untouched.
  if (syncStopFlag) return kStopped;
  LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::compFolderInfo:\r\nserver:" << server.file_id << "," << server.file_path
                                                                           << "\r\nlocal:" << local.file_id << ","
                                                                           << local.file_path << "\r\n");
  // The status test uses the server record as given, and both checks receive the record in the
  // local spelling.
  const FileInfo aligned = inLocalSpelling(server, local);
  return deletedOnServer(server) ? checkFolderInfoStatusIsDelete(aligned, local)
                                 : checkFolderInfoStatusIsNotDelete(aligned, local);
}

int ImpPersonDataComp::checkFolderInfoStatusIsDelete(const FileInfo& s, const FileInfo& l) {
  const char* t = kTitleFolderDelete;
  const std::string lOld = hashText(l.hash_old);
  // With nothing on disk there is nothing to remove, so only the row goes and the server is not
  // asked for anything.
  if (probe(l.file_path) == Disk::Nothing) {
    LOG_DEBUG(fileSyncLog(), "本地文件不存在，只删除数据库中的记录");
    return drop(l);
  }
  // The paths differ beyond letter case. A row tagged delete is simply dropped; otherwise the
  // local item is renamed toward the server record.
  if (!samePath(s.file_path, l.file_path)) {
    if (sameWord(l.tag, ACTION_DELETE)) {
      LOG_DEBUG(fileSyncLog(), "本地文件TAG=delete，删除数据库中记录");
      return drop(l);
    }
    SyncAction a = make(ACTION_RENAME, SIDE_LOCAL, 0);
    firstSide(a, l, l.type, parentOf(l.file_path), lOld);
    secondSide(a, s, s.type);
    a.size = s.size;
    return queueAction(t, s, &l, a, "文件名不一致，本地文件换名为服务端的操作失败,添加记录出错:",
                       "文件名不一致，本地文件换名为服务端的");
  }
  // Same path and still a folder, so the folder is deleted locally as type 0 with no conflict.
  if (probe(l.file_path) == Disk::Folder) {
    SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
    firstSide(a, l, 0, parentOf(l.file_path), lOld);
    a.size = l.size;
    return queueAction(t, s, &l, a, "路径名一致，删除本地目录不成功,添加数据库记录出错:", "路径名一致，删除本地目录");
  }
  // On the second look, anything but a file drops the row. A file where the deleted folder was is
  // queued as a local delete with conflict flag 1, carrying the server record as its second side.
  if (reprobe(l.file_path) != Disk::File) return drop(l);
  SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 1);
  firstSide(a, l, 1, parentOf(l.file_path), lOld);
  secondSide(a, s, s.type);
  a.size = l.size;
  return queueAction(t, s, &l, a,
                     "路径名一致，删除本地文件冲突失败,添加数据库记录出错:", "路径名一致，删除本地冲突文件");
}

int ImpPersonDataComp::checkFolderInfoStatusIsNotDelete(const FileInfo& s, const FileInfo& l) {
  const char* t = kTitleFolderLive;
  const std::string lOld = hashText(l.hash_old);
  // The disk is probed once and the result is reused by every branch below; only the file branches
  // look again.
  const Disk disk = probe(l.file_path);
  if (!samePath(s.file_path, l.file_path)) {
    // Names differ and nothing is on disk: the stale row is dropped, whatever drop returns, and
    // the server's folder is created locally at the server's path.
    if (disk == Disk::Nothing) {
      drop(l);
      SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
      firstSide(a, s, 0, s.parent_id, hashText(s.hash_old));
      a.size = s.size;
      return queueAction(t, s, &l, a,
                         "本地目录不存在,在本地创建目录失败,添加记录出错:", "本地目录不存在,在本地创建目录");
    }
    if (disk == Disk::Folder) {
      if (sameWord(l.tag, ACTION_RENAME)) {
        // The user renamed the folder: the new name goes to the server
        // rather than the server's name coming back over it.
        SyncAction a;
        setRenameOnServer(a, l, 0);
        return queueAction(t, s, &l, a, "本地目录已换名,在服务端换名失败,添加记录出错:", "本地目录已换名,在服务端换名");
      }
      // An untagged local folder under another name follows the server: it is renamed locally to
      // the server's folder name.
      SyncAction a = make(ACTION_RENAME, SIDE_LOCAL, 0);
      firstSide(a, l, l.type, parentOf(l.file_path), lOld);
      secondSide(a, s, s.type);
      a.size = s.size;
      return queueAction(t, s, &l, a,
                         "本地目录存在,换名为服务端目录名失败,添加记录出错:", "本地目录存在,换名为服务端目录名");
    }
    // A file where a folder is expected. If the second look no longer sees a file, the step
    // returns 0, queues nothing and keeps the row.
    if (reprobe(l.file_path) != Disk::File) return 0;
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
    firstSide(a, l, 1, parentOf(l.file_path), lOld);
    secondSide(a, s, 0);
    a.size = s.size;
    return queueAction(t, s, &l, a,
                       "本地文件存在,冲突换名为服务端目录名失败,添加记录出错:", "本地文件存在,冲突换名为服务端目录名");
  }
  // The user deleted the folder. Its subtree in localRecords is tagged through tagSubtreeDeleted
  // only after the server delete is queued, so a failed queue leaves the children as they were.
  if (disk == Disk::Nothing && sameWord(l.tag, ACTION_DELETE)) {
    SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
    firstSide(a, l, l.type, l.parent_id, lOld);
    const int rc = queueAction(
        t, s, &l, a, "文件名一致，TAG = delete, 删除服务端失败,添加记录出错:", "文件名一致，TAG=delete,删除服务端目录");
    if (rc == 0) FileSyncUtil::tagSubtreeDeleted(l.file_path, localRecords, this);
    return rc;
  }
  // Same name with nothing on disk and no delete tag: the row is dropped and the server's folder
  // is created again locally.
  if (disk == Disk::Nothing) {
    drop(l);
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(a, s, 0, s.parent_id, hashText(s.hash_old));
    a.size = s.size;
    return queueAction(t, s, &l, a, "文件名一致，本地文件不存在,在本地创建目录失败,添加记录出错:",
                       "文件名一致，本地文件不存在,在本地创建目录");
  }
  // Folder present on both sides: only the local row is refreshed, and only if the queued action
  // differs from the row itself.
  if (disk == Disk::Folder) {
    SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
    firstSide(a, l, l.type, l.parent_id, lOld);
    return queueAction(t, s, &l, a, "本地目录存在,修改记录出错,添加记录出错:", "本地目录存在,修改记录", &l);
  }
  if (reprobe(l.file_path) != Disk::File) return 0;
  SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
  firstSide(a, l, 1, parentOf(l.file_path), lOld);
  secondSide(a, s, 0);
  a.size = s.size;
  return queueAction(t, s, &l, a, "本地文件与服务端目录冲突,在本地创建目录失败,添加记录出错:",
                     "本地文件与服务端目录冲突,在本地创建目录");
}

// Serves a server folder that no local record shares an id with. A deleted one is ignored;
// otherwise a local create with an empty hash is queued, and its failures are logged at debug
// level.
int ImpPersonDataComp::compFolderInfo(const FileInfo& s) {
  LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::compFolderInfo:\r\nserver:" << s.file_id << "," << s.file_path << ","
                                                                           << s.status << "\r\n");
  const char* t = kTitleFolderNew;
  if (deletedOnServer(s)) return 0;
  SyncAction create = make(ACTION_CREATE, SIDE_LOCAL, 0);
  firstSide(create, s, 0, s.parent_id, std::string());
  if (probe(s.file_path) == Disk::Nothing) {
    return queueAction(t, s, nullptr, create,
                       "本地路径不存在，在本地创建失败,添加记录出错:", "本地路径不存在，在本地创建", nullptr, true);
  }
  // A folder on the second look (or nothing there any more) still gets the plain create. Only a
  // file turns it into a conflict create with file id and parent -1 on the first side.
  if (reprobe(s.file_path) != Disk::File) {
    return queueAction(t, s, nullptr, create, "本地目录存在，添加记录出错:", "本地目录存在", nullptr, true);
  }
  SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
  a.file_id = -1;
  a.file_path = s.file_path;
  a.type = 1;
  a.parent_id = -1;
  secondSide(a, s, 0);
  a.size = s.size;
  return queueAction(t, s, nullptr, a,
                     "本地文件存在与服务端目录冲突,新建目录失败,添加记录出错:", "本地目录存在与服务端目录冲突");
}

// ---- files ----

int ImpPersonDataComp::compFileInfo(const FileInfo& local, const FileInfo& server) {
  // The two checks take their records in opposite orders: the delete check takes (server, local),
  // the other (local, server).
  if (syncStopFlag) return kStopped;
  const FileInfo aligned = inLocalSpelling(server, local);
  return deletedOnServer(server) ? checkFileInfoStatusIsDelete(aligned, local)
                                 : checkFileInfoStatusIsNotDelete(local, aligned);
}

int ImpPersonDataComp::checkFileInfoStatusIsDelete(const FileInfo& s, const FileInfo& l) {
  const char* t = kTitleFileDelete;
  const std::string lOld = hashText(l.hash_old);
  // With no local item, the row is dropped and the server's deletion stands.
  if (probe(l.file_path) == Disk::Nothing) {
    LOG_DEBUG(fileSyncLog(), "本地路径不存在，只删除数据库中的记录");
    return drop(l);
  }
  // The local file now lives at another path, so it is created on the server from the local row.
  if (!samePath(s.file_path, l.file_path)) {
    SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
    firstSide(a, l, 1, parentOf(l.file_path), lOld);
    a.size = l.size;
    return queueAction(t, s, &l, a, "本地路径名和服务端不一致,在服务端创建失败,添加记录出错:",
                       "本地路径名和服务端不一致,在服务端创建");
  }
  // A folder now stands where the file was, so it is created on the server as a new folder (file
  // id -1).
  if (probe(l.file_path) == Disk::Folder) {
    SyncAction a = make(ACTION_CREATE, SIDE_SERVER, 0);
    firstSide(a, l, 0, parentOf(l.file_path), lOld);
    a.file_id = -1;
    return queueAction(t, s, &l, a, "本地目录存在,在服务端创建目录失败,添加记录出错:", "本地目录存在,在服务端创建目录");
  }
  if (reprobe(l.file_path) != Disk::File) {
    LOG_DEBUG(fileSyncLog(), "类型不对，只删除数据库中的记录");
    return drop(l);
  }
  // Any stored non-empty pick is used as is. If it equals the hash the server deleted, the local
  // copy is that same content and is deleted locally; otherwise it changed here and is created on
  // the server again. For example, pick H1 against server old hash H1 gives a delete, and H2
  // against H1 gives a create.
  const bool asOnServer = sameHash(localMd5(l, 1), hashText(s.hash_old));
  SyncAction a = make(asOnServer ? ACTION_DELETE : ACTION_CREATE, asOnServer ? SIDE_LOCAL : SIDE_SERVER, 0);
  a.file_id = l.file_id;
  // The action keeps the local id but uses the server path, which is the local spelling after
  // inLocalSpelling.
  a.file_path = s.file_path;
  a.type = 1;
  a.parent_id = parentOf(s.file_path);
  a.hash = lOld;
  a.size = l.size;
  if (asOnServer) {
    return queueAction(t, s, &l, a, "本地文件存在且和服务端一致,删除本地文件失败,添加记录出错:",
                       "本地文件存在且和服务端一致,删除本地文件");
  }
  return queueAction(t, s, &l, a, "本地文件存在,和服务端不一致,在服务端创建失败,添加记录出错:",
                     "本地文件存在,和服务端不一致,在服务端创建");
}

int ImpPersonDataComp::checkFileInfoStatusIsNotDelete(const FileInfo& l, const FileInfo& s) {
  const char* t = kTitleFileLive;
  const std::string lOld = hashText(l.hash_old);
  const std::string sOld = hashText(s.hash_old);
  const Disk disk = probe(l.file_path);
  if (samePath(s.file_path, l.file_path)) {
    // Same path, nothing on disk. A delete tag whose stored hash still matches the server means
    // the user deleted the server's current content, so the deletion goes to the server.
    if (disk == Disk::Nothing) {
      const bool deleted = sameWord(l.tag, ACTION_DELETE);
      if (deleted && sameHash(hashPick(l), sOld)) {
        SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
        firstSide(a, s, s.type, s.parent_id, sOld);
        a.size = s.size;
        return queueAction(t, s, &l, a, "本地路径不存在且本地为删除状态,在服务端删除失败,添加记录出错:",
                           "本地路径不存在且本地为删除状态,在服务端删除");
      }
      // Otherwise the server file is fetched. A delete tag over server content that changed since
      // drops the row first, so the fetch replaces it; with no tag, the row stays.
      SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
      firstSide(a, s, 1, s.parent_id, sOld);
      a.size = s.size;
      if (deleted) {
        drop(l);
        return queueAction(t, s, &l, a, "本地路径不存在且本地为删除状态,与服务端不一致,在本地创建失败,添加记录出错:",
                           "本地路径不存在且本地为删除状态,与服务端不一致,在本地创建");
      }
      return queueAction(t, s, &l, a, "本地路径不存在且本地不为删除状态,在本地创建失败,添加记录出错:",
                         "本地路径不存在且本地不为删除状态,在本地创建");
    }
    if (disk == Disk::File) {
      // Only a full 32-character stored hash is trusted here; anything shorter makes the file on
      // disk be hashed.
      const std::string md5 = localMd5(l, 32);
      if (sameHash(md5, sOld)) {
        // The disk content already equals the server's, so only the local row is refreshed, and
        // only if it differs.
        SyncAction a = make(ACTION_MODIFY, SIDE_LOCAL_DB, 0);
        firstSide(a, s, s.type, parentOf(s.file_path), sOld);
        a.size = s.size;
        return queueAction(t, s, &l, a, "本地文件存在且与服务端一致,修改本地记录失败,添加记录出错:",
                           "本地文件存在且与服务端一致,修改本地记录", &l);
      }
      // The file is unchanged since the last sync while the server's hash differs, so the server's
      // version is fetched over it.
      if (sameHash(md5, lOld)) {
        SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
        firstSide(a, s, s.type, s.parent_id, sOld);
        a.size = s.size;
        return queueAction(t, s, &l, a, "本地文件存在且没有变化,本地创建服务端文件失败,添加记录出错:",
                           "本地文件存在且没有变化,本地创建服务端文件");
      }
      // Changed locally. Over a server copy that changed too, the upload
      // becomes a conflict: the local file is kept as its conflict copy and
      // the server's file is fetched.
      const bool conflict = !serverUnchangedSince(s, l);
      // For example, local old H1, server old H2 and disk H3: neither hash matches and the server
      // moved on from H1, so the upload carries conflict flag 1 and the server side. With server
      // old H1 it is a plain upload.
      SyncAction a = make(ACTION_MODIFY, SIDE_SERVER, conflict ? 1 : 0);
      firstSide(a, l, 1, parentOf(l.file_path), lOld);
      if (conflict) secondSide(a, s, s.type);
      a.size = l.size;
      return queueAction(t, s, &l, a, "本地文件存在且有变化,上传文件到服务端失败,添加记录出错:",
                         "本地文件存在且有变化,上传文件到服务端");
    }
    // Here the first look saw a folder. If the second look does not still see one, nothing is
    // queued; success is not logged, since okText is null.
    if (reprobe(l.file_path) != Disk::Folder) return 0;
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
    firstSide(a, l, 0, parentOf(l.file_path), lOld);
    secondSide(a, s, 1);
    a.size = s.size;
    return queueAction(t, s, &l, a, "本地目录存在与服务端文件冲突,在本地创建文件失败,添加记录出错:", nullptr);
  }
  // The row must be dropped before the fetch. If that fails, 7703 is returned with nothing queued.
  if (disk == Disk::Nothing) {
    if (drop(l) != 0) {
      LOG_ERROR(fileSyncLog(), "本地路径名与服务端不一致,在本地删除记录失败,不做操作");
      return 7703;
    }
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(a, s, 1, s.parent_id, sOld);
    a.size = s.size;
    return queueAction(t, s, &l, a, "本地路径名不存在且与服务端不一致,在本地创建失败,添加记录出错:",
                       "本地路径名不存在且与服务端不一致,在本地创建");
  }
  // A folder stands where the differently named server file belongs: a local rename with conflict
  // flag 1.
  if (disk == Disk::Folder) {
    SyncAction a = make(ACTION_RENAME, SIDE_LOCAL, 1);
    firstSide(a, l, 0, parentOf(l.file_path), lOld);
    secondSide(a, s, 1);
    a.size = s.size;
    return queueAction(t, s, &l, a, "本地目录存在且与服务端文件冲突,在本地重命名操作失败,添加记录出错:",
                       "本地目录存在且与服务端文件冲突,在本地重命名操作");
  }
  if (reprobe(l.file_path) != Disk::File) return 0;
  // The first side carries this MD5 rather than the old hash, so the action records the content
  // actually found.
  const std::string md5 = localMd5(l, 1);
  if (sameHash(md5, sOld)) {
    // Same content under another name. Renamed here: the server takes the
    // new name. Otherwise the server renamed it, and the file follows: moving
    // only its row would leave the file under the old name, to be fetched
    // again under the new one and uploaded back under the old.
    const bool renamedHere = sameWord(l.tag, ACTION_RENAME);
    SyncAction a = make(ACTION_RENAME, renamedHere ? SIDE_SERVER : SIDE_LOCAL, 0);
    firstSide(a, l, 1, parentOf(l.file_path), md5);
    secondSide(a, s, s.type);
    a.size = l.size;
    if (renamedHere) {
      return queueAction(t, s, &l, a, "本地文件存在且与服务端文件md5一致,在服务端重命名操作失败,添加记录出错:",
                         "本地文件存在且与服务端文件md5一致,在服务端重命名操作");
    }
    return queueAction(t, s, &l, a, "本地文件存在且与服务端文件md5一致,在本地重命名操作失败,添加记录出错:",
                       "本地文件存在且与服务端文件md5一致,在本地重命名操作");
  }
  // The local file is unchanged since the last sync, but the server holds other content under
  // another name, so the local side is renamed toward the server record.
  if (sameHash(md5, lOld)) {
    SyncAction a = make(ACTION_RENAME, SIDE_LOCAL, 0);
    firstSide(a, l, 1, parentOf(l.file_path), md5);
    secondSide(a, s, 1);
    a.size = s.size;
    return queueAction(t, s, &l, a, "本地文件存在且与服务端文件md5不一致,在本地重命名操作失败,添加记录出错:",
                       "本地文件存在且与服务端文件md5不一致,在本地重命名操作");
  }
  // Both name and content differ on the two sides. The local file goes to the server as a rename,
  // flagged as a conflict unless the server still holds the content last synchronised here.
  SyncAction a = make(ACTION_RENAME, SIDE_SERVER, serverUnchangedSince(s, l) ? 0 : 1);
  firstSide(a, l, 1, parentOf(l.file_path), lOld);
  secondSide(a, s, 1);
  return queueAction(t, s, &l, a, "本地文件存在且与服务端文件md5不一致,在服务端重命名操作失败,添加记录出错:",
                     "本地文件存在且与服务端文件md5不一致,在服务端重命名操作");
}

// Serves a server file that no local record shares an id with. A local record is looked up by path
// instead, and only a record found that way is settled at the end.
int ImpPersonDataComp::compFileInfo(const FileInfo& server) {
  if (syncStopFlag) return kStopped;
  const char* t = kTitleFileNew;
  if (deletedOnServer(server)) return 0;
  FileInfo p;
  if (!localRecords.findByPath(p, server.file_path)) {
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(a, server, 1, server.parent_id, hashText(server.hash_old));
    a.size = server.size;
    return queueAction(t, server, nullptr, a,
                       "本地文件不存在,在本地创建失败,添加记录出错:", "本地文件不存在,在本地创建");
  }
  // From here on, p is the local record found at the server's path, and s is spelled as p.
  const FileInfo s = inLocalSpelling(server, p);
  const std::string sOld = hashText(s.hash_old);
  const Disk disk = probe(p.file_path);
  int rc = 0;
  if (disk == Disk::File) {
    const std::string md5 = localMd5(p, 1);
    const char* fail;
    const char* ok;
    SyncAction a;
    // The same content is already on disk, so only the row takes over the server's identity; the
    // file itself stays.
    if (sameHash(md5, sOld)) {
      a = make(ACTION_RENAME, SIDE_LOCAL_DB, 0);
      firstSide(a, p, 1, p.parent_id, md5);
      secondSide(a, s, s.type);
      fail = "本地文件存在且有记录并与服务端md5一致,修改本地记录信息为服务端的信息失败,添加记录出错:";
      ok = "本地文件存在且有记录,修改本地记录信息为服务端的信息";
    } else if (sameHash(md5, hashText(p.hash_old))) {
      a = make(ACTION_RENAME, SIDE_LOCAL, 0);
      firstSide(a, p, 1, p.parent_id, md5);
      secondSide(a, s, s.type);
      fail = "本地文件存在且有记录本地文件没有变化,本地文件重命名为服务端名失败,添加记录出错:";
      ok = "本地文件存在且有记录本地文件没有变化,本地文件重命名为服务端名";
    } else if (p.file_id >= 1 || !serverUnchangedSince(s, p)) {
      // A conflict; for a file the server never had from us, also whenever
      // the server's content is not the one last synchronised here.
      a = make(ACTION_CREATE, SIDE_LOCAL, 1);
      firstSide(a, p, 1, p.parent_id, md5);
      secondSide(a, s, s.type);
      fail = "本地文件存在且有记录本地文件有变化与服务端冲突,在服务端创建失败,添加记录出错:";
      ok = nullptr;
    } else {
      // Reached only when p.file_id is below 1 and the server still holds p's old hash. For
      // example, file_id 0, old hash H1 on both sides and disk H2 gives an upload; with file_id 5
      // the same hashes give a conflict.
      a = make(ACTION_CREATE, SIDE_SERVER, 0);
      firstSide(a, p, 1, p.parent_id, hashText(p.hash_old));
      fail = "本地文件存在且有记录本地文件有变化,在服务端创建失败,添加记录出错:";
      ok = "本地文件存在且有记录本地文件有变化,在服务端创建";
    }
    // Every one of the four file cases carries the server's size.
    a.size = s.size;
    rc = queueAction(t, s, &p, a, fail, ok);
  } else if (disk == Disk::Folder) {
    SyncAction a = make(ACTION_CREATE, SIDE_LOCAL, 1);
    firstSide(a, p, 0, p.parent_id, hashPick(p));
    secondSide(a, s, s.type);
    a.size = s.size;
    rc = queueAction(t, s, &p, a, "本地目录存在与服务端文件有冲突,在本地创建,添加记录出错:",
                     "本地目录存在与服务端文件有冲突,在本地创建");
  } else {
    // The fetch of the server file is built once and used by both branches below.
    SyncAction fetch = make(ACTION_CREATE, SIDE_LOCAL, 0);
    firstSide(fetch, s, s.type, s.parent_id, sOld);
    fetch.size = s.size;
    // The server delete is queued first; the fetch is queued only if that succeeded.
    if (sameWord(p.tag, ACTION_DELETE)) {
      SyncAction a = make(ACTION_DELETE, SIDE_SERVER, 0);
      firstSide(a, p, p.type, p.parent_id, hashPick(p));
      a.size = s.size;
      rc = queueAction(t, s, &p, a, "本地路径不存在且是删除状态,删除服务端的失败,添加记录出错:",
                       "本地路径不存在且是删除状态,删除服务端的");
      if (rc == 0) {
        rc = queueAction(t, s, &p, fetch, "本地路径不存在且是删除状态,在本地新建失败,添加记录出错:",
                         "本地路径不存在且是删除状态,在本地新建");
      }
    } else {
      // Without a delete tag, the stale row is dropped, whatever drop returns, and the file is
      // fetched.
      drop(p);
      rc = queueAction(t, s, &p, fetch, "本地路径不存在且不是删除状态,在本地新建失败,添加记录出错:",
                       "本地路径不存在且不是删除状态,在本地新建");
    }
  }
  // On failure p stays in localRecords; only a successful step marks it settled.
  if (rc != 0) return rc;
  removeSettled(p);
  return 0;
}

void ImpPersonDataComp::removeSettled(const FileInfo& record) {
  // Type 0 rows are removed as folders; any other type is removed as a file.
  if (record.type == 0) {
    localRecords.removeFolder(record);
  } else {
    localRecords.removeFile(record);
  }
}
