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
};

// Records by id, ordered by id; several records may share one id.
typedef std::map<int64_t, std::list<FileInfo>> FileInfoMap;
