#include "synccore/scan_deletions.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <set>
#include <vector>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/machine.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_rows.h"
#include "synccore/file_sync_util.h"

namespace scan_deletions {

namespace {

const char* const kEventTable = "ov_cm_event";
// Where the per-user settings keep the file system of the sync folder that
// the last whole scan saw.
const char* const kSection = "SYNC_FOLDER";
const char* const kPathKey = "PATH";
const char* const kFileSystemKey = "FILE_SYSTEM";

bool isRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Nothing is at the path, or one of its folders is no folder any more.
bool isGone(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Empty when the sync folder and its three top folders are there as folders
// on the file system the last whole scan saw; else what is wrong. A whole
// folder's file system is remembered for the next scan.
std::string checkFolders(const std::string& root) {
  // The sync folder itself may be kept behind a link (the engine takes it
  // as it is); the top folders below it must be folders of their own.
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the sync folder is missing or not a folder: " + root;
  for (const std::wstring& top : {FOLDER_MY_FILES, FOLDER_RECEIVED_SHARES, FOLDER_GROUP_FILES}) {
    const std::string folder = root + "/" + EncodeUtil::wideToUtf8(top);
    if (!isRealFolder(folder)) return "a top folder is missing or not a folder: " + folder;
  }
  IParamManager* params = m_s_param_manager_i;
  const std::string now = platform::fileSystemId(root);
  if (params == nullptr || now.empty()) return std::string();
  std::string path, before;
  params->getUserValue(kSection, kPathKey, "", path);
  params->getUserValue(kSection, kFileSystemKey, "", before);
  if (path != root) params->setUserValue(kSection, kPathKey, root);
  if (before != now) params->setUserValue(kSection, kFileSystemKey, now);
  if (path == root && !before.empty() && before != now) {
    return "the sync folder is on another file system than before (" + before + ", now " + now + "): " + root;
  }
  return std::string();
}

// The row's item lies below a top folder (below a sharing user's or group's
// folder in the share areas), where the scan looks.
bool isScanned(const std::string& path, const std::string& root) {
  if (path.size() <= root.size() + 1 || path.compare(0, root.size() + 1, root + "/") != 0) return false;
  const int area = FileSyncUtil::getSharedType(path);
  if (area < 0 || area > 2) return false;
  return FileSyncUtil::getPathDepth(path) >= (area == 0 ? 2 : 3);
}

// What the guard held back in this run of the engine: the rows found gone
// while it held, not deleted on the server by a later scan of the same run
// while they are still gone (they come back from the server), and the sync
// folders whose user was told.
struct HeldBack {
  std::set<std::string> paths;
  std::set<std::string> toldRoots;
};
HeldBack& heldBack() {
  static HeldBack held;
  return held;
}

bool hasPendingEvent(ILocalStore* store, const std::string& path) {
  Json::Value* raw = nullptr;
  int err = 0;
  const bool found = store->findItems(kEventTable, {{"FILE_PATH", path}}, &raw, &err);
  Json::Value rows;
  std::string text;
  const bool copied = raw != nullptr && EncodeUtil::copyJsonValue(raw, rows, text);
  store->freeResult(&raw);
  if (!found || !copied || !rows.isArray()) return false;
  for (const Json::Value& r : rows)
    if (file_sync_detail::rowText(r, "file_path", "") == path) return true;
  return false;
}

void sendHeldBackNotice(const std::string& root) {
  FileSyncUtil::sendNotification({{"type", NOTIFY_TRAY_MSG},
                                  {"msg_id", std::to_string(kFilesNotFoundNotice)},
                                  {"msg", "未找到同步目录中的文件,没有删除服务端的文件"},
                                  {"file_path", root},
                                  {"size", "0"},
                                  {"msg_time", CommonMethodUtil::getCurrentTimeString()}});
}

// What a scan needs of a file row.
struct ScannedRow {
  int64_t file_id;
  uint8_t type;
  std::string file_path;  // normalised
};

// The file rows below the top folders. Runs while the store is held: it
// looks at nothing but the row.
class ScannedRows : public FileRowVisitor {
 public:
  ScannedRows(const std::string& root, bool (*stopTest)(void*)) : root_(root), stopTest_(stopTest) {}

  bool visitRow(const FileRowView& view) override {
    if (stopTest_(nullptr)) {
      stopped = true;
      return false;
    }
    FileInfo::fromFileRow(record_, view);
    std::string path = FileSyncUtil::normalisePath(record_.file_path);
    if (isScanned(path, root_)) rows.push_back({record_.file_id, record_.type, std::move(path)});
    return true;
  }

  std::vector<ScannedRow> rows;
  bool stopped = false;

 private:
  const std::string& root_;
  bool (*stopTest_)(void*);
  FileInfo record_;
};

}  // namespace

Outcome record(ILocalStore* store, const std::string& syncDir, bool (*stopped)(void*)) {
  Outcome out;
  const std::string root = FileSyncUtil::normalisePath(syncDir);
  if (store == nullptr || root.empty()) return out;
  out.reason = checkFolders(root);

  // The rows are read one at a time through the store's row reader; only
  // those below the top folders are kept, and only as long as the pass runs.
  ScannedRows scanned(root, stopped);
  int err = 0;
  if (file_rows::read(*store, file_rows::Slot::AllFileRows, scanned, err) != file_rows::Outcome::Read) {
    LOG_ERROR(file_sync_detail::fileSyncLog(), "scan: the file rows cannot be read, error code:" << err);
    return out;
  }
  if (scanned.stopped) return out;
  out.rows = scanned.rows.size();
  std::vector<ScannedRow> gone;
  for (ScannedRow& row : scanned.rows) {
    if (stopped(nullptr)) return out;
    // An item outside the selection is not the user's deletion.
    if (isGone(row.file_path) && FileSyncUtil::isSyncPath(row.file_path, row.type, true) == 0) {
      gone.push_back(std::move(row));
    }
  }
  out.gone = gone.size();
  if (out.reason.empty() && out.gone > kMassDeletionRows && out.gone * 2 > out.rows) {
    out.reason = std::to_string(out.gone) + " of " + std::to_string(out.rows) + " items are gone";
  }
  HeldBack& held = heldBack();
  for (auto it = held.paths.begin(); it != held.paths.end();) it = isGone(*it) ? std::next(it) : held.paths.erase(it);
  if (!out.reason.empty()) {
    if (out.gone > 0) {
      out.heldBack = true;
      for (const ScannedRow& row : gone) held.paths.insert(row.file_path);
      LOG_ERROR(file_sync_detail::fileSyncLog(), "scan: " << out.gone
                                                          << " local deletions held back, nothing is "
                                                             "deleted on the server; "
                                                          << out.reason);
      if (held.toldRoots.insert(root).second) sendHeldBackNotice(root);
    }
    return out;
  }
  held.toldRoots.erase(root);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const ScannedRow& row : gone) {
    if (stopped(nullptr)) break;
    if (held.paths.count(row.file_path) || hasPendingEvent(store, row.file_path)) continue;
    EventRecord event;
    event.file_id = row.file_id >= 1 ? row.file_id : -1;
    event.action = ACTION_DELETE;
    event.file_path = row.file_path;
    event.m_time = now;
    if (store->addEventItem(&event, &err)) ++out.recorded;
    LOG_DEBUG(file_sync_detail::fileSyncLog(),
              "add event table:" << ACTION_DELETE << "," << event.file_id << "," << row.file_path << "," << now);
  }
  return out;
}

}  // namespace scan_deletions
