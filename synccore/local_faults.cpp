// Local faults told once (see local_faults.h).
#include "synccore/local_faults.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"
#include "synccore/fault_notice.h"

namespace local_faults {

namespace {

// The cause shown after the code; none for a link.
const char* causeOf(Fault fault) {
  switch (fault) {
    case kUnreadable:
      return "没有读取权限,不能同步";
    case kBadName:
      return "名称不是有效的UTF-8编码,不能同步";
    default:
      return nullptr;
  }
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
  const std::string shown = displayPath(path);
  return fault_notice::tellOnce(path, fault_notice::Fault(fault_notice::kUpload, fault, causeOf(fault), shown),
                                "本地项不能同步,已跳过:" + shown);
}

void forget(const std::string& path) { fault_notice::forget(path); }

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
