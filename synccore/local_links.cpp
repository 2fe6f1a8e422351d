// Symbolic links inside the sync folder (see local_links.h).
#include "synccore/local_links.h"

#include <mutex>
#include <set>

#include "platform/beneath.h"
#include "shared/common_method_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace local_links {

void confineTo(const std::string& syncRoot) { platform::confineBelow(syncRoot); }

std::string linkOnTheWay(const std::string& path) { return platform::symlinkOnTheWay(path); }

bool skip(const std::string& path) {
  const std::string link = linkOnTheWay(path);
  if (link.empty()) return false;
  reportOnce(link);
  return true;
}

void reportOnce(const std::string& link) {
  static std::mutex lock;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!reported.insert(link).second) return;
  }
  LOG_ERROR(fileSyncLog(), "同步目录中的符号链接不同步,不上传也不写入其中:" << link);
  const std::string code = std::to_string(kLinkNotSynced);
  FileSyncUtil::sendNotification({{"type", NOTIFY_TRAY_MSG},
                                  {"msg_id", "6"},
                                  {"msg", "文件上传失败, error code:" + code},
                                  {"msg_errno", code},
                                  {"file_path", link},
                                  {"size", "0"},
                                  {"msg_time", CommonMethodUtil::getCurrentTimeString()}});
}

}  // namespace local_links
