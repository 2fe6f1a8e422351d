// The full disk scan (see imp_disk_scan.h).
#include "synccore/imp_disk_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <json/json.h>
#include <log4cplus/logger.h>

#include "include/file_info.h"
#include "include/i_ignore.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/local_case_clash.h"
#include "synccore/local_faults.h"
#include "platform/text.h"
#include "synccore/scan_deletions.h"
#include "synccore/local_links.h"

namespace {

// The scan's own logger; nothing writes to it, its file exists from load.
log4cplus::Logger diskScanLog = getLogger("ov_synccore_diskscan");

// Module-wide state of the scan: the running flag, and the end of a scan
// paired with the wait of stop() under one mutex.
std::atomic<bool> scanRunning(false);
std::mutex stopLock;
std::condition_variable stopCondition;
bool scanEnded = true;
// Scans of the library run one after the other.
std::mutex scanLock;

const char* const kFileTable = "ov_cm_file";
constexpr int kListingFailed = 7703;

#define SCAN_DEBUG(expr) LOG_DEBUG(fileSyncLog(), expr)

using StringUtil::equalsNoCase;

// A member as text; texts exactly as stored (blanks at the ends of a path
// belong to the name).
std::string member(const Json::Value& row, const char* key) { return file_sync_detail::rowText(row, key, ""); }

// The entry itself, never what a link points to; below the sync folder no
// link on the way is passed either (platform/beneath.h).
bool isRealFolder(const std::string& path) {
  struct stat st;
  return platform::entryStat(path, st) && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return platform::entryStat(path, st) && S_ISREG(st.st_mode);
}

void addEvent(ILocalStore* store, const std::string& action, int64_t id, const std::string& path, int64_t time) {
  EventRecord event;
  event.action = action;
  event.file_id = id;
  event.file_path = path;
  event.m_time = time;
  int err = 0;
  store->addEventItem(&event, &err);
}

}  // namespace

bool ImpDiskScan::isScanStopped(void*) { return !scanRunning; }

std::string ImpDiskScan::syncFolder() {
  IParamManager* params = m_s_param_manager_i;
  if (params == nullptr) return std::string();
  std::string dir;
  params->getSyncDir(dir);
  std::string syncDir = dir;
  params->freeString(dir);
  if (EncodeUtil::isUtf8(syncDir)) syncDir = EncodeUtil::utf8ToAnsi(syncDir);
  return FileSyncUtil::normalisePath(syncDir);
}

void ImpDiskScan::collectRoots(std::vector<std::string>& roots) {
  roots.clear();
  std::string syncDir = syncFolder();
  if (syncDir.empty()) return;
  local_links::confineTo(syncDir);
  if (syncDir.back() != '/') syncDir += "/";

  roots.push_back(syncDir + EncodeUtil::wideToUtf8(FOLDER_MY_FILES));
  for (const std::wstring& top : {FOLDER_RECEIVED_SHARES, FOLDER_GROUP_FILES}) {
    std::vector<std::string> owners;
    walkFolder(syncDir + EncodeUtil::wideToUtf8(top), owners, false);
    for (const std::string& owner : owners)
      if (isRealFolder(owner)) roots.push_back(owner);
  }
}

int ImpDiskScan::walkFolder(const std::string& path, std::vector<std::string>& items, bool recursive) {
  if (!isRealFolder(path)) {
    local_links::skip(path);  // a top or share folder that is a link is told once
    return 1;
  }
  std::vector<platform::DirEntry> entries;
  if (!platform::listDirectory(path, entries)) {
    // A folder the user keeps from being read: its contents stay unknown.
    if (errno == EACCES || errno == EPERM) local_faults::tellOnce(path, local_faults::kUnreadable);
    return kListingFailed;
  }
  local_faults::forget(path);
  // Byte order, so that of names differing only in case the first is kept.
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  std::set<std::string> folded;
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (const platform::DirEntry& e : entries) {
    if (!scanRunning) break;
    const std::string child = prefix + e.name;
    if (e.isSymlink) {
      local_links::reportOnce(child);
      continue;
    }
    // A name that is not UTF-8 has no form on the server (nor in the rows).
    if (!platform::isValidUtf8(e.name)) {
      local_faults::tellOnce(child, local_faults::kBadName);
      continue;
    }
    if (!folded.insert(local_case_clash::foldCase(e.name)).second) {
      local_case_clash::reportOnce(child);
      continue;
    }
    if (!e.isDirectory && !isRegularFile(child)) continue;  // devices, pipes, sockets
    items.push_back(child);
    if (recursive && e.isDirectory) walkFolder(child, items, true);
  }
  return 0;
}

void ImpDiskScan::filterIgnored(std::vector<std::string>& items, size_t from) {
  for (size_t i = from; i < items.size() && scanRunning; ++i) {
    std::string& entry = items[i];
    if (entry.empty()) continue;
    if (ignoreRules != nullptr) {
      ignoreRules->setPath(entry);
      if (ignoreRules->isIgnore() || !ignoreRules->checkOperation(MONITOR_OPER_CREATE)) {
        entry.clear();
        continue;
      }
    }
    const std::wstring wide =
        EncodeUtil::isUtf8(entry) ? EncodeUtil::utf8ToWide(entry) : EncodeUtil::ansiToWide(entry);
    if (FileFolderUtil::isIgnoredName(wide)) entry.clear();
  }
}

void ImpDiskScan::writeEvents(const std::vector<std::string>& items) {
  ILocalStore* store = localStore;
  if (store == nullptr) return;
  for (const std::string& entry : items) {
    if (!scanRunning) break;
    if (entry.empty()) continue;
    const std::wstring wide = FileSyncUtil::normalisePath(
        EncodeUtil::isUtf8(entry) ? EncodeUtil::utf8ToWide(entry) : EncodeUtil::ansiToWide(entry));
    const std::string path = EncodeUtil::wideToUtf8(wide);
    if (FileFolderUtil::isIgnoredItem(wide)) continue;

    Json::Value* raw = nullptr;
    int err = 0;
    const bool ok = store->findItems(kFileTable, {{"file_path", path}}, &raw, &err);
    if (!ok || raw == nullptr) {
      store->freeResult(&raw);
      continue;
    }
    Json::Value rows;
    std::string text;
    const bool copied = EncodeUtil::copyJsonValue(raw, rows, text);
    store->freeResult(&raw);
    if (!copied || !rows.isArray()) continue;

    const int64_t time = FileFolderUtil::getModifyTime(wide);
    if (rows.empty()) {
      addEvent(store, ACTION_CREATE, -1, path, time);
      SCAN_DEBUG("add event table:" << ACTION_CREATE << "," << -1 << "," << path << "," << time);
      continue;
    }
    const Json::Value& row = rows[0];
    if (member(row, "file_path") != path) {
      // The store matched a name that differs only in case: another item's row.
      local_case_clash::reportOnce(path);
      continue;
    }
    if (isRegularFile(path)) {
      const bool hasTime = !row["m_time"].isNull();
      bool changed = hasTime && !equalsNoCase(FileFolderUtil::formatTime(time), member(row, "m_time"));
      if (!changed) {
        const std::string md5 = FileFolderUtil::getFileMd5(wide, isScanStopped, nullptr);
        if (!scanRunning) break;  // an abandoned digest says nothing about the file
        if (equalsNoCase(md5, member(row, "hash_old"))) continue;
        changed = true;
      }
      const std::string id = member(row, "file_id");
      addEvent(store, ACTION_MODIFY, id.empty() ? -1 : StringUtil::toInt64(id), path, time);
      SCAN_DEBUG("update file table:" << path);
    } else if (isRealFolder(path)) {
      const Json::Value& changedFlag = row["changed"];
      if (!changedFlag.isNull() && EncodeUtil::jsonToString(changedFlag) != "0") {
        addEvent(store, ACTION_MODIFY, -1, path, time);
        SCAN_DEBUG("update file table:" << "directory, create" << "," << path);
      }
    }
  }
}

int ImpDiskScan::scan() {
  std::lock_guard<std::mutex> one(scanLock);
  {
    std::lock_guard<std::mutex> hold(stopLock);
    scanEnded = false;
    scanRunning = true;
  }
  std::vector<std::string> roots;
  collectRoots(roots);
  std::vector<std::string> items;
  for (const std::string& root : roots) {
    if (!scanRunning) break;
    const size_t from = items.size();
    walkFolder(root, items, true);
    filterIgnored(items, from);
  }
  writeEvents(items);
  // The rows whose item is gone: the deletions to carry over, unless the
  // guard holds them back.
  const std::string syncDir = syncFolder();
  if (scanRunning && localStore != nullptr && !syncDir.empty()) {
    const scan_deletions::Outcome found = scan_deletions::record(localStore, syncDir, isScanStopped);
    SCAN_DEBUG("scan deletions: rows " << found.rows << ", gone " << found.gone << ", recorded " << found.recorded
                                       << (found.heldBack ? ", held back: " + found.reason : std::string()));
  }
  {
    std::lock_guard<std::mutex> hold(stopLock);
    scanRunning = false;
    scanEnded = true;
  }
  stopCondition.notify_all();
  return 0;
}

void ImpDiskScan::stop() {
  std::unique_lock<std::mutex> hold(stopLock);
  if (!scanRunning) return;
  scanRunning = false;
  stopCondition.wait(hold, [] { return scanEnded; });
}
