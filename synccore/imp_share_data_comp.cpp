// ImpShareDataComp: the shares listing, the local rows, the step drivers, the
// local-only passes and the helpers every decision uses.
#include "synccore/listing_notice.h"
#include "synccore/imp_share_data_comp.h"

#include <json/json.h>

#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/json_listing.h"
#include "shared/log_writer.h"
#include "shared/ov_err.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_rows.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_share_data_comp_detail.h"
#include "synccore/local_links.h"

using file_sync_detail::fileSyncLog;
using namespace share_comp_detail;

namespace share_comp_detail {

// Writes only the new_ fields, so whatever make and firstSide put on the action stays as it was;
// the type is narrowed to uint8_t.
void secondSide(SyncAction& a, const FileInfo& s, int type, const std::string& hash) {
  a.new_file_id = s.file_id;
  a.new_file_path = s.file_path;
  a.new_parent_id = s.parent_id;
  a.new_type = static_cast<uint8_t>(type);
  a.new_hash = hash;
}

namespace {

// One comma-separated line per record: id, path, status, type, parent id and privileges, plus the
// area when withShared is set. The type and area are cast to int so a uint8_t prints as a number
// rather than a character.
void dumpRecord(LogStream& line, const char* head, const FileInfo& r, bool withShared) {
  line << head << r.file_id << "," << r.file_path << "," << r.status << "," << static_cast<int>(r.type) << ","
       << r.parent_id << "," << r.authority;
  if (withShared) line << "," << static_cast<int>(r.shared);
  line << "\r\n";
}

}  // namespace

// Returns before anything is formatted when debug logging is off, so the dumps cost nothing on a
// normal pass.
void dump(const char* title, const FileInfo& s, const FileInfo* l, bool withShared) {
  if (!fileSyncLog().isDebugEnabled()) return;
  LogStream line;
  line << title << "\r\n";
  dumpRecord(line, "svr file info:", s, withShared);
  if (l) dumpRecord(line, "local file info:", *l, withShared);
  fileSyncLog().debug(line, __LINE__, __FILE__);
}

namespace {

// Either record may be null. Only the local line carries the privileges.
void describe(LogStream& line, const FileInfo* server, const FileInfo* local) {
  if (server) line << "server:" << server->file_id << "," << server->file_path << "\r\n";
  if (local) line << "local:" << local->file_id << "," << local->file_path << "," << local->authority << "\r\n";
}

}  // namespace

int queueAndLog(const std::string& title, const FileInfo* server, const FileInfo* local, SyncAction& action,
                const char* failText, const char* okText, const FileInfo* ifChangedAgainst) {
  ErrorInfo error;
  bool failed;
  // With a record to compare against, the action goes through addDbSyncIfChanged, which returns
  // true on success. Otherwise it goes through addDbSync, which returns 0 on success. Both report
  // their code through error.
  if (ifChangedAgainst) {
    failed = !FileSyncUtil::addDbSyncIfChanged(error, action, *ifChangedAgainst);
  } else {
    failed = FileSyncUtil::addDbSync(action, error) != 0;
  }
  // A refusal for the size leaves the code at 0: the record counts as decided.
  if (failed && error.code != 0) {
    LogStream line;
    line << title << "\r\n";
    describe(line, server, local);
    if (failText) line << failText;
    line << error.code;
    fileSyncLog().error(line, __LINE__, __FILE__);
    return error.code;
  }
  // Reached on success and also on a refusal that left the code at 0, so the ok entry is written
  // in both cases.
  if (okText) debugEntry(title, server, local, okText);
  return 0;
}

// The title line comes first, then whichever records are non-null, then the text.
void debugEntry(const std::string& title, const FileInfo* server, const FileInfo* local, const char* text) {
  if (!fileSyncLog().isDebugEnabled()) return;
  LogStream line;
  line << title << "\r\n";
  describe(line, server, local);
  line << text;
  fileSyncLog().debug(line, __LINE__, __FILE__);
}

}  // namespace share_comp_detail

namespace {

// The code syncRequest and loadLocalData return for a missing module. loadLocalData also returns
// it for an empty result and for a stop.
constexpr int kNoModule = 7704;
constexpr int kBadJson = 7803;
const char* const kNoNet = "网络控制模块没有加载，m_s_net_control_i==NULL";
const char* const kNoStore = "数据库模块没有加载，m_s_db_manager_i==NULL";

// The code of a failed step: a failure envelope without a number still fails.
int failureCode(int errNo) { return errNo != 0 ? errNo : OV_ERR::JSON_RESULT_ERROR; }

void noteDeleted(FileInfoSet& set) { set.addDeletedTo(DeletedPathIndex::instance()); }

// Counts '/' characters, so "A/B/c.txt" gives 2. localPass uses this to tell whether a relative
// path reaches below a share root.
int countSlashes(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '/';
  return n;
}

}  // namespace

ImpShareDataComp::ImpShareDataComp() = default;
ImpShareDataComp::~ImpShareDataComp() = default;

// The argument is ignored. init only empties the four record sets and always succeeds.
bool ImpShareDataComp::init(int) {
  clear();
  return true;
}

// Empties the four record sets only. lastError and droppedShareRoots_ keep their values.
void ImpShareDataComp::clear() {
  serverGroupRecords.clear();
  serverUserRecords.clear();
  localUserRecords.clear();
  localGroupRecords.clear();
}

// Both halves always run: the user half runs even when the group half failed.
int ImpShareDataComp::folderComp() {
  const int group = groupFolderComp();
  const int user = userFolderComp();
  return user != 0 ? user : group;
}

int ImpShareDataComp::fileComp() {
  const int group = groupFileComp();
  const int user = userFileComp();
  return user != 0 ? user : group;
}

int ImpShareDataComp::localFolderComp() {
  const int group = localGroupFolderComp();
  const int user = localUserFolderComp();
  return group != 0 ? group : user;
}

int ImpShareDataComp::localFileComp() {
  const int group = localGroupFileComp();
  const int user = localUserFileComp();
  return group != 0 ? group : user;
}

// ---- the listing ----

int ImpShareDataComp::syncRequest() {
  // The server sets are emptied before any check. A missing module or a failed listing therefore
  // leaves them empty instead of holding the previous pass's records.
  serverUserRecords.clear();
  serverGroupRecords.clear();
  lastError = ErrorInfo();
  if (m_s_net_control_i == nullptr) {
    lastError.code = kNoModule;
    lastError.msg = kNoNet;
    LOG_ERROR(fileSyncLog(), kNoNet);
    return kNoModule;
  }
  LOG_DEBUG(fileSyncLog(), "ImpShareDataComp::syncRequest() start");
  // A failed request leaves its failure envelope in the reply, which the
  // check below turns into the step's code.
  std::string raw;
  m_s_net_control_i->getShareReceive(std::string(), true, &raw);
  std::string reply;
  // The text moves into reply by swap before freeString is called, so freeString gets back only
  // the emptied raw string.
  reply.swap(raw);
  m_s_net_control_i->freeString(&raw);
  LOG_DEBUG(fileSyncLog(), "share sync json:" << reply);

  // Read entry by entry, never as one JSON tree beside the text.
  JsonListing listing(reply);
  int errNo = 0;
  std::string msg;
  // A failure envelope whose number is 0 still fails the step. failureCode turns that 0 into
  // JSON_RESULT_ERROR.
  if (!listing.check(errNo, msg)) {
    lastError.code = failureCode(errNo);
    lastError.msg = msg;
    LOG_ERROR(fileSyncLog(), "Error code: " << lastError.code << " Error msg: " << msg << "\r\n"
                                            << "resp json string: " << file_sync_detail::logExcerpt(reply)
                                            << "\r\n");
    // Reports the failure of the shares listing under kShares with the same code and message that
    // lastError holds.
    listing_notice::failed(listing_notice::kShares, lastError.code, msg);
    return lastError.code;
  }
  listing_notice::succeeded(listing_notice::kShares);
  FileInfoMap users, groups;
  // The listing is split into the user and group maps, and each set takes its map by move.
  FileSyncUtil::parseShareListing(users, groups, listing);
  serverUserRecords.load(std::move(users));
  serverGroupRecords.load(std::move(groups));
  // The deleted records of both kinds are handed to the process-wide DeletedPathIndex through each
  // set's addDeletedTo.
  noteDeleted(serverUserRecords);
  noteDeleted(serverGroupRecords);
  return 0;
}

// ---- the local rows ----

namespace {

// The share records of the file rows, each built in place in its kind's map.
// Own-files rows are passed over before anything is built; the rows to drop
// and the known items for DeletedPathIndex are acted on once the store is
// free again (the visitor runs while the store is held).
class ShareRowLoader : public FileRowVisitor {
 public:
  // keepRows is true only when debug logging is on; only then is each row also collected as JSON
  // for the log.
  explicit ShareRowLoader(bool keepRows) : keepRows_(keepRows) {}

  // Returning false ends the read. A row is appended to shownRows before the stop check, so the
  // debug copy can include the row where the stop was seen.
  bool visitRow(const FileRowView& row) override {
    if (keepRows_) file_rows::appendAsJson(row, shownRows);
    if (syncStopFlag) {
      stopped = true;
      return false;
    }
    // path_ is a member so its buffer is reused from row to row.
    path_.assign(row[FileRowView::FILE_PATH].value);
    const int shared = FileSyncUtil::getSharedType(path_);
    if (shared == NO_SHARED) return true;  // the own-files comparer's
    FileInfo r;
    FileInfo::fromFileRow(r, row);
    // A user record needs a depth of at least 3. A group record needs at least 4, or exactly 3
    // with a positive id. So a group row at depth 3 with id 0 or a negative id goes to dropped.
    const int depth = FileSyncUtil::getPathDepth(r.file_path);
    FileInfoMap* target = nullptr;
    if (r.shared == USER_SHARED && depth >= 3) target = &users;
    if (r.shared == GROUP_SHARED && (depth >= 4 || (depth == 3 && r.file_id > 0))) target = &groups;
    if (target == nullptr) {
      // Share roots, top folders, rows outside the areas, and new items
      // directly inside a group's folder.
      dropped.push_back(std::move(r));
      return true;
    }
    // Rows with the same id collect in one list. serverLoop later passes over an id that has more
    // than one local record.
    std::list<FileInfo>& list = (*target)[r.file_id];
    list.push_back(std::move(r));
    // Only items with a positive id are listed in known. They are added to DeletedPathIndex after
    // the read.
    if (list.back().file_id > 0) known.push_back(&list.back());
    return true;
  }

  FileInfoMap users, groups;
  std::list<FileInfo> dropped;
  std::vector<const FileInfo*> known;  // into users and groups, in row order
  Json::Value shownRows{Json::arrayValue};
  bool stopped = false;

 private:
  const bool keepRows_;
  std::string path_;
};

}  // namespace

// Both local sets are emptied first, so every early return leaves them empty.
int ImpShareDataComp::loadLocalData() {
  localGroupRecords.clear();
  localUserRecords.clear();
  lastError = ErrorInfo();
  ILocalStore* store = m_s_db_manager_i;
  if (store == nullptr) {
    lastError.code = kNoModule;
    lastError.msg = kNoStore;
    LOG_ERROR(fileSyncLog(), kNoStore);
    return kNoModule;
  }
  const std::string readFailed = std::string("取表") + file_sync_detail::kFileTable + "中的数据出错";
  // The rows are shown in the debug log as the JSON slot would give them.
  ShareRowLoader loader(fileSyncLog().isDebugEnabled());
  int code = 0;
  // The read ends in one of three ways: Failed keeps the store's code, NoResult maps to kNoModule,
  // and any other outcome goes on to load the rows.
  const file_rows::Outcome outcome = file_rows::read(*store, file_rows::Slot::ShareItems, loader, code);
  if (outcome == file_rows::Outcome::Failed) {
    lastError.code = code;
    lastError.msg = readFailed;
    LOG_ERROR(fileSyncLog(), readFailed);
    return code;
  }
  if (outcome == file_rows::Outcome::NoResult) {
    lastError.code = kNoModule;
    lastError.msg = readFailed;
    LOG_ERROR(fileSyncLog(), "取表" << file_sync_detail::kFileTable << "返回json对象为空");
    return kNoModule;
  }
  // The collected rows are logged only for a read that was not stopped.
  if (!loader.stopped) LOG_DEBUG(fileSyncLog(), "local share json:" << EncodeUtil::toJsonText(loader.shownRows));
  // Dropped rows are queued for deletion and known items indexed even after a stop, because both
  // happen before the stop check below.
  for (const FileInfo& r : loader.dropped) queueLocalDbDeleteRecord(r);
  for (const FileInfo* r : loader.known) {
    // Every known item is findable when its share root is removed locally.
    FileInfo copy = *r;
    // The copy is marked deleted, so the loaded record keeps its own status.
    copy.status = STATUS_DELETED;
    DeletedPathIndex::instance().add(copy);
  }
  // A stop returns before the sets are loaded, so the comparer sees no local rows at all.
  if (loader.stopped || syncStopFlag) return kNoModule;
  localUserRecords.load(std::move(loader.users));
  localGroupRecords.load(std::move(loader.groups));
  return syncStopFlag ? kNoModule : 0;
}

// ---- helpers ----

bool ImpShareDataComp::hasPrivilege(const std::string& word, const std::string& authority) {
  // Each word is trimmed of blanks and lowered before comparing. For example, word "UPLOAD" is
  // found in "download | Upload " but not in "uploads".
  const std::string wanted = StringUtil::toLower(word);
  for (const std::string& w : StringUtil::split(authority, "|")) {
    if (StringUtil::toLower(StringUtil::trim(w, " ")) == wanted) return true;
  }
  return false;
}

// The error details go into a scratch record and are discarded. Only the returned code reaches the
// caller.
int ImpShareDataComp::queueLocalDbDeleteRecord(const FileInfo& record) {
  ErrorInfo scratch;
  return FileSyncUtil::actionDeleteLocalDB(record, scratch);
}

int ImpShareDataComp::queueLocalDbDeleteUnder(const std::string& path) {
  const std::string folder = FileSyncUtil::normalisePath(path);
  ILocalStore* store = m_s_db_manager_i;
  // An empty path, or a missing store, queues nothing and returns 0.
  if (folder.empty() || store == nullptr) return 0;
  Json::Value* raw = nullptr;
  int code = 0;
  // The result is freed on this path as well as after the copy, so the store's buffer is released
  // either way.
  if (!store->getItems(file_sync_detail::kFileTable, local_store_sql::sqlBelow("FILE_PATH", folder), &raw, &code)) {
    store->freeResult(&raw);
    return 0;
  }
  Json::Value rows;
  std::string text;
  const bool copied = EncodeUtil::copyJsonValue(raw, rows, text);
  store->freeResult(&raw);
  // A copy that fails returns 0 as if nothing could be read.
  if (!copied) return 0;
  std::vector<FileInfo> records, ordered;
  // A result that is not an array counts as zero rows, and rows that fail to convert are skipped.
  // Either way the function still returns 1.
  const int count = rows.isArray() ? static_cast<int>(rows.size()) : 0;
  for (int i = 0; i < count; ++i) {
    FileInfo r;
    if (FileInfo::fromFileRow(r, rows, i)) records.push_back(r);
  }
  // Deepest first: a folder's children are queued before the folder itself.
  FileSyncUtil::sortDeepestFirst(ordered, records);
  for (const FileInfo& r : ordered) queueLocalDbDeleteRecord(r);
  return 1;
}

ImpShareDataComp::Disk ImpShareDataComp::probe(const std::string& path) {
  // The path is normalised and widened before the disk is asked. A missing path is Nothing,
  // whatever its record says.
  const std::wstring w = EncodeUtil::utf8ToWide(FileSyncUtil::normalisePath(path));
  if (!FileFolderUtil::pathExists(w)) return Disk::Nothing;
  return FileFolderUtil::isDirectory(w) ? Disk::Folder : Disk::File;
}

ImpShareDataComp::Disk ImpShareDataComp::reprobe(const std::string& path) const {
  // The hook runs only when one was set, then the disk is probed again.
  if (beforeReprobe) beforeReprobe(path);
  return probe(path);
}

bool ImpShareDataComp::findParent(ShareKind kind, const std::string& path, FileInfo& out) {
  // A path whose parent is empty, such as a top-level name, has no parent record.
  const std::string parent = FileFolderUtil::getParentPath(FileSyncUtil::normalisePath(path));
  if (parent.empty()) return false;
  if (localSet(kind).findByPath(out, parent)) return true;
  // A parent the server-side steps already settled has left the local set;
  // the server's record of it carries the privileges granted on it.
  FileInfo server;
  // A server record marked deleted does not count as a parent.
  if (serverSet(kind).findByPath(server, parent) && !deletedOnServer(server)) {
    out = server;
    return true;
  }
  return false;
}

// ---- server records ----

int ImpShareDataComp::decide(ShareKind kind, bool folders, const FileInfo& s, const FileInfo* l) {
  // A user file with no local record goes straight to compFileInfo(s, SHARE_KIND_USER), with no
  // debug dump. Every other case goes through its kind's wrapper.
  const bool group = kind == SHARE_KIND_GROUP;
  if (folders) {
    if (l) return group ? compGroupFolderInfo(s, *l) : compUserFolderInfo(s, *l);
    return group ? compGroupFolderInfo(s) : compUserFolderInfo(s);
  }
  if (l) return group ? compGroupFileInfo(s, *l) : compUserFileInfo(s, *l);
  return group ? compGroupFileInfo(s) : compFileInfo(s, SHARE_KIND_USER);
}

int ImpShareDataComp::serverLoop(ShareKind kind, bool folders) {
  std::list<FileInfo> records;
  // Folders are sorted shallowest first, so a parent is decided before its children.
  if (folders) {
    std::list<FileInfo> unordered;
    serverSet(kind).getFolders(unordered);
    FileSyncUtil::sortShallowestFirst(unordered, records);
  } else {
    serverSet(kind).getFiles(records);  // ascending id
  }
  FileInfoSet& local = localSet(kind);
  int result = 0;
  for (const FileInfo& s : records) {
    if (syncStopFlag) break;
    // A path that may not be synced is only logged. Its local record stays in the set, and the
    // local-only pass handles it.
    if (FileSyncUtil::isSyncPath(s.file_path, s.type, false) != 0) {
      LOG_ERROR(fileSyncLog(), s.file_path << " 不是合法的路径,不能同步");
      continue;
    }
    // Removing the local record keeps the local-only pass away from anything at or below a link
    // too.
    if (local_links::skip(s.file_path)) {
      local.removeById(s.file_id);  // at or below a link: left alone
      continue;
    }
    std::list<FileInfo> matches;
    local.findById(s.file_id, matches);
    if (matches.size() > 1) continue;  // several local records: left for the local-only step
    const int rc = decide(kind, folders, s, matches.empty() ? nullptr : &matches.front());
    // A failed decision leaves the local record in the set for the local-only pass. Only the first
    // failing code is returned, and the loop goes on.
    if (rc != 0) {
      if (result == 0) result = rc;
    } else {
      local.removeById(s.file_id);
    }
  }
  return result;
}

// ---- local-only passes ----

int ImpShareDataComp::localGroupFolderComp() { return localPass(SHARE_KIND_GROUP, true); }
int ImpShareDataComp::localUserFolderComp() { return localPass(SHARE_KIND_USER, true); }
int ImpShareDataComp::localGroupFileComp() { return localPass(SHARE_KIND_GROUP, false); }
int ImpShareDataComp::localUserFileComp() { return localPass(SHARE_KIND_USER, false); }

int ImpShareDataComp::localPass(ShareKind kind, bool folders) {
  std::list<FileInfo> records;
  if (folders) {
    localSet(kind).getFolders(records);
  } else {
    localSet(kind).getFiles(records);
  }
  // The sync root is converted to UTF-8 and normalised the same way as record paths, so
  // getRelativePath can strip it.
  const std::string root = FileSyncUtil::normalisePath(EncodeUtil::wideToUtf8(engineSyncRoot));
  int result = 0;
  // keep records the first non-zero code and ignores the later ones.
  auto keep = [&result](int rc) {
    if (result == 0) result = rc;
  };
  for (const FileInfo& r : records) {
    if (syncStopFlag) break;
    if (local_links::skip(r.file_path)) continue;
    const std::string path = FileSyncUtil::normalisePath(r.file_path);
    const std::string relative = FileFolderUtil::getRelativePath(path, root);
    if (countSlashes(relative) >= 2) {
      // For relative path "A/B/c.txt" the second '/' is at index 3. rootRelative is then "A/B",
      // selection is "/A/B", and shareRoot is the root joined with "A/B".
      const size_t second = relative.find('/', relative.find('/') + 1);
      const std::string rootRelative = relative.substr(0, second);
      const std::string selection = "/" + FileFolderUtil::trimPath(rootRelative, "\r\n/", false, true);
      const std::string shareRoot = FileSyncUtil::normalisePath(root + "/" + rootRelative);
      // The key is lowered so it matches the entries added below, whatever the letter case of the
      // record's path.
      const std::string rootKey = StringUtil::toLower(shareRoot);
      if (droppedShareRoots_.count(rootKey) != 0) continue;  // its rows are already dropped
      if (!FileSyncUtil::hasSyncOption(selection)) {
        // No selection row for the share root.
        if (r.file_id < 0) {
          if (folders) queueLocalDbDeleteUnder(r.file_path);
          keep(queueLocalDbDeleteRecord(r));
        } else if (folders) {
          if (FileFolderUtil::pathExists(EncodeUtil::utf8ToWide(shareRoot))) {
            // Only a group folder with a positive id is also passed to deleteSharedDirToLocal
            // before the whole share root is queued for local deletion.
            if (kind == SHARE_KIND_GROUP && r.file_id > 0) FileSyncUtil::deleteSharedDirToLocal(r);
            SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
            a.file_path = shareRoot;
            a.type = ACTION_TYPE_WHOLE_FOLDER;
            queueAndLog("ImpShareDataComp::localFolderComp:", nullptr, &r, a, "删除本地共享根目录失败,添加记录出错:",
                        nullptr);
          } else {
            // The share root is already gone from disk, so only the rows below it are dropped.
            queueLocalDbDeleteUnder(shareRoot);
          }
        } else {
          // A file below an unselected share root queues the local deletion of the whole share
          // root, with parent id 0.
          SyncAction a = make(ACTION_DELETE, SIDE_LOCAL, 0);
          a.file_path = shareRoot;
          a.type = ACTION_TYPE_WHOLE_FOLDER;
          a.parent_id = 0;
          keep(queueAndLog("ImpShareDataComp::localFileComp:", nullptr, &r, a, "删除本地共享根目录失败,添加记录出错:",
                           nullptr));
        }
        continue;
      }
      if (!FileFolderUtil::pathExists(EncodeUtil::utf8ToWide(shareRoot))) {
        // The share root is selected but missing on disk (a folder removed
        // by hand, an absent disk). Nothing of another user's share is
        // deleted on the server for that: its rows go, and the next pass
        // fetches the share again.
        if (!folders) {
          // A file drops only its own row. A folder the server knows drops every row under the
          // share root instead.
          keep(queueLocalDbDeleteRecord(r));
        } else if (r.file_id < 0) {
          queueLocalDbDeleteUnder(r.file_path);
          keep(queueLocalDbDeleteRecord(r));
        } else {
          LOG_ERROR(fileSyncLog(), shareRoot << " 共享根目录不存在,只删除记录");
          queueLocalDbDeleteUnder(shareRoot);
          // Later records under this root, in this pass and in the files pass, are skipped by the
          // check above.
          droppedShareRoots_.insert(rootKey);
        }
        continue;
      }
    }
    // Negative means the path could not be judged and 0 means it is selected. Any other value
    // means the path is not selected and is treated as illegal below.
    const int selected = FileSyncUtil::isSyncPath(r.file_path, r.type, true);
    if (selected < 0) {
      LOG_ERROR(fileSyncLog(), r.file_path << " 无法判断是否合法路径,不能同步");
      continue;
    }
    if (selected == 0) {
      keep(folders ? compLocalFolder(r, kind) : compLocalFile(r, kind));
      continue;
    }
    LOG_ERROR(fileSyncLog(), r.file_path << " 不是合法的路径,不能同步");
    if (!folders) {
      // The file's row is dropped, and its code does not count toward the result.
      queueLocalDbDeleteRecord(r);
      continue;
    }
    if (r.file_id > 0) {
      FileInfo server;
      // A folder whose server record is missing or deleted goes only to deleteSharedDirToLocal. A
      // live one, or one with no positive id, drops its rows below instead.
      if (!serverSet(kind).findOneById(r.file_id, server) || deletedOnServer(server)) {
        FileSyncUtil::deleteSharedDirToLocal(r);
        continue;
      }
    }
    queueLocalDbDeleteUnder(r.file_path);
    queueLocalDbDeleteRecord(r);
  }
  return result;
}
