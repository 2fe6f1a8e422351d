// FileSyncUtil: the server's path of a local path, and whether a path takes
// part in synchronisation by the user's selective-sync choices.
#include <list>

#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

using namespace file_sync_detail;

namespace {

// The stream expression is evaluated only when debug logging is on, so costly arguments cost
// nothing otherwise.
#define FSU_DEBUG(expr)                                                   \
  do {                                                                    \
    if (fileSyncLog().isDebugEnabled()) {                                 \
      LogStream orva_log_stream_;                                         \
      orva_log_stream_ << expr;                                           \
      fileSyncLog().debug(orva_log_stream_, __LINE__, __FILE__);          \
    }                                                                     \
  } while (0)

std::wstring wide(const std::string& s) { return EncodeUtil::utf8ToWide(s); }
std::string narrow(const std::wstring& s) { return EncodeUtil::wideToUtf8(s); }

// The part of `path` below `root` when it lies below it (letter case
// ignored), else false.
bool below(const std::wstring& path, const std::wstring& root, std::wstring& rest) {
  // Example: root "/a", path "/A/b/" gives prefix "/a/"; the lower-cased heads match and rest
  // becomes "b" once the trailing slash is trimmed.
  const std::wstring prefix = root + L"/";
  // The path must be strictly longer than root plus "/", so "/a/" under root "/a" is not below it.
  if (path.size() <= prefix.size()) return false;
  if (StringUtil::toLower(path.substr(0, prefix.size())) != StringUtil::toLower(prefix)) return false;
  // Surrounding CR, LF and slashes are trimmed; a rest that trims to nothing counts as not below.
  rest = StringUtil::trim(path.substr(prefix.size()), L"\r\n/");
  return !rest.empty();
}

int slashes(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '/';
  return n;
}

}  // namespace

// Fills root with the matching base folder and relative with the part of path under it; both are
// cleared first, so they are empty on every false return.
bool FileSyncUtil::getSvrFilePath(std::string& root, const std::string& path, std::string& relative) {
  root.clear();
  relative.clear();
  const int area = getSharedType(path);
  // Only areas 0, 1 and 2 are handled; any other value from getSharedType means no server path.
  if (area < 0 || area > 2) return false;
  const int depth = getPathDepth(path);
  const std::wstring clean = normalisePath(wide(path));
  std::wstring rest;
  if (area == 0) {
    // Area 0 needs depth 2 or more and must lie below getMyFilesRoot().
    if (depth < 2 || !below(clean, getMyFilesRoot(), rest)) return false;
    root = narrow(getMyFilesRoot());
    relative = narrow(rest);
    return true;
  }
  // Areas 1 and 2 need at least depth 3 before any share root is tried.
  if (depth < 3) return false;
  std::list<std::string> roots, deepestFirst;
  if (!getShareRootOptionPaths(roots)) return false;
  // Deepest first, so a nested share root wins over its parent: with roots "x" and "x/y", a file
  // in syncRoot/x/y/f gets root syncRoot/x/y and relative "f".
  sortPathsDeepestFirst(roots, deepestFirst);
  const std::wstring syncRoot = normalisePath(engineSyncRoot);
  for (const std::string& shareRoot : deepestFirst) {
    const std::wstring text = StringUtil::trim(wide(shareRoot), L"\r\n/");
    // A root that trims to nothing is skipped, since it would make the sync root itself the
    // candidate.
    if (text.empty()) continue;
    const std::wstring candidate = syncRoot + L"/" + text;
    if (!below(clean, candidate, rest)) continue;
    root = narrow(candidate);
    relative = narrow(rest);
    return true;
  }
  return false;
}

// Keeps only the relative part; out is left empty when no server path exists.
void FileSyncUtil::getServerPath(std::string& out, const std::string& path) {
  std::string root;
  getSvrFilePath(root, path, out);
}

// Returns 0 when the path is synchronised, 1 when it is not, and -1 only when the single lookup of
// the non-walk branch fails.
int FileSyncUtil::isSyncPath(const std::string& path, int type, bool walk) {
  // Type 2 is handled exactly as type 0; type 1 tests the parent folder instead of the path
  // itself.
  if (type == 2) type = 0;
  const int area = getSharedType(path);
  if (area < 0 || area > 2) {
    LOG_ERROR(fileSyncLog(), "isSyncPath 返回1, 共享类型不正确: " << area);
    return 1;
  }
  const std::string relative = relativeToRoot(path);
  if (relative.empty()) return 1;
  std::string option = "/" + relative;
  if (type == 1) {
    // Example: relative "a/b/c" gives option "/a/b"; relative "c" gives "/c", whose last slash is
    // at 0, so option becomes empty and 1 is returned.
    option = option.substr(0, option.rfind('/'));
    if (option.empty()) {
      LOG_ERROR(fileSyncLog(), "同步目录为空,返回1: " << path);
      return 1;
    }
  }
  const int depth = getPathDepth(path);
  const bool own = area == 0;

  if (!walk) {
    // Only the option of the path itself is consulted; values 1 and 2 both mean synchronised.
    const int value = getSyncOptionByPath(option);
    if (value < 0) {
      LOG_ERROR(fileSyncLog(), "取同步目录出错,返回-1: " << option);
      return -1;
    }
    if (value != 1 && value != 2) {
      LOG_ERROR(fileSyncLog(), "目录没有设置为同步目录,返回1:" << path);
      return 1;
    }
    // Area 0 needs depth 2 and the shared areas depth 3, the same limits getSvrFilePath applies.
    if ((own && depth >= 2) || (!own && depth >= 3)) {
      FSU_DEBUG("同步目录,返回0: " << path);
      return 0;
    }
    LOG_ERROR(fileSyncLog(), "目录深度不够,返回1: " << depth << ", 类型:" << area << ",路径:" << path);
    return 1;
  }

  const std::vector<std::string> parts = StringUtil::split(option.substr(1), "/");
  // Counts the components of option: "/a/b" becomes "a/b/", which has 2 slashes, so 2 levels.
  const int levels = slashes(option.substr(1) + "/");
  if ((own && levels < 1) || (!own && levels < 2)) {
    LOG_ERROR(fileSyncLog(), "目录深度不够,返回1:" << levels << ",shared=" << area << ",路径" << path);
    return 1;
  }
  int deepest = 0;
  int last = -1;
  std::string level;
  // Walks the prefixes "/a", then "/a/b", and so on; a stop request ends the walk early.
  for (int i = 0; i < levels && i < static_cast<int>(parts.size()) && !syncStopFlag; ++i) {
    level += "/" + parts[i];
    last = getSyncOptionByPath(level);
    // A failed lookup ends the walk but keeps what deeper levels already found; only an explicit 0
    // rejects the path outright.
    if (last < 0) {
      FSU_DEBUG("目录无法判断是否同步目录:" << level);
      break;
    }
    if (last == 0) {
      FSU_DEBUG("目录没有设置为同步目录:" << level);
      LOG_ERROR(fileSyncLog(), "目录没有设置为同步目录,返回1:" << path);
      return 1;
    }
    // deepest holds the slash count of the deepest prefix set to 1 or 2; for "/a/b" that is 2.
    if (last == 1 || last == 2) deepest = slashes(level);
  }
  // No prefix was set to 1 or 2, so nothing marks the path for synchronisation.
  if (deepest == 0) {
    LOG_ERROR(fileSyncLog(), "无法判断目录是否同步目录,返回1:" << path << "," << last);
    return 1;
  }
  if (own && depth >= 2) {
    FSU_DEBUG("同步目录,返回0: " << path);
    return 0;
  }
  if (area == 1) {
    // At depth 2 in area 1, the option must sit at the second level itself; deeper paths pass on
    // the walk alone.
    if (depth == 2 && deepest == 2) {
      FSU_DEBUG("同步目录,目录深度为2,USER_SHARED,返回0: " << path);
      return 0;
    }
    if (depth >= 3) {
      FSU_DEBUG("同步目录,返回0: " << path);
      return 0;
    }
  }
  if (area == 2) {
    // Area 2 mirrors area 1 one level deeper: at depth 3 the option must sit at the third level.
    if (depth == 3 && deepest == 3) {
      FSU_DEBUG("同步目录,目录深度为3,GROUP_SHARED,返回0: " << path);
      return 0;
    }
    if (depth >= 4) {
      FSU_DEBUG("同步目录,返回0: " << path);
      return 0;
    }
  }
  // Area 0 paths shallower than depth 2 also end here.
  LOG_ERROR(fileSyncLog(), "目录深度不够,返回1:" << path << ",类型:" << area << ",深度:" << depth);
  return 1;
}
