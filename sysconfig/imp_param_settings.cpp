// The named settings: sync and temporary folders, automatic sync, scan
// intervals and size thresholds, the server address, language, last user,
// automatic login, stored credentials, last sync time, free keys and the
// database path of the last user.
#include <arpa/inet.h>

#include "imp_param_manager.h"
#include "param_text.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"

namespace {

// Section names shared by several settings; the free-key methods take any section instead.
const char* const kSys = "SYS_PARAMS";
const char* const kSync = "SYNC_PARAMS";
const char* const kScan = "SCAN_PARAMS";
const char* const kLogin = "LOGIN_PARAMS";

// A non-empty address is refused when it converts to the all-zero address;
// host names pass.
bool addressAccepted(const std::string& ip) { return ip.empty() || ::inet_addr(ip.c_str()) != 0; }

// Digits only; the upper bound of 65535 is checked separately, in setServerIpPort.
bool portAccepted(const std::string& port) { return paramtext::allDigits(port); }

// Paths are stored in UTF-8; a text that is not UTF-8 is taken as the system
// code page. Empty when the text cannot be converted.
std::string pathToUtf8(const std::string& dir) {
  // Empty input and valid UTF-8 pass unchanged; otherwise the code-page conversion runs, and an
  // empty result tells the caller the text could not be converted.
  if (dir.empty() || EncodeUtil::isUtf8(dir)) return dir;
  return EncodeUtil::ansiToUtf8(dir);
}

// A size threshold as read: 1..102400, else 2048.
int readSize(const std::string& text) {
  int32_t v = 0;
  // Examples: "4096" gives 4096; "0", "200000" or "abc" give 2048.
  if (!paramtext::parseInt32(text, v) || v <= 0 || v > 102400) return 2048;
  return v;
}

}  // namespace

bool ImpParamManager::setAndSave(LockedIni& ini, const std::string& section, const std::string& key,
                                 const std::string& value, const char* storeFailure, const char* saveFailure) {
  // The document's lock is held across the write and the save, so other code that locks this
  // document cannot come between them; saveGlobal and saveServer take the same lock again.
  std::lock_guard<LockedIni> f(ini);
  if (!ini.setValue(section, key, value)) {
    // The error code is appended straight after the given text.
    LOG_ERROR(systemLog(), storeFailure << ini.getLastError());
    return false;
  }
  // The file is chosen by address: globalIni_ saves the global file, and any other document saves
  // the server file.
  if (!(&ini == &globalIni_ ? saveGlobal() : saveServer())) {
    LOG_ERROR(systemLog(), saveFailure << ini.getLastError());
    return false;
  }
  return true;
}

// ---- sync folder and temporary folder ----

bool ImpParamManager::setSyncDir(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Needs a logged-in user, since the folder lives in the per-user file; an empty dir is stored as
  // given and clears the folder.
  if (!hasUser()) return false;
  const std::string utf8 = pathToUtf8(dir);
  if (utf8.empty() && !dir.empty()) return false;  // never replace the folder with an empty text
  if (!userIni_.setValue(kSync, "sync_dir", utf8)) return false;
  // The value stays set in memory even when the save is refused.
  return saveUser();
}

bool ImpParamManager::getSyncDir(std::string& out) {
  out = getSyncDir();
  return true;
}

std::string ImpParamManager::getSyncDir() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!hasUser()) return std::string();
  // Empty both before a login and when nothing is stored.
  return readUser(kSync, "sync_dir", std::string());
}

void ImpParamManager::setTempDir(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::string utf8 = pathToUtf8(dir);
  // An unconvertible text is dropped without a log line; unlike the sync folder this needs no
  // user, as it lives in the per-server file.
  if (utf8.empty() && !dir.empty()) return;
  std::lock_guard<LockedIni> f(serverIni_);
  // The save's result is not reported, since the method returns nothing.
  if (serverIni_.setValue("orva_params", "temp_dir", utf8)) saveServer();
}

int ImpParamManager::getTempDir(std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The fallback is computed on every call, also when the stored folder ends up being used.
  const std::wstring fallback = paramtext::trimPath(EncodeUtil::utf8ToWide(platform::defaultCacheDir()));
  out = readServer("orva_params", "temp_dir", std::string());
  if (!out.empty()) {
    // The cache holds the downloads on their way: a folder that is a
    // symbolic link, that another user owns or that others may write to is
    // never used for it.
    const std::string problem = platform::privateFolderProblem(out);
    if (problem.empty()) return 0;
    // Remembers the last refused folder, so the same one is logged only once while a different
    // refused folder is logged again.
    static std::string reported;
    if (reported != out) {
      reported = out;
      LOG_ERROR(systemLog(), "缓存目录不安全,不使用: " << problem << ";改用默认缓存目录 " << fallback);
    }
  }
  // Per user: $XDG_CACHE_HOME/orvanta/orva.cache, never a shared folder.
  out = EncodeUtil::wideToUtf8(fallback);
  // 1 tells the caller the default cache folder was used; 0 that the stored folder passed the
  // checks.
  return 1;
}

// ---- automatic sync and scan intervals ----

bool ImpParamManager::setAutoSync(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // No user check here: before a login userIniPath_ is empty, so saveUser refuses and false is
  // returned.
  if (!userIni_.setValue(kSync, "AUTO_SYNC", on ? "1" : "0")) {
    LOG_ERROR(systemLog(), "设置自动同步标志出错");
    return false;
  }
  if (!saveUser()) {
    LOG_ERROR(systemLog(), "设置自动同步标志时，保存文件出错");
    return false;
  }
  return true;
}

bool ImpParamManager::getAutoSync() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A missing or empty value reads as "1", so automatic sync is on by default; spaces, CR and LF
  // are trimmed, so " 1\r" is on while "0" or "yes" are off.
  return StringUtil::trim(readUser(kSync, "AUTO_SYNC", "1"), " \r\n") == "1";
}

// Both overloads do nothing and always return false.
bool ImpParamManager::reserved16() { return false; }

bool ImpParamManager::reserved16(int) { return false; }

int ImpParamManager::getScanInterval(int kind) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  int def = 0;
  const char* key = nullptr;
  // Kind 0 reads P_SCAN_INTERVAL with default 5000, kind 1 reads S_SCAN_INTERVAL with default
  // 30000; any other kind gives -1.
  if (kind == 0) {
    def = 5000;
    key = "P_SCAN_INTERVAL";
  } else if (kind == 1) {
    def = 30000;
    key = "S_SCAN_INTERVAL";
  } else {
    return -1;
  }
  int32_t v = 0;
  // A value that does not parse or lies outside 1..3600000 gives the default: "7200000" for kind 0
  // gives 5000.
  if (!paramtext::parseInt32(readUser(kScan, key, std::to_string(def)), v) || v <= 0 || v > 3600000) return def;
  return v;
}

// ---- size thresholds ----

bool ImpParamManager::setMaxScanFileSize(int size) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Out-of-range sizes are refused without a log line, unlike in setCompBigSize.
  if (size < 1 || size > 102400) return false;
  std::lock_guard<LockedIni> f(serverIni_);
  if (!serverIni_.setValue(kSys, "MAX_SCAN_FILE_SIZE", StringUtil::int64ToString(size))) {
    LOG_ERROR(systemLog(), "设置最大扫描文件大小出错，错误码:" << serverIni_.getLastError());
    return false;
  }
  if (!saveServer()) {
    LOG_ERROR(systemLog(), "设置最大扫描文件大小时，保存文件" << serverIniPath_ << "出错，错误码:"
                                                              << serverIni_.getLastError());
    return false;
  }
  return true;
}

int ImpParamManager::getMaxScanFileSize() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // readSize applies the same 1..102400 range as the setter, with 2048 as the fallback.
  return readSize(readServer(kSys, "MAX_SCAN_FILE_SIZE", "2048"));
}

bool ImpParamManager::setCompBigSize(int size) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (size < 1 || size > 102400) {
    LOG_ERROR(systemLog(), "设置比对时区分大小文件的分界值出错，设置的值不合法。");
    return false;
  }
  // setAndSave picks saveServer because serverIni_ is not globalIni_.
  return setAndSave(serverIni_, kSys, "BIG_COMP_FILE_SIZE", StringUtil::int64ToString(size),
                    "设置比对时区分大小文件的分界值出错，错误码:", "调用setCompBigSize时，保存文件出错，错误码:");
}

int ImpParamManager::getCompBigSize() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return readSize(readServer(kSys, "BIG_COMP_FILE_SIZE", "2048"));
}

// ---- server address ----

bool ImpParamManager::setServerIpPort(const std::string& ip, const std::string& port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Reloads the global file from disk first, so the file saved below starts from its current
  // contents; this happens even when the input is then refused.
  globalStep();
  // An empty address passes the check; serverStep then clears the server path.
  if (!addressAccepted(ip)) {
    LOG_ERROR(systemLog(), "Error:ip设置的值不合法。");
    return false;
  }
  if (!portAccepted(port)) {
    LOG_ERROR(systemLog(), "Error:服务端端口设置的值不合法。");
    return false;
  }
  // After the digit check the port must be at most 65535: "70000" is refused, while an empty port
  // is stored as empty and later read as "80".
  if (!port.empty() && StringUtil::toInt64(port) > 65535) {
    LOG_ERROR(systemLog(), "Error:服务端端口设置的值超出端口值范围。");
    return false;
  }
  {
    std::lock_guard<LockedIni> f(globalIni_);
    if (!globalIni_.setValue(kSys, "SERVER_IP", ip)) {
      LOG_ERROR(systemLog(), "设置服务端IP时出错，错误码:" << globalIni_.getLastError());
      return false;
    }
    if (!globalIni_.setValue(kSys, "SERVER_PORT", port)) {
      // A failed port write is only logged; the address is still saved.
      LOG_ERROR(systemLog(), "设置服务端端口时出错，错误码:" << globalIni_.getLastError());
    }
    // The global file's folder is the edition folder, which saveGlobal also creates.
    makeSettingsFolder(FileFolderUtil::getParentDir(globalIniPath_));
    if (!saveGlobal()) {
      LOG_ERROR(systemLog(), "保存serverip, serverport到文件出错，错误码:" << globalIni_.getLastError());
      return false;
    }
  }
  // The server folder name comes from the address and port, so the server and user files are
  // located and reloaded again; their results are ignored and true is returned.
  serverStep();
  userStep();
  return true;
}

std::string ImpParamManager::getServerIp() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::string ip = readGlobal(kSys, "SERVER_IP", std::string());
  // A stored address that converts to the all-zero address reads as none.
  return addressAccepted(ip) ? ip : std::string();
}

std::string ImpParamManager::getServerPort() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::string port = readGlobal(kSys, "SERVER_PORT", "80");
  // Missing, empty or non-digit values read as "80".
  return (port.empty() || !portAccepted(port)) ? std::string("80") : port;
}

bool ImpParamManager::setServerIp(const std::string& ip) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!addressAccepted(ip)) {
    LOG_ERROR(systemLog(), "Error:ip设置的值不合法。");
    return false;
  }
  // Only the global file changes: serverIniPath_ and userIniPath_ keep naming the folders of the
  // old address until setServerIpPort or setEdition runs the steps, while getServerDirW already
  // reflects the new one.
  return setAndSave(globalIni_, kSys, "SERVER_IP", ip, "设置服务端IP时出错，错误码:",
                    "调用setServerIp时，保存文件出错，错误码:");
}

bool ImpParamManager::setServerPort(const std::string& port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!portAccepted(port)) {
    LOG_ERROR(systemLog(), "Error:服务端端口设置的值不合法。");
    return false;
  }
  return setAndSave(globalIni_, kSys, "SERVER_PORT", port, "设置服务端端口时出错，错误码:",
                    "调用setServerPort时，保存文件出错，错误码:");
}

// ---- language, last user, automatic login ----

bool ImpParamManager::setLanguage(const std::string& language) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::string value = StringUtil::toUpper(language);
  // "en" becomes "EN"; anything other than ZH or EN after upper-casing is stored as "ZH", so no
  // value is ever refused.
  if (value != "ZH" && value != "EN") value = "ZH";
  return setAndSave(serverIni_, kSys, "SYS_LANGUAGE", value, "设置语言种类时出错，错误码:",
                    "调用setLanguage时，保存文件出错，错误码:");
}

std::string ImpParamManager::getLanguage() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::string value = readServer(kSys, "SYS_LANGUAGE", "ZH");
  // The stored text is compared as it is, without upper-casing.
  return (value == "ZH" || value == "EN") ? value : std::string("ZH");
}

bool ImpParamManager::setLastUser(const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The name is stored as given; an empty one is allowed.
  return setAndSave(serverIni_, kSys, "SYS_LAST_USER", name, "设置上次登录的用户时出错，错误码:",
                    "调用setLastUser时，保存文件出错，错误码:");
}

void ImpParamManager::getLastUser(std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out = readServer(kSys, "SYS_LAST_USER", std::string());
}

bool ImpParamManager::setAutoLogin(const std::string& value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Only the exact texts "0" and "1" are accepted; others are refused without a log line.
  if (value != "0" && value != "1") return false;
  return setAndSave(serverIni_, kSys, "AUTO_LOGIN", value, "设置自动登录时出错，错误码:",
                    "调用setAutoLogin时，保存文件出错，错误码:");
}

std::string ImpParamManager::getAutoLogin() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The stored text is returned unchecked.
  return readServer(kSys, "AUTO_LOGIN", "0");
}

// ---- credentials ----

bool ImpParamManager::setUserPwdDomain(const std::string& user, const std::string& password,
                                       const std::string& domain) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (user.empty()) return false;
  std::lock_guard<LockedIni> f(serverIni_);
  // Keys are the user name plus a suffix: user "u1" gives "u1_D" for the domain and "u1_P" for the
  // encrypted password.
  const bool domainStored = serverIni_.setValue(kLogin, user + "_D", domain);
  const bool passwordStored = serverIni_.setEncryptedValue(kLogin, user + "_P", password);
  // The call is refused only when both writes fail; if one succeeds, the file is still saved.
  if (!domainStored && !passwordStored) {
    LOG_ERROR(systemLog(), "设置用户名同时保存密码、企业域名时出错，错误码:" << serverIni_.getLastError());
    return false;
  }
  if (!saveServer()) {
    LOG_ERROR(systemLog(), "调用setUserPwdDomain时，保存文件出错，错误码:" << serverIni_.getLastError());
    return false;
  }
  return true;
}

void ImpParamManager::getUserPassword(const std::string& user, std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out.clear();
  if (user.empty()) return;
  // out was cleared first, so an empty user or a missing key leaves it empty; decryption is done
  // by the document.
  serverIni_.getDecryptedValue(kLogin, user + "_P", std::string(), out);
}

bool ImpParamManager::getUserDomain(const std::string& user, std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out.clear();
  if (user.empty()) return false;
  out = readServer(kLogin, user + "_D", std::string());
  // Returns true for any non-empty user, whether or not a domain is stored.
  return true;
}

std::string ImpParamManager::queryUserDomain(const std::string& user) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (user.empty()) return std::string();
  return readServer(kLogin, user + "_D", std::string());
}

// ---- last sync time ----

void ImpParamManager::setLastSyncTime(const std::string& time) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!hasUser()) return;
  // Ignored before a login; the save's result is not reported.
  if (userIni_.setValue(kSync, "last_sync_time", time)) saveUser();
}

void ImpParamManager::getLastSyncTime(std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out = hasUser() ? readUser(kSync, "last_sync_time", std::string()) : std::string();
}

// ---- free keys ----

bool ImpParamManager::setServerValue(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::lock_guard<LockedIni> f(serverIni_);
  // Any section and key may be written, including those used by the named settings.
  if (!serverIni_.setValue(section, key, value)) return false;
  return saveServer();
}

bool ImpParamManager::getServerValue(const std::string& section, const std::string& key, const std::string& def,
                                     std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::string stored = readServer(section, key, std::string());
  out = stored.empty() ? def : stored;
  // True only when a non-empty value is stored; a stored empty text counts as missing and gives
  // def.
  return !stored.empty();
}

bool ImpParamManager::setUserValue(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Refused before a login or before userStep has found the user file.
  if (!hasUser() || userIniPath_.empty()) return false;
  if (!userIni_.setValue(section, key, value)) return false;
  return saveUser();
}

bool ImpParamManager::getUserValue(const std::string& section, const std::string& key, const std::string& def,
                                   std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // out holds def on every false return.
  out = def;
  if (!hasUser()) return false;
  const std::string stored = readUser(section, key, std::string());
  if (stored.empty()) return false;
  out = stored;
  return true;
}

// ---- database path of the last user ----

bool ImpParamManager::getLastDbPath(std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The database path is written only into the non-viewer global file, so the edition is forced to
  // "orva" and the global file reloaded from disk before reading.
  const std::string remembered = edition_;
  edition_ = "orva";
  globalStep();
  out = readGlobal("last_user", "db_path", std::string());
  // Restored only when it was not already orva; either way the global document now holds the file
  // as it is on disk.
  if (StringUtil::toLower(remembered) != "orva") {
    edition_ = remembered;
    globalStep();
  }
  return !out.empty();
}

bool ImpParamManager::getLastDbPathW(std::wstring& out) {
  std::string path;
  if (!getLastDbPath(path)) {
    out.clear();
    return false;
  }
  // The stored path is UTF-8 and is converted to a wide string; out is cleared when nothing is
  // stored.
  out = EncodeUtil::utf8ToWide(path);
  return true;
}
