#pragma once
// Helpers shared by the source files of the executors (not part of their
// interface).
#include <cstdint>
#include <string>

#include "include/file_info.h"
#include "shared/log_writer.h"
#include "synccore/file_sync_detail.h"

namespace sync_executor_detail {

std::wstring wide(const std::string& path);
// The action's path as the file system gets it: separators and line ends
// trimmed at both ends (the root of an absolute path kept).
std::wstring localPath(const std::string& path);
bool sameNoCase(const std::string& a, const std::string& b);
// MD5 of a local file, stopped by the engine's stop flag; empty when it
// cannot be computed (that never equals a hash).
std::string localMd5(const std::string& path);
// The share word of an area for the server look-ups.
const char* shareWord(int area);
// An executor's tray notice; "msg_errno" only when given.
void executorNotice(int id, const char* msg, const std::string& path, int64_t size,
                    const std::string* errorText = nullptr);
// A fresh record of the action's first side: id, path, name, type, parent id.
FileInfo recordOf(const SyncAction& action);
void debugLine(const LogStream& line);
// Records a local item as new to both sides (its own-files row goes, a create
// event takes its place), so that the next pass uploads it.
void recordAsNew(const std::string& path);
// The action is of this kind and side (exact words), and its paths are safe
// (an unsafe one is logged).
bool isOwnAction(const SyncAction& action, const std::string& kind, const std::string& side);

}  // namespace sync_executor_detail

#define EXEC_DEBUG(expr)                                                    \
  do {                                                                      \
    if (file_sync_detail::fileSyncLog().isDebugEnabled()) {                 \
      LogStream exec_line_;                                                 \
      exec_line_ << expr;                                                   \
      sync_executor_detail::debugLine(exec_line_);                          \
    }                                                                       \
  } while (0)
#define EXEC_ERROR(expr) LOG_ERROR(file_sync_detail::fileSyncLog(), expr)
