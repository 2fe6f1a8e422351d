#pragma once
// The shared record of one file or folder, as a server listing gives it or as
// a row of the local file table describes it. A plain value: every holder owns
// its copy, and records are copied freely between threads and libraries.
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>

namespace Json {
class Value;
}
struct FileRowView;

// The privilege words a fresh record carries, joined with "|".
static const char* const FILE_INFO_DEFAULT_AUTHORITY =
    "download|upload|preview|delete|create|rename|share|downlink|uplink";

struct FileInfo {
  int64_t file_id;       // server id; -1 while the server does not know the item
  int64_t parent_id;     // server id of the parent folder; 0 at the top of a root area
  uint8_t shared;        // area of file_path: 0 own, 1 user share, 2 group share; 255 unset
  std::string owner;     // owner id text as the server gives it
  uint8_t type;          // 0 folder, 1 file; 255 unset
  std::string file_path; // full local path (UTF-8)
  std::string name;      // item name from a server listing
  std::string attribute; // stored in the file table, never interpreted
  int64_t size;          // bytes
  char hash_old[33];     // lower-case hex MD5 known to both sides, NUL-terminated
  char hash_new[33];     // MD5 of a local change not yet synchronised; empty when none
  std::string tag;       // pending local change: "create", "modify", "delete", "rename" or empty
  int64_t mtime;         // modification time, seconds since 1970
  std::string authority; // privilege words separated by "|"
  uint8_t scan;          // scan flag
  uint8_t changed;       // 1 while a local change is pending
  std::string status;    // server status text; "2" = deleted on the server
  std::string owner_name;  // owner's display name from a share listing

  FileInfo() { reset(); }
  FileInfo(const FileInfo&) = default;
  FileInfo& operator=(const FileInfo&) = default;
  // A record moved from keeps its numbers and hashes and loses its texts.
  FileInfo(FileInfo&&) = default;
  FileInfo& operator=(FileInfo&&) = default;

  // Every field back to its default.
  void reset() {
    file_id = -1;
    parent_id = -1;
    shared = 255;
    owner.clear();
    type = 255;
    file_path.clear();
    name.clear();
    attribute.clear();
    size = 0;
    std::memset(hash_old, 0, sizeof(hash_old));
    std::memset(hash_new, 0, sizeof(hash_new));
    tag.clear();
    mtime = 0;
    authority = FILE_INFO_DEFAULT_AUTHORITY;
    scan = 0;
    changed = 0;
    status.clear();
    owner_name.clear();
  }

  // Copies up to 32 characters of an MD5 text into one of the hash fields
  // (the rest stays zero).
  static void setHash(char (&field)[33], const std::string& md5) {
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, md5.data(), md5.size() < 32 ? md5.size() : 32);
  }

  // Fills `out` from element `index` of a file-table result. Defined by the
  // sync engine library, which owns the table and the area rules.
  static bool fromFileRow(FileInfo& out, const Json::Value& rows, int index);
  // The same from a row of the store's row reader (include/i_local_store.h).
  static void fromFileRow(FileInfo& out, const FileRowView& row);
};

// One queued synchronisation step (a row of ov_cm_sync_small or ov_cm_sync_big).
struct SyncAction {
  int64_t file_id;            // current server id of the item
  std::string file_path;      // current local path (UTF-8)
  uint8_t type;               // 0 folder, 1 file (2 = folder, from the share comparison); 255 unset
  int64_t parent_id;          // server id of its parent
  std::string hash;           // MD5 of the item's current content
  int64_t new_file_id;        // server id of the target state
  std::string new_file_path;  // target path; for "rename" the path after it
  uint8_t new_type;           // type of the target state
  int64_t new_parent_id;      // parent id of the target state
  std::string new_hash;       // MD5 of the target state
  std::string action;         // "create", "modify", "delete" or "rename"
  uint8_t confilict;          // 1 = conflict to resolve, 0 = none; 255 unset
  std::string position;       // "local", "server" or "localDB"
  int64_t size;               // bytes; decides the queue

  SyncAction()
      : file_id(0),
        type(255),
        parent_id(-1),
        new_file_id(0),
        new_type(255),
        new_parent_id(-1),
        confilict(255),
        size(0) {}
  SyncAction(const SyncAction&) = default;
  SyncAction& operator=(const SyncAction&) = default;
  SyncAction(SyncAction&&) = default;
  SyncAction& operator=(SyncAction&&) = default;
  ~SyncAction() = default;
};

// One recorded local change (a row of ov_cm_event).
struct EventRecord {
  int64_t file_id = 0;    // -1 when the item has no server id
  std::string action;     // "create", "modify", "delete" or "rename"
  std::string file_path;  // local path (UTF-8); for a rename the new path
  std::string status;     // left empty by the file watcher
  int64_t m_time = 0;     // seconds since 1970
};

// One folder's selective-sync choice (a row of ov_cm_option_sync).
struct SyncOptionRecord {
  int64_t file_id = 0;    // server id; 0 for a share root
  std::string file_path;  // "/" + the path relative to the sync root, "/" separators
  int32_t option = 0;     // 0 not selected, 1 selected, 2 partly selected
};

// Records by id, ordered by id; several records may share one id.
typedef std::map<int64_t, std::list<FileInfo>> FileInfoMap;
