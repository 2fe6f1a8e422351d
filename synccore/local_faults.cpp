// Local faults told once (see local_faults.h).
#include "synccore/local_faults.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/text.h"
#include "shared/log_writer.h"
#include "synccore/engine_globals.h"
#include "synccore/transfer_lists.h"

namespace local_faults {

namespace {

std::mutex toldLock;
std::set<std::string>& told() {
  static std::set<std::string> paths;
  return paths;
}

const char* causeOf(Fault fault) {
  return fault == kUnreadable ? "没有读取权限,不能同步" : "名称不是有效的UTF-8编码,不能同步";
}

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t sequenceAt(const std::string& text, size_t i) {
  for (size_t n = 1; n <= 4 && i + n <= text.size(); ++n) {
    if (platform::isValidUtf8(text.substr(i, n))) return n;
  }
  return 0;
}

}  // namespace

bool tellOnce(const std::string& path, Fault fault) {
  {
    std::lock_guard<std::mutex> hold(toldLock);
    if (!told().insert(path).second) return false;
  }
  const std::string shown = displayPath(path);
  const std::string error = std::to_string(static_cast<int>(fault)) + " (" + causeOf(fault) + ")";
  LOG_ERROR(fileSyncLog(), "本地项不能同步,已跳过:" << shown << ",错误码:" << error);
  sendTransferNotice("6", "文件上传失败, error code:" + error, shown, "0", &error, nullptr);
  return true;
}

void forget(const std::string& path) {
  std::lock_guard<std::mutex> hold(toldLock);
  told().erase(path);
}

bool isUnreadableFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && platform::isUnreadable(path);
}

std::string displayPath(const std::string& path) {
  if (platform::isValidUtf8(path)) return path;
  std::string out;
  for (size_t i = 0; i < path.size();) {
    const size_t n = sequenceAt(path, i);
    if (n > 0) {
      out.append(path, i, n);
      i += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", static_cast<unsigned char>(path[i]));
      out += hex;
      ++i;
    }
  }
  return out;
}

}  // namespace local_faults
