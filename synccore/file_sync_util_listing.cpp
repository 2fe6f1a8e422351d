// FileSyncUtil: server entries into records. An entry's "path" (and, in the
// share areas, its "owner_name") become a local path below one of the three
// top folders, but only after every component has been checked: a path that
// could leave its area is skipped and told once, never joined.
#include <map>
#include <utility>
#include <vector>

#include <json/json.h>

#include "include/i_param_manager.h"
#include "platform/path_limits.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/json_listing.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/fault_notice.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/transfer_lists.h"

using namespace file_sync_detail;

namespace {

std::string narrow(const std::wstring& s) { return EncodeUtil::wideToUtf8(s); }

// A member as text (numbers as decimal text, texts trimmed); `def` when
// missing, null or empty.
std::string text(const Json::Value& entry, const char* key, const char* def = "") {
  return EncodeUtil::jsonToString(entry[key], def);
}

// A name or path member exactly as sent, only line ends and outer "/"
// removed: blanks belong to names.
std::string piece(const Json::Value& entry, const char* key) {
  const Json::Value& v = entry[key];
  std::string raw = v.isString() ? v.asString() : EncodeUtil::jsonToString(v, "");
  return StringUtil::trim(raw, "\r\n/");
}

// A JSON value read as a text (hashes and times are texts).
std::string jsonText(const Json::Value& v) {
  if (v.isNull()) return std::string();
  if (v.isString()) return v.asString();
  return EncodeUtil::jsonToString(v, "");
}

bool isOneName(const std::string& name) {
  return FileFolderUtil::isCleanServerPath(name) && name.find('/') == std::string::npos;
}

// root + "/" + [owner + "/"] + path, when every piece is a plain name and the
// result lies below the root.
bool joinBelow(const std::wstring& root, const std::string& owner, const std::string& path, std::string& out) {
  if (!owner.empty() && !isOneName(owner)) return false;
  if (!FileFolderUtil::isCleanServerPath(path)) return false;
  const std::string base = narrow(root);
  out = base + "/" + (owner.empty() ? std::string() : owner + "/") + path;
  return out.compare(0, base.size() + 1, base + "/") == 0;
}

// The length of `path` up to the end of its first name longer than a local
// file system takes (platform::kMaxNameBytes); 0 when it has none.
size_t overlongPrefix(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > platform::kMaxNameBytes) return end;
    start = end + 1;
  }
  return 0;
}

// An entry with a name no local file system can hold is refused, and so is
// everything below such a name. Told and logged once for each over-long
// name, so that the same listing again says nothing more; an entry renamed
// on the server is a new one.
bool refusedForLength(const FileInfo& entry, const std::string& owner, const std::string& path) {
  const size_t inOwner = overlongPrefix(owner);
  const size_t inPath = overlongPrefix(path);
  if (inOwner == 0 && inPath == 0) return false;
  // The local path is root "/" [owner "/"] path: cut it after the long name.
  const size_t pathStart = entry.file_path.size() - path.size();
  const std::string named = entry.file_path.substr(
      0, inOwner != 0 ? pathStart - 1 - owner.size() + inOwner : pathStart + inPath);
  const fault_notice::Fault fault(fault_notice::kDownload, 7713, "名称超过255字节,不能同步", named,
                                  StringUtil::int64ToString(entry.size));
  fault_notice::tellOnce("server name:" + named, fault,
                         "服务器返回的名称过长,已跳过: id=" + std::to_string(entry.file_id) +
                             ",path=" + file_sync_detail::logExcerpt(named));
  return true;
}

// An entry whose names would not stay below its area. The one-file answers
// only log it (their callers report the failed look-up); a listing entry is
// told once, on the area's top folder, never on the path it names.
void rejected(const Json::Value& entry, const std::wstring* listedArea = nullptr) {
  const std::string owner = jsonText(entry["owner_name"]);
  const std::string path = jsonText(entry["path"]);
  const std::string line = "服务器返回的路径不合法，已跳过: owner_name=" + owner + ",path=" + path;
  if (listedArea == nullptr) {
    LOG_ERROR(fileSyncLog(), line);
    return;
  }
  fault_notice::refuseServerEntry("path:" + owner + "\n" + path, "服务端返回的路径不合法,已跳过",
                                  narrow(*listedArea), 0, line);
}

// A listing entry with a size below 0 is no item the engine can fetch.
bool refusedForSize(const FileInfo& entry) {
  if (entry.size >= 0) return false;
  fault_notice::refuseServerEntry("size:" + entry.file_path, "服务端返回的大小不合法,已跳过", entry.file_path,
                                  entry.size,
                                  "服务器返回的大小不合法,已跳过: id=" + std::to_string(entry.file_id) +
                                      ",size=" + std::to_string(entry.size) + ",path=" + entry.file_path);
  return true;
}

// A JSON number, or a text read as a decimal integer.
int64_t totalOf(const Json::Value& v) {
  if (v.isNumeric()) return v.asInt64();
  return StringUtil::toInt64(jsonText(v));
}

bool resultIsSuccess(const Json::Value& reply) {
  const Json::Value& result = reply["result"];
  return result.isNull() || StringUtil::toLower(jsonText(result)) == "success";
}

// The fields a server entry does not carry.
void clearLocalFields(FileInfo& out) {
  out.hash_new[0] = '\0';
  out.tag.clear();
  out.attribute.clear();
  out.scan = 0;
  out.changed = 0;
}

void readCommon(FileInfo& out, const Json::Value& e) {
  out.size = StringUtil::toInt64(text(e, "size", "0"));
  FileInfo::setHash(out.hash_old, jsonText(e["hash"]));
  out.mtime = e["mtime"].isNull() ? 0 : FileFolderUtil::parseTime(jsonText(e["mtime"]));
  out.status = text(e, "status");
  out.owner = text(e, "owner");
}

// "privilege": an array joined with "|" (the stop flag is tested before each
// word), a single text as it is; false when a stop was requested.
bool readPrivileges(const Json::Value& v, std::string& out) {
  out.clear();
  if (!v.isArray()) {
    out = v.isNull() ? std::string() : jsonText(v);
    return true;
  }
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
    if (syncStopFlag) return false;
    if (i > 0) out += "|";
    out += jsonText(v[i]);
  }
  return true;
}

const Json::Value* entryAt(const Json::Value& reply, int index) {
  if (!reply.isObject()) return nullptr;
  const Json::Value& files = reply["files"];
  if (files.isNull() || !files.isArray() || index < 0 || static_cast<Json::ArrayIndex>(index) >= files.size()) {
    return nullptr;
  }
  return &files[static_cast<Json::ArrayIndex>(index)];
}

// The id, parent and type of an entry into `out`; false when it is no object.
bool readIdentity(const Json::Value& entry, FileInfo& out) {
  if (!entry.isObject()) return false;
  out.file_id = StringUtil::toInt64(text(entry, "id", "-1"));
  out.parent_id = StringUtil::toInt64(text(entry, "parent", "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(text(entry, "type", "-1")));
  return true;
}

// Entry `index` of a listing with its id, parent and type read into `out`;
// null when there is no such entry.
const Json::Value* listedEntry(const Json::Value& reply, int index, FileInfo& out) {
  const Json::Value* entry = entryAt(reply, index);
  if (entry == nullptr || !readIdentity(*entry, out)) return nullptr;
  return entry;
}

bool personEntry(FileInfo& out, const Json::Value& e);
bool shareEntry(FileInfo& out, const Json::Value& e);

}  // namespace

bool FileSyncUtil::parsePersonEntry(FileInfo& out, const Json::Value& reply, int index) {
  const Json::Value* entry = listedEntry(reply, index, out);
  return entry != nullptr && personEntry(out, *entry);
}

bool FileSyncUtil::parseShareEntry(FileInfo& out, const Json::Value& reply, int index) {
  const Json::Value* entry = listedEntry(reply, index, out);
  return entry != nullptr && shareEntry(out, *entry);
}

namespace {

// An own-files entry, its id, parent and type already read.
bool personEntry(FileInfo& out, const Json::Value& e) {
  const std::string path = piece(e, "path");
  if (path.empty()) return false;
  const std::wstring area = FileSyncUtil::getMyFilesRoot();
  if (!joinBelow(area, std::string(), path, out.file_path)) {
    rejected(e, &area);
    return false;
  }
  out.name = jsonText(e["name"]);
  out.owner_name = jsonText(e["owner_name"]);
  out.shared = 0;
  readPrivileges(e["privilege"], out.authority);
  readCommon(out, e);
  if (refusedForLength(out, std::string(), path) || refusedForSize(out)) return false;
  clearLocalFields(out);
  return true;
}

// A share entry, its id, parent and type already read.
bool shareEntry(FileInfo& out, const Json::Value& e) {
  const std::string path = piece(e, "path");
  const std::string owner = piece(e, "owner_name");
  if (owner.empty() || path.empty()) return false;
  const int64_t ownerType = StringUtil::toInt64(text(e, "owner_type", "-1"));
  if (ownerType < 0) return false;
  out.shared = ownerType == 0 ? 1 : 2;
  const std::wstring area = ownerType == 0 ? FileSyncUtil::getReceivedSharesRoot() : FileSyncUtil::getGroupFilesRoot();
  if (!joinBelow(area, owner, path, out.file_path)) {
    rejected(e, &area);
    return false;
  }
  out.owner_name = owner;
  out.name = jsonText(e["name"]);
  if (!readPrivileges(e["privilege"], out.authority)) return false;
  readCommon(out, e);
  if (refusedForLength(out, owner, path) || refusedForSize(out)) return false;
  clearLocalFields(out);
  return true;
}

// The entries of a listing one at a time: from its tree, or straight from
// its text. Null past the end.
class Entries {
 public:
  explicit Entries(const Json::Value& reply) : tree_(&reply["files"]) {}
  explicit Entries(JsonListing& listing) : listing_(&listing) {}
  size_t size() const { return listing_ ? listing_->size() : (tree_->isArray() ? tree_->size() : 0); }
  const Json::Value* at(size_t i) {
    if (listing_) return listing_->entry(i, scratch_) ? &scratch_ : nullptr;
    return &(*tree_)[static_cast<Json::ArrayIndex>(i)];
  }

 private:
  const Json::Value* tree_ = nullptr;
  JsonListing* listing_ = nullptr;
  Json::Value scratch_;
};

// Of the present entries of one listing that name one path under different
// ids (two items, or a file and a folder), the first in listing order stays;
// each other one is refused and told once. An id listed twice is one item,
// and a deleted entry may share its path with the item that replaced it.
void dropSharedPaths(std::vector<FileInfo>& parsed) {
  std::map<std::string, std::pair<int64_t, uint8_t>> first;  // path -> id and type of its first entry
  std::vector<FileInfo> kept;
  kept.reserve(parsed.size());
  for (FileInfo& f : parsed) {
    if (StringUtil::toLower(f.status) != STATUS_DELETED) {
      auto seen = first.emplace(f.file_path, std::make_pair(f.file_id, f.type));
      if (!seen.second && seen.first->second.first != f.file_id) {
        const bool mixed = seen.first->second.second != f.type;
        const char* cause = mixed ? "服务端在同一路径返回了文件和目录,只同步第一项"
                                  : "服务端在同一路径返回了多个项,只同步第一项";
        fault_notice::refuseServerEntry(
            "path twice:" + f.file_path, cause, f.file_path, f.size,
            "服务器在同一路径返回了多个项,已跳过: id=" + std::to_string(f.file_id) + ",path=" + f.file_path);
        continue;
      }
    }
    kept.push_back(std::move(f));
  }
  parsed.swap(kept);
}

// The selected entries of an own-files listing by id (parsePersonListing).
void personListing(FileInfoMap& out, Entries& entries, bool full) {
  std::vector<FileInfo> parsed;
  int64_t newest = 0;
  const size_t count = entries.size();
  parsed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (syncStopFlag) return;
    const Json::Value* entry = entries.at(i);
    if (entry == nullptr) continue;
    parsed.emplace_back();
    FileInfo& info = parsed.back();
    if (!readIdentity(*entry, info) || !personEntry(info, *entry)) {
      parsed.pop_back();
      continue;
    }
    if (info.mtime > newest) newest = info.mtime;
  }
  dropSharedPaths(parsed);
  if (newest > 0 && newest > FileFolderUtil::parseTime(lastSyncTimeCopy) && m_s_param_manager_i != nullptr) {
    m_s_param_manager_i->setLastSyncTime(FileFolderUtil::formatTime(newest));
  }
  if (syncStopFlag) return;
  FileSyncUtil::sortShallowestFirstInPlace(parsed);
  if (full) {
    FileSyncUtil::refreshSyncOptions(parsed, false);
  } else {
    for (const FileInfo& f : parsed) {
      if (syncStopFlag) return;
      if (f.type == 0) FileSyncUtil::applyDefaultSyncOption(f.shared, f.owner_name, f.file_id, f.file_path, f.type);
    }
  }
  for (FileInfo& f : parsed) {
    if (syncStopFlag) return;
    const int sync = FileSyncUtil::isSyncPath(f.file_path, f.type, false);
    if (sync < 0) {
      LOG_ERROR(fileSyncLog(), "isSyncPath < 0" << ",对路径不做处理," << f.file_path);
      continue;
    }
    if (sync > 0) {
      if (StringUtil::toLower(f.status) == STATUS_DELETED) {
        ErrorInfo ignored;
        FileSyncUtil::deleteFileRow(f.file_id, f.file_path, 0, ignored);
      }
      continue;
    }
    std::list<FileInfo>& list = out[f.file_id];
    list.push_back(std::move(f));
  }
}

// The entries of a share listing split by kind (parseShareListing).
void shareListing(FileInfoMap& userShares, FileInfoMap& groupFiles, Entries& entries) {
  std::vector<FileInfo> parsed;
  const size_t count = entries.size();
  parsed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (syncStopFlag) return;
    const Json::Value* entry = entries.at(i);
    if (entry == nullptr) continue;
    parsed.emplace_back();
    FileInfo& info = parsed.back();
    if (!readIdentity(*entry, info) || !shareEntry(info, *entry)) {
      parsed.pop_back();
      continue;
    }
    ErrorInfo ignored;
    FileSyncUtil::updateShareFileInfoAuthority(info.authority, info.file_id, ignored);
  }
  dropSharedPaths(parsed);
  FileSyncUtil::sortShallowestFirstInPlace(parsed);
  FileSyncUtil::refreshSyncOptions(parsed, true);
  for (FileInfo& f : parsed) {
    if (syncStopFlag) return;
    std::list<FileInfo>& list = (f.shared == 1 ? userShares : groupFiles)[f.file_id];
    list.push_back(std::move(f));
  }
}

}  // namespace

void FileSyncUtil::parsePersonListing(FileInfoMap& out, const Json::Value& reply, bool full) {
  out.clear();
  if (!reply.isObject() || reply["files"].isNull()) return;
  Entries entries(reply);
  personListing(out, entries, full);
}

void FileSyncUtil::parsePersonListing(FileInfoMap& out, JsonListing& listing, bool full) {
  out.clear();
  if (listing.listIsNull()) return;
  Entries entries(listing);
  personListing(out, entries, full);
}

void FileSyncUtil::parseShareListing(FileInfoMap& userShares, FileInfoMap& groupFiles, const Json::Value& reply) {
  userShares.clear();
  groupFiles.clear();
  if (!reply.isObject() || reply["files"].isNull()) return;
  Entries entries(reply);
  shareListing(userShares, groupFiles, entries);
}

void FileSyncUtil::parseShareListing(FileInfoMap& userShares, FileInfoMap& groupFiles, JsonListing& listing) {
  userShares.clear();
  groupFiles.clear();
  if (listing.listIsNull()) return;
  Entries entries(listing);
  shareListing(userShares, groupFiles, entries);
}

bool FileSyncUtil::parseFileInfoReply(FileInfo& out, const Json::Value& reply) {
  out.reset();
  if (!reply.isObject() || reply["files"].isNull()) return false;
  if (!resultIsSuccess(reply)) return false;
  if (!reply["total"].isNull() && totalOf(reply["total"]) < 1) return false;
  const Json::Value& e = reply["files"];
  if (!e.isObject()) return false;
  out.file_id = StringUtil::toInt64(text(e, "id", "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(text(e, "type", "-1")));
  out.name = jsonText(e["name"]);
  const std::string path = piece(e, "path");
  if (path.empty()) return false;
  if (!joinBelow(getMyFilesRoot(), std::string(), path, out.file_path)) {
    rejected(e);
    return false;
  }
  readCommon(out, e);
  out.parent_id = StringUtil::toInt64(text(e, "parent", "-1"));
  out.shared = 0;
  out.authority.clear();
  clearLocalFields(out);
  return true;
}

int FileSyncUtil::getSvrFileInfoShared(FileInfo& out, const Json::Value& reply) {
  out.reset();
  const std::string whole = reply.toStyledString();
  if (!reply.isObject() || reply["files"].isNull()) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::getSvrFileInfoShared failed, json files is null,json:" << whole);
    return -1;
  }
  if (!resultIsSuccess(reply)) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::getSvrFileInfoShared failed, json result is error,json:" << whole);
    return -1;
  }
  if (!reply["total"].isNull() && totalOf(reply["total"]) < 1) return 1;
  const Json::Value& e = reply["files"];
  if (!e.isObject()) return -1;
  out.file_id = StringUtil::toInt64(text(e, "id", "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(text(e, "type", "-1")));
  const std::string owner = piece(e, "owner_name");
  const int64_t ownerType = StringUtil::toInt64(text(e, "owner_type", "-1"));
  if (ownerType == 0) {
    out.shared = 1;
  } else if (ownerType == 1 || ownerType == 2) {
    out.shared = 2;
  } else {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::getSvrFileInfoShared failed, json owner_type is error,json:" << whole);
    return -1;
  }
  const std::string path = piece(e, "path");
  if (owner.empty()) {
    LOG_ERROR(fileSyncLog(), "FileSyncUtil::getSvrFileInfoShared failed, json ws_owner_name is error,json:" << whole);
    return -1;
  }
  if (path.empty()) return -1;
  if (!joinBelow(out.shared == 1 ? getReceivedSharesRoot() : getGroupFilesRoot(), owner, path, out.file_path)) {
    rejected(e);
    return -1;
  }
  out.owner_name = owner;
  out.name = jsonText(e["name"]);
  readCommon(out, e);
  out.parent_id = StringUtil::toInt64(text(e, "parent", "-1"));
  out.authority = joinPrivileges(reply, "files");
  clearLocalFields(out);
  return 0;
}

bool FileSyncUtil::parseCreateFolderReply(const Json::Value& reply, int sharedType, FileInfo& out) {
  out.reset();
  if (sharedType < 0 || sharedType > 2 || !reply.isObject()) return false;
  if (reply["file"].isNull() || reply["result"].isNull()) return false;
  if (StringUtil::toLower(jsonText(reply["result"])) != "success") return false;
  const Json::Value& e = reply["file"];
  if (!e.isObject()) return false;
  out.file_id = StringUtil::toInt64(text(e, "id", "-1"));
  const std::string path = piece(e, "path");
  const std::string owner = piece(e, "owner_name");
  if (sharedType == 0) {
    const std::string root = narrow(getMyFilesRoot());
    if (path.empty()) {
      out.file_path = root;
    } else if (!joinBelow(getMyFilesRoot(), std::string(), path, out.file_path)) {
      rejected(e);
      return false;
    }
  } else {
    if (owner.empty() || path.empty()) return false;
    if (!joinBelow(sharedType == 1 ? getReceivedSharesRoot() : getGroupFilesRoot(), owner, path, out.file_path)) {
      rejected(e);
      return false;
    }
  }
  out.owner_name = owner;
  out.parent_id = StringUtil::toInt64(text(e, "parent", "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(text(e, "type", "-1")));
  out.name = jsonText(e["name"]);
  readCommon(out, e);
  out.authority = joinPrivileges(reply, "file");
  out.hash_new[0] = '\0';
  out.tag.clear();
  out.changed = 0;
  return true;
}

std::string FileSyncUtil::joinPrivileges(const Json::Value& reply, const std::string& member) {
  if (!reply.isObject()) return std::string();
  const Json::Value& item = reply[member];
  if (!item.isObject()) return std::string();
  const Json::Value& privilege = item["privilege"];
  if (!privilege.isArray() || privilege.empty()) return std::string();
  return FileFolderUtil::privilegeText(privilege);
}

std::string FileSyncUtil::getLatestMtime(const Json::Value& reply) {
  if (!reply.isObject()) return std::string();
  const Json::Value& files = reply["files"];
  if (files.isNull() || !files.isArray()) return std::string();
  std::string latest;
  for (const Json::Value& e : files) {
    if (syncStopFlag) break;
    const std::string t = e.isObject() ? jsonText(e["mtime"]) : std::string();
    if (t > latest) latest = t;
  }
  return latest;
}

void FileSyncUtil::nextSecondTimeText(const std::string& time, std::string& out) {
  out = FileFolderUtil::formatTime(FileFolderUtil::parseTime(time) + 1);
}

void FileSyncUtil::filterRepeatedListing(std::string& out, const std::string& reply, int& changed) {
  changed = 1;
  out = reply;
  if (previousUpdatesReply.empty()) return;
  Json::Value now, before;
  if (!EncodeUtil::getJsonValue(reply, now) || !EncodeUtil::getJsonValue(previousUpdatesReply, before)) return;
  if (!now.isObject() || !before.isObject()) return;
  if (!now.isMember("files") || !before.isMember("files")) return;
  const Json::Value& nowFiles = now["files"];
  const Json::Value& beforeFiles = before["files"];
  if (!nowFiles.isArray() || !beforeFiles.isArray()) return;
  for (const std::string& name : now.getMemberNames()) {
    if (StringUtil::toLower(name) == "files") continue;
    if (!before.isMember(name) || before[name] != now[name]) return;
  }
  if (nowFiles.empty() && beforeFiles.empty()) {
    changed = 0;
    return;
  }
  if (nowFiles.empty() || beforeFiles.empty()) return;
  if (!nowFiles[0].isObject() || !beforeFiles[0].isObject()) return;
  const std::vector<std::string> keys = nowFiles[0].getMemberNames();
  if (beforeFiles[0].getMemberNames().size() != keys.size()) return;
  auto signature = [&keys](const Json::Value& entry) {
    std::string s;
    for (const std::string& key : keys) {
      s += key + ":" + (entry.isObject() ? EncodeUtil::jsonToString(entry[key], "") : std::string()) + ",";
    }
    return StringUtil::toLower(s);
  };
  std::vector<std::string> seen;
  for (const Json::Value& e : beforeFiles) seen.push_back(signature(e));
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& e : nowFiles) {
    if (syncStopFlag) return;
    const std::string sig = signature(e);
    bool repeated = false;
    for (const std::string& old : seen) {
      if (old == sig) {
        repeated = true;
        break;
      }
    }
    if (!repeated) kept.append(e);
  }
  Json::Value filtered(Json::objectValue);
  for (const std::string& name : now.getMemberNames()) {
    if (name != "files") filtered[name] = now[name];
  }
  filtered["files"] = kept;
  if (kept.empty()) changed = 0;
  out = compactJson(filtered);
}

void FileSyncUtil::clearLastListing() { previousUpdatesReply.clear(); }
