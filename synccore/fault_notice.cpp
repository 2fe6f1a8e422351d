// Faults told once (see fault_notice.h).
#include "synccore/fault_notice.h"

#include <mutex>
#include <set>

#include "shared/log_writer.h"
#include "synccore/engine_globals.h"
#include "synccore/transfer_lists.h"

namespace fault_notice {

namespace {

std::mutex toldLock;
// The set is built on first use, and every access to it goes through toldLock.
std::set<std::string>& told() {
  static std::set<std::string> keys;
  return keys;
}

}  // namespace

std::string tooLargeKey(int msgId, const std::string& path, int64_t size) {
  // The size is part of the key, so the same path at a new size yields a new key and is told
  // again.
  return "too large " + std::to_string(msgId) + ":" + std::to_string(size) + ":" + path;
}

std::string errorText(const Fault& fault) {
  // Code 7717 with cause "link" gives "7717 (link)"; a null cause gives "7717".
  return std::to_string(fault.code) + (fault.cause ? std::string(" (") + fault.cause + ")" : std::string());
}

bool firstTime(const std::string& key) {
  std::lock_guard<std::mutex> hold(toldLock);
  // insert reports true only when the key was absent, so of two threads racing on one key only one
  // is told true.
  return told().insert(key).second;
}

bool tellOnce(const std::string& key, const Fault& fault, const std::string& logLine) {
  // The key is recorded before logging and sending, so a later call never repeats this notice even
  // if sending fails.
  if (!firstTime(key)) return false;
  const std::string error = errorText(fault);
  LOG_ERROR(fileSyncLog(), logLine << ",错误码:" << error);
  if (fault.side == kUpload) {
    sendTransferNotice("6", "文件上传失败, error code:" + error, fault.path, fault.size, &error, nullptr);
  } else {
    sendTransferNotice("3", "文件下载失败, error code:" + error, fault.path, fault.size, &error, nullptr);
  }
  return true;
}

bool refuseServerEntry(const std::string& key, const char* cause, const std::string& shown, int64_t size,
                       const std::string& logLine) {
  // The "server entry " prefix keeps these keys apart from keys made by other callers.
  return tellOnce("server entry " + key, Fault(kDownload, 7717, cause, shown, std::to_string(size)), logLine);
}

void forget(const std::string& key) {
  std::lock_guard<std::mutex> hold(toldLock);
  // Erasing a key that was never told does nothing.
  told().erase(key);
}

}  // namespace fault_notice
