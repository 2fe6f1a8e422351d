// ImpIgnore: folder, name and size rules, and the rights of shared items.
#include "watch/imp_ignore.h"

#include <json/json.h>

#include <memory>
#include <mutex>
#include <vector>

#include "include/i_local_store.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "shared/string_util.h"
#include "watch/watch_log.h"

namespace {

// The rules of orva.ini, one set per loaded library: read once, then only
// read. A reload (resetRulesForTest, then the next object) replaces the whole
// set, so a test that runs meanwhile keeps the set it started with.
struct IgnoreRules {
  std::string root;      // [monitor] root, normalised
  std::string dirs;      // [ignore] dir
  std::string prefixes;  // [ignore] prefix
  std::string suffixes;  // [ignore] suffix
  int64_t sizeLimit = DEFAULT_IGNORE_SIZE_LIMIT;
};

std::mutex g_rulesLock;
std::shared_ptr<const IgnoreRules> g_rules;  // null until loaded

std::shared_ptr<const IgnoreRules> currentRules() {
  std::lock_guard<std::mutex> hold(g_rulesLock);
  if (g_rules) return g_rules;
  return std::make_shared<const IgnoreRules>();
}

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

bool inIgnoredFolder(const IgnoreRules& rules, const std::string& path) {
  if (rules.root.empty()) return false;  // folder rules are relative to a root
  for (std::string piece : pieces(rules.dirs)) {
    if (!piece.empty() && piece[0] == '/') piece.erase(0, 1);
    const std::string folder = (rules.root == "/" ? rules.root : rules.root + "/") + piece;
    // A plain text prefix, letter case counting.
    if (path.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

bool nameRuleMatches(const IgnoreRules& rules, const std::string& path, bool& bySuffix) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const std::string& s : pieces(rules.suffixes)) {
    if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      bySuffix = true;
      return true;
    }
  }
  for (const std::string& p : pieces(rules.prefixes)) {
    if (name.compare(0, p.size(), p) == 0) {
      bySuffix = false;
      return true;
    }
  }
  return false;
}

bool overSizeLimit(const IgnoreRules& rules, const std::string& path) {
  const std::wstring w = wide(path);
  return FileFolderUtil::isFile(w) && FileFolderUtil::getFileSize(w) > rules.sizeLimit;
}

// True when `word` is one of the "|"-separated words of `rights`.
bool hasRight(const std::string& rights, const std::string& word) {
  for (const std::string& w : StringUtil::split(rights, "|")) {
    if (StringUtil::trim(w, " ") == word) return true;
  }
  return false;
}

}  // namespace

ImpIgnore::ImpIgnore(const std::string& path) : path_(path) {
  bool loaded = false;
  {
    std::lock_guard<std::mutex> hold(g_rulesLock);
    loaded = g_rules != nullptr;
  }
  if (!loaded) loadIgnoreRules(FileFolderUtil::getModuleDir() + L"/orva.ini");
}

void ImpIgnore::setPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(pathLock_);
  path_ = path;
}

std::string ImpIgnore::path() const {
  std::lock_guard<std::mutex> hold(pathLock_);
  return path_;
}

void ImpIgnore::resetRulesForTest() {
  std::lock_guard<std::mutex> hold(g_rulesLock);
  g_rules.reset();
}

void ImpIgnore::loadIgnoreRules(const std::wstring& file) {
  // One reader at a time: two first objects on two threads read the file once.
  static std::mutex loading;
  std::lock_guard<std::mutex> one(loading);
  {
    std::lock_guard<std::mutex> hold(g_rulesLock);
    if (g_rules) return;
  }
  auto rules = std::make_shared<IgnoreRules>();
  IniHandler ini;
  if (!ini.loadFile(file)) {
    // The file is optional: without it only the size limit applies, and that
    // set stands as a read one does, so the file is looked for (and noted)
    // once. Its absence is an ordinary start; a file that is there but cannot
    // be read is an error.
    LogStream line;
    line << "loadFile filemonitor.ini error";
    if (FileFolderUtil::pathExists(file)) {
      fileMonitorLog().error(line, __LINE__, __FILE__);
    } else {
      fileMonitorLog().info(line, __LINE__, __FILE__);
    }
    std::lock_guard<std::mutex> hold(g_rulesLock);
    g_rules = std::move(rules);
    return;
  }
  std::string value;
  if (!ini.getValue("monitor", "root", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [monitor] root error");
  }
  rules->root = FileFolderUtil::trimPath(value, " \t\r\n/");
  if (!ini.getValue("ignore", "dir", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] error");
    ini.setValue("ignore", "dir", "");
    value.clear();
  }
  rules->dirs = value;
  // A missing prefix or suffix list is written back but takes effect only
  // when the rules are read again (at the next start).
  if (!ini.getValue("ignore", "prefix", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] prefix error");
    ini.setValue("ignore", "prefix", kDefaultPrefixes);
    value.clear();
  }
  rules->prefixes = value;
  if (!ini.getValue("ignore", "suffix", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] suffix error");
    ini.setValue("ignore", "suffix", kDefaultSuffixes);
    value.clear();
  }
  rules->suffixes = value;
  if (!ini.getValue("ignore", "size", "", value) || value.empty()) {
    LOG_ERROR(fileMonitorLog(), "get [ignore] size error");
    ini.setValue("ignore", "size", kDefaultSize);
    value = kDefaultSize;
  }
  rules->sizeLimit = sizeFromText(value);
  ini.saveFile(file);
  std::lock_guard<std::mutex> hold(g_rulesLock);
  g_rules = std::move(rules);
}

bool ImpIgnore::isIgnore() {
  const std::string path = this->path();
  if (path.empty()) return true;
  const std::shared_ptr<const IgnoreRules> rules = currentRules();
  if (inIgnoredFolder(*rules, path)) return true;
  if (FileFolderUtil::isDirectory(wide(path))) return false;
  bool bySuffix = false;
  if (nameRuleMatches(*rules, path, bySuffix)) return true;
  return overSizeLimit(*rules, path);
}

bool ImpIgnore::isIgnore(int& reason) {
  reason = IGNORE_REASON_NONE;
  const std::string path = this->path();
  if (path.empty()) return true;
  const std::shared_ptr<const IgnoreRules> rules = currentRules();
  if (FileFolderUtil::isDirectory(wide(path))) {
    if (!inIgnoredFolder(*rules, path)) return false;
    reason = IGNORE_REASON_DIR_IN_DIR;
    return true;
  }
  bool bySuffix = false;
  if (inIgnoredFolder(*rules, path)) {
    reason = IGNORE_REASON_IN_DIR;
  } else if (nameRuleMatches(*rules, path, bySuffix)) {
    reason = IGNORE_REASON_NAME;
  } else if (overSizeLimit(*rules, path)) {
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
  const bool ok = store_->findItems("ov_cm_file", {{"FILE_PATH", path()}}, &rows, &err);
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
