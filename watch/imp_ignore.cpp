// ImpIgnore: folder, name and size rules, and the rights of shared items.
#include "watch/imp_ignore.h"

#include <json/json.h>

#include <vector>

#include "include/i_local_store.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "shared/string_util.h"
#include "watch/watch_log.h"

namespace {

// One state per loaded library: the rules, and the path every test looks
// at. The path is one per thread: the file watcher's event thread and a full
// disk scan may ask at the same time, each about its own path.
thread_local std::string g_currentPath;
bool g_rulesLoaded = false;
std::string g_ruleRoot;      // [monitor] root, normalised
std::string g_ruleDirs;      // [ignore] dir
std::string g_rulePrefixes;  // [ignore] prefix
std::string g_ruleSuffixes;  // [ignore] suffix
int64_t g_sizeLimit = DEFAULT_IGNORE_SIZE_LIMIT;

const char* const kDefaultPrefixes = "~>!";
const char* const kDefaultSuffixes = "tmp";
const char* const kDefaultSize = "102400000000";

// The non-empty pieces of a ">"-separated list.
std::vector<std::string> pieces(const std::string& list) {
  std::vector<std::string> out;
  for (const std::string& p : StringUtil::split(list, ">")) {
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

// A whole decimal number (blanks around it allowed); the default otherwise.
int64_t sizeFromText(const std::string& text) {
  const std::string t = StringUtil::trim(text, " \t\r\n");
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
    return DEFAULT_IGNORE_SIZE_LIMIT;
  return StringUtil::toInt64(t);
}

std::wstring wide(const std::string& path) {
  return EncodeUtil::isUtf8(path) ? EncodeUtil::utf8ToWide(path) : EncodeUtil::ansiToWide(path);
}

bool inIgnoredFolder(const std::string& path) {
  if (g_ruleRoot.empty()) return false;  // folder rules are relative to a root
  for (std::string piece : pieces(g_ruleDirs)) {
    if (!piece.empty() && piece[0] == '/') piece.erase(0, 1);
    const std::string folder = (g_ruleRoot == "/" ? g_ruleRoot : g_ruleRoot + "/") + piece;
    // A plain text prefix, letter case counting.
    if (path.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

bool nameRuleMatches(const std::string& path, bool& bySuffix) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const std::string& s : pieces(g_ruleSuffixes)) {
    if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      bySuffix = true;
      return true;
    }
  }
  for (const std::string& p : pieces(g_rulePrefixes)) {
    if (name.compare(0, p.size(), p) == 0) {
      bySuffix = false;
      return true;
    }
  }
  return false;
}

bool overSizeLimit(const std::string& path) {
  const std::wstring w = wide(path);
  return FileFolderUtil::isFile(w) && FileFolderUtil::getFileSize(w) > g_sizeLimit;
}

// True when `word` is one of the "|"-separated words of `rights`.
bool hasRight(const std::string& rights, const std::string& word) {
  for (const std::string& w : StringUtil::split(rights, "|")) {
    if (StringUtil::trim(w, " ") == word) return true;
  }
  return false;
}

}  // namespace

ImpIgnore::ImpIgnore(const std::string& path) {
  g_currentPath = path;
  if (!g_rulesLoaded) loadIgnoreRules(FileFolderUtil::getModuleDir() + L"/orva.ini");
}

void ImpIgnore::setPath(const std::string& path) { g_currentPath = path; }

void ImpIgnore::resetRulesForTest() {
  g_rulesLoaded = false;
  g_ruleRoot.clear();
  g_ruleDirs.clear();
  g_rulePrefixes.clear();
  g_ruleSuffixes.clear();
  g_sizeLimit = DEFAULT_IGNORE_SIZE_LIMIT;
}

void ImpIgnore::loadIgnoreRules(const std::wstring& file) {
  IniHandler ini;
  if (!ini.loadFile(file)) {
    LOG_ERROR(fileMonitorLog(), "loadFile filemonitor.ini error");
    return;
  }
  std::string value;
  if (!ini.getValue("monitor", "root", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [monitor] root error");
  }
  g_ruleRoot = FileFolderUtil::trimPath(value, " \t\r\n/");
  if (!ini.getValue("ignore", "dir", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] error");
    ini.setValue("ignore", "dir", "");
    value.clear();
  }
  g_ruleDirs = value;
  // A missing prefix or suffix list is written back but takes effect only
  // when the rules are read again (at the next start).
  if (!ini.getValue("ignore", "prefix", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] prefix error");
    ini.setValue("ignore", "prefix", kDefaultPrefixes);
    value.clear();
  }
  g_rulePrefixes = value;
  if (!ini.getValue("ignore", "suffix", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] suffix error");
    ini.setValue("ignore", "suffix", kDefaultSuffixes);
    value.clear();
  }
  g_ruleSuffixes = value;
  if (!ini.getValue("ignore", "size", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] size error");
    ini.setValue("ignore", "size", kDefaultSize);
    value = kDefaultSize;
  }
  g_sizeLimit = sizeFromText(value);
  g_rulesLoaded = true;
  ini.saveFile(file);
}

bool ImpIgnore::isIgnore() {
  const std::string& path = g_currentPath;
  if (path.empty()) return true;
  if (inIgnoredFolder(path)) return true;
  if (FileFolderUtil::isDirectory(wide(path))) return false;
  bool bySuffix = false;
  if (nameRuleMatches(path, bySuffix)) return true;
  return overSizeLimit(path);
}

bool ImpIgnore::isIgnore(int& reason) {
  reason = IGNORE_REASON_NONE;
  const std::string& path = g_currentPath;
  if (path.empty()) return true;
  if (FileFolderUtil::isDirectory(wide(path))) {
    if (!inIgnoredFolder(path)) return false;
    reason = IGNORE_REASON_DIR_IN_DIR;
    return true;
  }
  bool bySuffix = false;
  if (inIgnoredFolder(path)) {
    reason = IGNORE_REASON_IN_DIR;
  } else if (nameRuleMatches(path, bySuffix)) {
    reason = IGNORE_REASON_NAME;
  } else if (overSizeLimit(path)) {
    reason = IGNORE_REASON_SIZE;
  } else {
    return false;
  }
  return true;
}

bool ImpIgnore::checkOperation(int oper) {
  if (!store_) return false;
  Json::Value* rows = nullptr;
  int err = 0;
  const bool ok = store_->findItems("ov_cm_file", {{"FILE_PATH", g_currentPath}}, &rows, &err);
  Json::Value row;
  if (ok && rows && rows->isArray() && rows->size() > 0) row = (*rows)[0];
  store_->freeResult(&rows);
  if (!row.isObject()) return true;  // no row (or a failed look-up): allowed
  const std::string shared = EncodeUtil::jsonToString(row["shared"]);
  if (shared != "1" && shared != "2") return true;
  const std::string rights = EncodeUtil::jsonToString(row["authority"]);
  switch (oper) {
    case MONITOR_OPER_CREATE:
      return hasRight(rights, "create") || hasRight(rights, "rename") || hasRight(rights, "delete");
    case MONITOR_OPER_RENAME:
      return hasRight(rights, "rename") || hasRight(rights, "delete");
    case MONITOR_OPER_DELETE:
      return hasRight(rights, "delete");
    case MONITOR_OPER_MODIFY:
      // An edit is always recorded: where the user may upload, the shares
      // pass uploads it; elsewhere it stays local, is told once and is never
      // taken for the server's version (which would then replace it).
      return true;
    default:
      return false;
  }
}
