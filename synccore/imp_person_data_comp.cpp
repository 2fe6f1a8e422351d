// ImpPersonDataComp: the own-files listing, the local records, the two loops
// over the server's records and the decisions on local records no server
// record matched.
#include "synccore/listing_notice.h"
#include "synccore/imp_person_data_comp.h"
#include "synccore/imp_file_folder_sync.h"

#include <json/json.h>

#include <map>
#include <mutex>
#include <set>

#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "include/i_param_manager.h"
#include "platform/clock.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/json_listing.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/fault_notice.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_rows.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_person_data_comp_detail.h"
#include "synccore/local_links.h"

using file_sync_detail::fileSyncLog;
using namespace person_comp_detail;

namespace {

constexpr int kStopped = 7704;
constexpr int kNoFiles = 7803;
const char* const kFileTable = "ov_cm_file";

void trace(const std::string& text) {
  if (!traceEnabled) return;
  outputDebugText(true, text + StringUtil::int64ToString(static_cast<int64_t>(platform::tickCountMs())));
}

// Of the own-files records that differ only in the ASCII case of their path,
// the first in byte order stays; the others are left out of the pass, each
// told once in the run of the client.
void dropCaseClashes(FileInfoMap& records) {
  std::map<std::string, std::string> firstOf;  // lower-case path -> first path in byte order
  for (const auto& id : records) {
    for (const FileInfo& r : id.second) {
      const std::string key = StringUtil::toLower(r.file_path);
      auto it = firstOf.find(key);
      if (it == firstOf.end() || r.file_path < it->second) firstOf[key] = r.file_path;
    }
  }
  for (auto id = records.begin(); id != records.end();) {
    for (auto r = id->second.begin(); r != id->second.end();) {
      const std::string& first = firstOf[StringUtil::toLower(r->file_path)];
      if (r->file_path == first) {
        ++r;
        continue;
      }
      fault_notice::refuseServerEntry("case:" + r->file_path, "服务端有仅大小写不同的同名项,只同步第一项",
                                      r->file_path, r->size, r->file_path + " 与 " + first + " 仅大小写不同,不同步");
      r = id->second.erase(r);
    }
    id = id->second.empty() ? records.erase(id) : std::next(id);
  }
}

// The action's fields joined by ",", as the local-only steps log them.
std::string actionText(const SyncAction& a) {
  LogStream s;
  s << a.action << "," << a.position << "," << a.file_id << "," << a.file_path << "," << static_cast<int>(a.type) << ","
    << a.parent_id << "," << a.hash << "," << a.new_file_id << "," << a.new_file_path << ","
    << static_cast<int>(a.new_type) << "," << a.new_parent_id << "," << a.new_hash << ","
    << static_cast<int>(a.confilict) << "," << a.size;
  return s.str();
}

}  // namespace

ImpPersonDataComp::ImpPersonDataComp() : fullListing(false) {}

ImpPersonDataComp::~ImpPersonDataComp() = default;

bool ImpPersonDataComp::init(int) {
  clear();
  return true;
}

void ImpPersonDataComp::clear() {
  serverRecords.clear();
  localRecords.clear();
}

// ---- listing ----

int ImpPersonDataComp::syncRequest() {
  serverRecords.clear();
  lastError = ErrorInfo();
  if (m_s_net_control_i == nullptr) {
    lastError.code = kStopped;
    lastError.msg = "网络控制模块没有加载，m_s_net_control_i==NULL";
    LOG_ERROR(fileSyncLog(), lastError.msg);
    return kStopped;
  }
  const int64_t userId = m_s_param_manager_i != nullptr ? m_s_param_manager_i->getUserId() : 0;
  trace("开始申请数据:");

  std::string reply;
  int rc = 0;
  if (fullListing) {
    LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::syncRequest() getFilesMeta start");
    rc = m_s_net_control_i->getFilesMeta(userId, 0, -1, -1, &reply);
    if (rc != 0) {
      LOG_ERROR(fileSyncLog(), "ImpPersonDataComp::syncRequest() getFilesMeta return code:" << rc);
    } else {
      LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::syncRequest() getFilesMeta end");
    }
  } else {
    std::string lutime;
    if (m_s_param_manager_i != nullptr) {
      std::string stored;
      m_s_param_manager_i->getLastSyncTime(stored);
      if (!stored.empty()) {
        lutime = stored;
        lastSyncTimeCopy = stored;
      }
    }
    LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::syncRequest() getFilesUpdates start");
    rc = m_s_net_control_i->getFilesUpdates(userId, lutime, &reply);
    if (rc != 0) {
      LOG_ERROR(fileSyncLog(), "ImpPersonDataComp::syncRequest() getFilesUpdates userid:"
                                   << userId << ",time:" << lutime << ",return code:" << rc);
    } else {
      LOG_DEBUG(fileSyncLog(),
                "ImpPersonDataComp::syncRequest() getFilesUpdates end userid:" << userId << ",time:" << lutime);
    }
  }
  // The reply's text is taken over, not copied (it can be tens of MB).
  std::string text;
  text.swap(reply);
  m_s_net_control_i->freeString(&reply);
  if (rc != 0) {
    listing_notice::failed(listing_notice::kOwnFiles, rc, listing_notice::messageOfReply(text));
    return rc;
  }

  trace("结束申请数据:");
  LOG_DEBUG(fileSyncLog(), "persion sync json:" << text);

  int changed = -1;
  if (fullListing) {
    FileSyncUtil::clearLastListing();
    repeatedUpdatesCount = 0;
  } else {
    std::string filtered;
    FileSyncUtil::filterRepeatedListing(filtered, text, changed);
    previousUpdatesReply = text;
    text = filtered;
    trace("去掉最后一次的数据:");
  }
  if (syncStopFlag) return 0;
  if (traceEnabled) trace(text.size() < 4096 ? "得到json数据,json:" + text + "," : std::string("得到json数据"));

  // The listing is read entry by entry into records: it is never held as
  // one JSON tree beside its text.
  JsonListing listing(text);
  int errorNumber = 0;
  std::string errorMessage;
  if (!listing.check(errorNumber, errorMessage)) {
    lastError.code = errorNumber;
    lastError.msg = errorMessage;
    LOG_ERROR(fileSyncLog(), "Error code: " << errorNumber << " Error msg: " << errorMessage
                                            << "resp json string: " << file_sync_detail::logExcerpt(text));
    listing_notice::failed(listing_notice::kOwnFiles, errorNumber, errorMessage);
    return errorNumber;
  }
  if (!listing.hasList()) {
    listing_notice::failed(listing_notice::kOwnFiles, kNoFiles, "no files in json string");
    return kNoFiles;
  }
  listed = true;
  listing_notice::succeeded(listing_notice::kOwnFiles);
  if (listing.size() == 0) {
    if (changed == 0) {
      checkRepeatedUpdates();
    } else {
      repeatedUpdatesCount = 0;
    }
    return 0;
  }

  trace("开始解析数据:");
  FileInfoMap records;
  FileSyncUtil::parsePersonListing(records, listing, fullListing);
  if (syncStopFlag) return 0;
  serverRecords.load(std::move(records));
  trace("结束解析数据:");
  serverRecords.addDeletedTo(DeletedPathIndex::instance());
  trace("完成:");
  return 0;
}

void ImpPersonDataComp::checkRepeatedUpdates() {
  const std::string text = StringUtil::trim(previousUpdatesReply, " \r\n");
  if (text.empty()) return;
  Json::Value json;
  int errorNumber = 0;
  std::string errorMessage;
  if (!EncodeUtil::checkJsonResult(text, json, errorNumber, errorMessage)) return;
  if (!json.isObject() || !json["files"].isArray() || json["files"].empty()) return;
  const std::string newest = FileSyncUtil::getLatestMtime(json);
  if (!StringUtil::equalsNoCase(newest, repeatedUpdatesMtime)) {
    repeatedUpdatesCount = 0;
    repeatedUpdatesMtime = newest;
  } else {
    ++repeatedUpdatesCount;
  }
  if (repeatedUpdatesCount < 3) return;
  LOG_DEBUG(fileSyncLog(), "最后修改时间:" << lastSyncTimeCopy << ",已经重复同步" << repeatedUpdatesCount
                                           << "次了,不再处理服务端的数据,persion sync json:" << text);
  outputDebugText(traceEnabled, std::string("----最后更新时间加1\r\n"));
  if (m_s_param_manager_i == nullptr) return;
  std::string stored;
  m_s_param_manager_i->getLastSyncTime(stored);
  if (stored.empty()) return;
  std::string next;
  FileSyncUtil::nextSecondTimeText(stored, next);
  m_s_param_manager_i->setLastSyncTime(next);
}

// ---- local records ----

namespace {

// The own-files records of the file rows, each built in place in its id's
// list. Rows outside 我的文件 are passed over before anything is built; the
// top folder's own rows are set aside to be dropped once the store is free
// again (the visitor runs while the store is held).
class PersonRowLoader : public FileRowVisitor {
 public:
  explicit PersonRowLoader(bool keepAll) : keepAll_(keepAll) {}

  bool visitRow(const FileRowView& row) override {
    if (syncStopFlag) {
      stopped = true;
      return false;
    }
    path_.assign(row[FileRowView::FILE_PATH].value);
    if (FileSyncUtil::getSharedType(path_) != NO_SHARED) return true;
    if (FileSyncUtil::getPathDepth(path_) < 2) {
      dropped.emplace_back();
      FileInfo::fromFileRow(dropped.back(), row);
      return true;
    }
    const FileRowView::Text& changed = row[FileRowView::CHANGED];
    const uint8_t changedValue =
        changed.null ? 0 : static_cast<uint8_t>(StringUtil::toInt64(std::string(changed.value)));
    if (!keepAll_ && changedValue != 1) return true;
    const FileRowView::Text& id = row[FileRowView::FILE_ID];
    std::list<FileInfo>& list = records[StringUtil::toInt64(id.null ? std::string("-1") : std::string(id.value))];
    list.emplace_back();
    FileInfo::fromFileRow(list.back(), row);
    return true;
  }

  FileInfoMap records;
  std::list<FileInfo> dropped;
  bool stopped = false;

 private:
  const bool keepAll_;
  std::string path_;
};

}  // namespace

int ImpPersonDataComp::loadLocalData() {
  localRecords.clear();
  lastError = ErrorInfo();
  if (m_s_db_manager_i == nullptr) {
    lastError.code = kStopped;
    lastError.msg = "数据库模块没有加载，m_s_db_manager_i==NULL";
    LOG_ERROR(fileSyncLog(), lastError.msg);
    return kStopped;
  }
  const bool keepAll = !serverRecords.empty();
  const bool everything = fullListing || keepAll;
  PersonRowLoader loader(keepAll);
  int storeError = 0;
  const file_rows::Outcome outcome = file_rows::read(
      *m_s_db_manager_i, everything ? file_rows::Slot::PersonItems : file_rows::Slot::PersonChangedItems, loader,
      storeError);
  if (outcome == file_rows::Outcome::Failed) {
    lastError.code = storeError;
    lastError.msg = std::string("取表") + kFileTable + "中的数据出错";
    LOG_ERROR(fileSyncLog(), lastError.msg << storeError);
    return storeError;
  }
  if (outcome == file_rows::Outcome::NoResult) {
    lastError.code = kStopped;
    lastError.msg = "返回的json对象为空";
    LOG_ERROR(fileSyncLog(), "取表" << kFileTable << "返回json对象为空");
    return kStopped;
  }
  for (const FileInfo& record : loader.dropped) drop(record);
  if (loader.stopped || syncStopFlag) return kStopped;
  dropCaseClashes(loader.records);
  localRecords.load(std::move(loader.records));
  return 0;
}

void ImpPersonDataComp::applyTagJson(const std::string& jsonText) { ::applyTagJson(jsonText); }

// ---- the loops over the server's records ----

int ImpPersonDataComp::folderComp() {
  std::list<FileInfo> folders;
  serverRecords.getFolders(folders);
  if (folders.empty()) return 0;
  if (syncStopFlag) return kStopped;
  std::list<FileInfo> sorted;
  FileSyncUtil::sortShallowestFirst(folders, sorted);
  if (sorted.size() == folders.size()) folders.swap(sorted);
  return decideEach(folders, true);
}

int ImpPersonDataComp::fileComp() {
  // The server's file records one id at a time, in id order as getFiles
  // lists them: the decisions leave serverRecords as it is, so the walk needs
  // no copy of every record.
  int result = 0;
  std::list<FileInfo> records;
  for (int64_t id : serverRecords.fileIds()) {
    serverRecords.getFilesOf(id, records);
    for (const FileInfo& s : records) {
      if (!decideRecord(s, false, result)) return kStopped;
    }
  }
  return result;
}

int ImpPersonDataComp::decideEach(const std::list<FileInfo>& records, bool folders) {
  int result = 0;
  for (const FileInfo& s : records) {
    if (!decideRecord(s, folders, result)) return kStopped;
  }
  return result;
}

bool ImpPersonDataComp::decideRecord(const FileInfo& s, bool folders, int& result) {
  if (syncStopFlag) return false;
  if (folders) LOG_DEBUG(fileSyncLog(), "ImpPersonDataComp::folderComp " << s.file_id << "," << s.file_path);
  if (FileSyncUtil::isSyncPath(s.file_path, s.type, false) != 0) {
    LOG_ERROR(fileSyncLog(), s.file_path << " 不是合法的路径,不能同步");
    return true;
  }
  if (local_links::skip(s.file_path)) {
    // At or below a link: neither side is touched, and the local record
    // of the id is left alone in this pass too.
    localRecords.removeById(s.file_id);
    return true;
  }
  std::list<FileInfo> locals;
  int r = 0;
  if (!localRecords.findById(s.file_id, locals)) {
    r = folders ? compFolderInfo(s) : compFileInfo(s);
  } else if (locals.size() == 1) {
    const FileInfo l = locals.front();
    r = folders ? compFolderInfo(l, s) : compFileInfo(l, s);
  } else {
    // Several local records claim the id: none is decided, all stay.
    if (folders) LOG_ERROR(fileSyncLog(), s.file_id << "有多个文件信息,不能进行比对");
    return true;
  }
  if (result == 0) result = r;
  if (r == 0) localRecords.removeById(s.file_id);
  return true;
}

// ---- local records no server record matched ----

namespace {

// True only when the server answers, for the id, that it holds no such item
// of this user (a failed or unclear answer counts as still there).
bool serverNoLongerHas(int64_t fileId) {
  if (m_s_net_control_i == nullptr) return false;
  std::string reply;
  const int rc = m_s_net_control_i->getOneFileMeta(fileId, &reply);
  const std::string text = reply;
  m_s_net_control_i->freeString(&reply);
  if (rc != 0) return false;
  Json::Value json;
  int errorNumber = 0;
  std::string errorMessage;
  if (!EncodeUtil::checkJsonResult(text, json, errorNumber, errorMessage) || !json.isObject()) return false;
  const Json::Value& total = json["total"];
  if (total.isNumeric()) return total.asInt64() < 1;
  if (total.isString()) return !total.asString().empty() && StringUtil::toInt64(total.asString()) < 1;
  return false;
}

}  // namespace

bool ImpPersonDataComp::selectedForSync(const FileInfo& r, const char* undecidedText) {
  const int selected = FileSyncUtil::isSyncPath(r.file_path, r.type, true);
  if (selected < 0) {
    LOG_ERROR(fileSyncLog(), r.file_path << undecidedText);
    return false;
  }
  if (selected > 0) {
    LOG_ERROR(fileSyncLog(), r.file_path << " 不是合法的路径,不能同步");
    drop(r);
    return false;
  }
  return true;
}

bool ImpPersonDataComp::queueLocalOnly(SyncAction& action, int& code, const FileInfo* ifChangedAgainst) {
  code = 0;
  bool ok;
  if (ifChangedAgainst != nullptr) {
    ok = FileSyncUtil::addDbSyncIfChanged(lastError, action, *ifChangedAgainst);
  } else {
    ok = FileSyncUtil::addDbSync(action, lastError) == 0;
  }
  // Refused after its own notice (the size limit, a file it may not read):
  // the record is decided and the pass goes on with the next one.
  if (!ok && lastError.code == 0) return true;
  if (ok) {
    LOG_DEBUG(fileSyncLog(), "addDbSync:" << actionText(action));
    return true;
  }
  LOG_ERROR(fileSyncLog(), "error addDbSync error code:" << lastError.code << "info: " << actionText(action));
  code = lastError.code;
  return false;
}

int ImpPersonDataComp::localFolderComp() {
  std::list<FileInfo> folders, sorted;
  localRecords.getFolders(folders);
  FileSyncUtil::sortShallowestFirst(folders, sorted);
  if (sorted.size() == folders.size()) folders.swap(sorted);
  for (const FileInfo& r : folders) {
    if (syncStopFlag) return kStopped;
    if (local_links::skip(r.file_path)) continue;
    if (fullListing && r.file_id >= 1) {
      FileInfo listed;
      if (!serverRecords.findByIdAndPath(r.file_path, r.file_id, listed)) {
        std::list<FileInfo> listedWithId;
        if (probe(r.file_path) == Disk::Folder && !serverRecords.findById(r.file_id, listedWithId) &&
            serverNoLongerHas(r.file_id)) {
          // Deleted on the server while no changed listing saw it (the
          // client was down): the folder leaves this side as it would have on
          // the changed listing, keeping what in it was never synchronised.
          SyncAction a;
          a.action = ACTION_DELETE;
          a.position = SIDE_LOCAL;
          a.file_id = r.file_id;
          a.file_path = r.file_path;
          a.type = 0;
          a.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
          a.hash = hashText(r.hash_old);
          a.size = r.size;
          a.confilict = 0;
          int rc = 0;
          if (!queueLocalOnly(a, rc)) return rc;
          continue;
        }
        drop(r);
        continue;
      }
    }
    if (!selectedForSync(r, ",无法判断是否合法路径,不能同步")) continue;
    SyncAction a;
    a.file_id = r.file_id;
    a.file_path = r.file_path;
    a.size = r.size;
    a.confilict = 0;
    a.type = 0;
    const Disk disk = probe(r.file_path);
    if (sameWord(r.tag, ACTION_DELETE)) {
      ErrorInfo ignored;
      FileSyncUtil::actionDeleteServerSubDir(r.file_path, ignored);
      a.action = ACTION_DELETE;
      a.position = SIDE_SERVER;
      int rc = 0;
      if (!queueLocalOnly(a, rc)) return rc;
      FileSyncUtil::tagSubtreeDeleted(r.file_path, localRecords, this);
      continue;
    }
    if (r.file_id < 1 && disk == Disk::Nothing) {
      a.action = ACTION_DELETE;
      a.position = SIDE_LOCAL_DB;
      a.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
      a.hash = hashPick(r);
      int rc = 0;
      if (!queueLocalOnly(a, rc)) return rc;
      continue;
    }
    const bool renamed = sameWord(r.tag, ACTION_RENAME);
    const bool created = sameWord(r.tag, ACTION_CREATE);
    if ((renamed || created) && r.file_id < 1) {
      a.action = ACTION_CREATE;
      a.position = SIDE_SERVER;
      a.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
      a.hash = hashText(r.hash_old);
      int rc = 0;
      if (!queueLocalOnly(a, rc)) return rc;
      continue;
    }
    if (renamed) {
      setRenameOnServer(a, r, 0);
      int rc = 0;
      if (!queueLocalOnly(a, rc)) return rc;
      continue;
    }
    if (created) {
      if (disk == Disk::Folder) continue;
      return drop(r);
    }
  }
  return 0;
}

int ImpPersonDataComp::localFileComp() {
  std::list<FileInfo> files;
  localRecords.getFiles(files);
  for (const FileInfo& r : files) {
    if (syncStopFlag) return kStopped;
    if (local_links::skip(r.file_path)) continue;
    if (!selectedForSync(r, " 无法判断是否合法路径,不能同步")) continue;
    SyncAction a;
    a.file_id = r.file_id;
    a.file_path = r.file_path;
    a.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
    a.confilict = 0;
    a.type = 1;
    a.size = r.size;
    const FileInfo* against = nullptr;
    if (sameWord(r.tag, ACTION_DELETE)) {
      a.action = ACTION_DELETE;
      a.position = SIDE_SERVER;
      a.hash = hashPick(r);
    } else {
      const Disk disk = probe(r.file_path);
      if (r.file_id < 1) {
        if (disk == Disk::Nothing) {
          a.action = ACTION_DELETE;
          a.position = SIDE_LOCAL_DB;
          a.hash = hashPick(r);
        } else if (disk == Disk::File) {
          a.action = ACTION_CREATE;
          a.position = SIDE_SERVER;
          a.hash = hashText(r.hash_old);
        } else {
          setFolderCreateOnServer(a);
        }
      } else if (disk == Disk::File) {
        const std::string md5 = localMd5(r, 1);
        const bool unchanged = sameHash(md5, hashText(r.hash_old));
        std::list<FileInfo> listedWithId;
        if (sameWord(r.tag, ACTION_RENAME)) {
          // Renamed here, edited or not: the server takes the new name with
          // the file as it is now.
          setRenameOnServer(a, r, 1);
        } else if (unchanged && fullListing && !serverRecords.findById(r.file_id, listedWithId) &&
                   serverNoLongerHas(r.file_id)) {
          // Deleted on the server while no changed listing saw it (the client
          // was down, and the next start lists the server in full, where
          // deletions do not show): the unchanged local copy goes to the Trash,
          // as it would have on the changed listing. Keeping the row would
          // leave the file on this side only, for good.
          a.action = ACTION_DELETE;
          a.position = SIDE_LOCAL;
          a.hash = hashText(r.hash_old);
        } else if (unchanged) {
          a.action = ACTION_MODIFY;
          a.position = SIDE_LOCAL_DB;
          a.type = r.type;
          a.hash = hashText(r.hash_old);
          against = &r;
        } else {
          a.action = ACTION_MODIFY;
          a.position = SIDE_SERVER;
          a.hash = hashText(r.hash_old);
        }
      } else if (disk == Disk::Folder) {
        const int rc = drop(r);
        if (rc != 0) {
          LOG_ERROR(fileSyncLog(), "error addDbSync error code:" << rc << "info: " << r.file_path);
          return rc;
        }
        setFolderCreateOnServer(a);
      } else {
        return drop(r);
      }
    }
    int rc = 0;
    if (!queueLocalOnly(a, rc, against)) return rc;
  }
  return 0;
}
