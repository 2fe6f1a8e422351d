#pragma once
// Faults the user should learn of and can mend, each told once in the run of
// the client: one line in the engine log, then a "tray_msg" on the item's
// path with the code (and its cause) in "msg_errno". A fault met again by
// every later pass says nothing more, until it is forgotten (mended), so
// that a later fault of the same item is told anew.
//
// Codes: 7711 unreadable, 7712 name not UTF-8, 7714 a local name that
// differs from another only in case, 7715 the local store was damaged and
// rebuilt, 7720 a symbolic link (local items, told as a failed upload);
// 7713 a name too long, 7716 a configured cache folder refused, 7717 a
// server entry refused (items of the server, told as a failed download).
#include <cstdint>
#include <string>
#include <utility>

namespace fault_notice {

enum Side {
  kDownload,  // tray_msg 3, "文件下载失败, error code:" + code
  kUpload,    // tray_msg 6, "文件上传失败, error code:" + code
};

struct Fault {
  Fault(Side side, int code, const char* cause, std::string path, std::string size = "0")
      : side(side), code(code), cause(cause), path(std::move(path)), size(std::move(size)) {}
  Side side;
  int code;
  const char* cause;  // shown after the code in brackets; none when null
  std::string path;   // the item the notice names
  std::string size;
};

// True the first time `key` is given in the run of the client (and again
// once it was forgotten): the test behind every notice told once.
bool firstTime(const std::string& key);
// The key of a file at or above the size limit, told with notice `msgId`
// (37 or 38) once for each size it has.
std::string tooLargeKey(int msgId, const std::string& path, int64_t size);
// The error text of a fault: the code and, when it has one, its cause.
std::string errorText(const Fault& fault);
// Tells `fault` unless `key` was told before; true when told now. `logLine`
// is written to the engine log first, with the error text after it.
bool tellOnce(const std::string& key, const Fault& fault, const std::string& logLine);
// A server entry the engine refuses (code 7717, told as a failed download):
// `key` names the entry, `shown` is the path the notice names.
bool refuseServerEntry(const std::string& key, const char* cause, const std::string& shown, int64_t size,
                       const std::string& logLine);
// Forgets that `key` was told.
void forget(const std::string& key);

}  // namespace fault_notice
