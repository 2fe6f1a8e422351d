// The parameter store: its object, folders, files and the steps that locate,
// load and complete them; the exports of the store.
#include "imp_param_manager.h"

#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <new>

#include "param_text.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"

namespace {

// Guards only the creation and handoff of g_instance; the object's own operations use its lock_.
std::mutex g_instanceLock;
ImpParamManager* g_instance = nullptr;

// What the library does when it is attached to and detached from a process:
// the module's INI registry lives exactly as long as the library.
struct LibraryLifetime {
  LibraryLifetime() { CLockIniManager::getInstance(); }
  ~LibraryLifetime() { CLockIniManager::releaseInstance(); }
};

// A function-local static, so the registry is created once, on the first ImpParamManager
// construction, and released at process exit rather than by releaseInstance; a construction after
// a release reuses it.
void attachLibrary() { static LibraryLifetime lifetime; }

// HEX(text): two upper-case digits per byte.
std::string hexOf(const std::string& text) {
  std::string out;
  // Room for two hex digits plus the terminator that snprintf writes.
  char buf[3];
  // Example: "1.2" gives the bytes 0x31 0x2E 0x32 and so "312E32"; the output is always twice the
  // input length.
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof(buf), "%02X", c);
    out += buf;
  }
  return out;
}

// Files that hold secrets are kept readable by the user alone.
void keepPrivate(const std::wstring& path) {
  // An empty path is skipped; the wide path is converted to UTF-8 for chmod.
  if (!path.empty()) ::chmod(EncodeUtil::wideToUtf8(path).c_str(), 0600);
}

}  // namespace

LogWriter& systemLog() {
  // Created on the first call and reused by every later one.
  static LogWriter writer("SystemManager");
  return writer;
}

// ---- lifecycle ----

ImpParamManager::ImpParamManager() {
  // attachLibrary runs before setEdition, which reloads the files at once: with the default
  // edition this loads the global file and, when an address is stored, the server file, while
  // userStep returns false because userId_ is still 0.
  attachLibrary();
  setEdition("orva");
}

ImpParamManager::~ImpParamManager() {
  // Only the paths are cleared here; the documents and the log writer are destroyed with the other
  // members after the guard has released lock_.
  std::lock_guard<std::recursive_mutex> g(lock_);
  userIniPath_.clear();
  serverIniPath_.clear();
  globalIniPath_.clear();
}

ImpParamManager* ImpParamManager::getInstance() {
  std::lock_guard<std::mutex> g(g_instanceLock);
  if (!g_instance) {
    // nothrow new turns a failed allocation into a null result, which is logged and returned; the
    // next call tries again.
    g_instance = new (std::nothrow) ImpParamManager();
    if (!g_instance) LOG_ERROR(systemLog(), "创建INetControl失败");
  }
  return g_instance;
}

void ImpParamManager::releaseInstance() {
  ImpParamManager* doomed = nullptr;
  {
    std::lock_guard<std::mutex> g(g_instanceLock);
    // The pointer is detached under the lock but deleted outside it, so getInstance is not blocked
    // while the destructor waits for lock_, and a later getInstance builds a fresh object.
    doomed = g_instance;
    g_instance = nullptr;
  }
  delete doomed;
}

// Exported with C linkage for callers that load the library; the result may be null, as
// getInstance's may.
extern "C" __attribute__((visibility("default"))) IParamManager* createIParamManager() {
  return ImpParamManager::getInstance();
}

extern "C" __attribute__((visibility("default"))) void releaseIParamManager() { ImpParamManager::releaseInstance(); }

// ---- strings across the boundary ----

int ImpParamManager::freeString(std::string& text) {
  // Swapping with an empty string frees the buffer, which clear() alone may keep; the result is
  // always 0.
  std::string().swap(text);
  return 0;
}

void ImpParamManager::freeWString(std::wstring& text) { std::wstring().swap(text); }

// ---- user id, edition, reset ----

bool ImpParamManager::setUserId(int64_t id) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The id is kept even when userStep fails, so a later setEdition or setServerIpPort retries with
  // it; an id of 0 or less makes userStep return false.
  userId_ = id;
  return userStep();
}

int64_t ImpParamManager::getUserId() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return userId_;
}

void ImpParamManager::reset() {
  // userId_, edition_ and the unreadable flags survive; with the paths empty every save returns
  // false until setEdition, setUserId or setServerIpPort runs the steps again.
  std::lock_guard<std::recursive_mutex> g(lock_);
  userIniPath_.clear();
  serverIniPath_.clear();
  globalIniPath_.clear();
  userIni_.reset();
  serverIni_.reset();
  globalIni_.reset();
}

bool ImpParamManager::setEdition(const std::string& edition) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Compared case-insensitively: "OVView" becomes "ovview"; any other text, the empty one
  // included, becomes "orva".
  edition_ = StringUtil::toLower(edition) == "ovview" ? "ovview" : "orva";
  // Order matters: serverStep reads the server address from the global file that globalStep just
  // loaded, and the user folder lies inside the server folder; only userStep's result is returned.
  globalStep();
  serverStep();
  return userStep();
}

bool ImpParamManager::isViewer() const { return edition_ == "ovview"; }

// ---- folders ----

std::wstring ImpParamManager::productDir() {
  return paramtext::trimPath(FileFolderUtil::getAppDataDir()) + L"/halvern/orvanta";
}

std::wstring ImpParamManager::editionDir() const { return productDir() + (isViewer() ? L"/ovview" : L"/orva"); }

bool ImpParamManager::makeSettingsFolder(const std::wstring& dir) {
  const std::string base = EncodeUtil::wideToUtf8(paramtext::trimPath(FileFolderUtil::getAppDataDir()));
  const std::string target = EncodeUtil::wideToUtf8(paramtext::trimPath(dir));
  // Only a folder strictly below the data folder is made private level by level: with base
  // /h/.config and dir /h/.config/halvern/orvanta/orva, makePrivateFolder sees /h/.config/halvern,
  // then .../orvanta, then .../orva; the base itself is never touched.
  if (!base.empty() && target.compare(0, base.size() + 1, base + "/") == 0) {
    std::string level = base;
    for (const std::string& name : StringUtil::split(target.substr(base.size() + 1), "/")) {
      // Empty pieces from doubled or trailing slashes are skipped, so no level is visited twice.
      if (name.empty()) continue;
      level += "/" + name;
      platform::makePrivateFolder(level);
    }
  }
  // The result reflects only createDirectories, not the privacy steps above.
  return FileFolderUtil::createDirectories(dir);
}

std::wstring ImpParamManager::computeServerDir() {
  const std::string ip = getServerIp();
  if (ip.empty()) {
    LOG_ERROR(systemLog(), "错误:得到服务端IP为空");
    return std::wstring();
  }
  // The folder name is hexOf of "ip_port", so each address and port pair gets its own folder of
  // hex digits; the port falls back to "80" when none is stored.
  return editionDir() + L"/" + EncodeUtil::ansiToWide(hexOf(ip + "_" + getServerPort()));
}

std::wstring ImpParamManager::computeUserDir() {
  const std::wstring server = computeServerDir();
  if (server.empty()) return std::wstring();
  // hasUser needs an id above 0; the server check runs first, so when both are missing only the
  // empty address is logged.
  if (!hasUser()) {
    LOG_ERROR(systemLog(), "用户ID不正确,ID:" << static_cast<long long>(userId_));
    return std::wstring();
  }
  return server + L"/" + EncodeUtil::ansiToWide(StringUtil::int64ToString(userId_));
}

void ImpParamManager::getServerDir(std::string& out) { out = getServerDir(); }

std::string ImpParamManager::getServerDir() { return EncodeUtil::wideToUtf8(getServerDirW()); }

void ImpParamManager::getServerDirW(std::wstring& out) { out = getServerDirW(); }

std::wstring ImpParamManager::getServerDirW() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Recomputed from the stored address on each call, unlike getServerIniPathW, which returns the
  // path fixed by the last serverStep.
  return computeServerDir();
}

void ImpParamManager::getUserDir(std::string& out) {
  std::wstring dir;
  getUserDirW(dir);
  // Built as a wide string and converted to UTF-8; empty when either the address or the user is
  // missing.
  out = EncodeUtil::wideToUtf8(dir);
}

void ImpParamManager::getUserDirW(std::wstring& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out = computeUserDir();
}

void ImpParamManager::getServerIniPath(std::string& out) { out = getServerIniPath(); }

std::string ImpParamManager::getServerIniPath() { return EncodeUtil::wideToUtf8(getServerIniPathW()); }

void ImpParamManager::getServerIniPathW(std::wstring& out) { out = getServerIniPathW(); }

std::wstring ImpParamManager::getServerIniPathW() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Empty before serverStep has found an address, and after reset.
  return serverIniPath_;
}

void ImpParamManager::getUserIniPath(std::string& out) { out = getUserIniPath(); }

std::string ImpParamManager::getUserIniPath() { return EncodeUtil::wideToUtf8(getUserIniPathW()); }

void ImpParamManager::getUserIniPathW(std::wstring& out) { out = getUserIniPathW(); }

std::wstring ImpParamManager::getUserIniPathW() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return userIniPath_;
}

// ---- the three steps ----

namespace {

// Loads a settings file into its document; true when the file is unreadable
// although it exists (a missing file is simply empty).
template <typename Ini>
bool loadSettings(Ini& ini, const std::wstring& path) {
  // Returns false when the load succeeds, when it fails with ENOENT, or when the path does not
  // exist; only a file that exists and fails to load sets the unreadable flag.
  if (ini.loadFile(path) || ini.getLastError() == ENOENT || !FileFolderUtil::pathExists(path)) return false;
  LOG_ERROR(systemLog(), "配置文件无法读取，不会覆盖它，文件名:" << path << "错误码:" << ini.getLastError());
  return true;
}

bool refuseSave(bool unreadable, const std::wstring& path) {
  if (unreadable) LOG_ERROR(systemLog(), "配置文件无法读取，不保存，文件名:" << path);
  return unreadable;
}

}  // namespace

bool ImpParamManager::globalStep() {
  // The file name depends on the edition, and the path is rebuilt on each call so a change of
  // edition takes effect.
  globalIniPath_ = editionDir() + (isViewer() ? L"/orva_view.conf" : L"/orva.conf");
  std::lock_guard<LockedIni> g(globalIni_);
  globalIni_.reset();
  // Cleared before loading, so a file that has become readable again can be saved.
  globalUnreadable_ = false;
  if (!globalIniPath_.empty()) {
    globalUnreadable_ = loadSettings(globalIni_, globalIniPath_);  // a missing file leaves it empty
  } else {
    globalIni_.loadData(std::string());
  }
  return true;
}

bool ImpParamManager::serverStep() {
  // Before the server's address is set (a first start) there is no server
  // folder to look for and no file to give defaults to.
  if (getServerIp().empty()) {
    // With the path cleared, saveServer returns false, so nothing is written while there is no
    // address.
    serverIniPath_.clear();
    std::lock_guard<LockedIni> g(serverIni_);
    serverIni_.reset();
    serverIni_.loadData(std::string());
    serverUnreadable_ = false;
    return true;
  }
  const std::wstring dir = computeServerDir();
  // The folder is created through makeSettingsFolder before the file is loaded or saved; its
  // result is not checked here.
  if (!dir.empty()) makeSettingsFolder(dir);
  serverIniPath_ = dir.empty() ? std::wstring() : dir + (isViewer() ? L"/orva_view.ini" : L"/orva.ini");
  std::lock_guard<LockedIni> g(serverIni_);
  serverIni_.reset();
  serverUnreadable_ = false;
  if (!serverIniPath_.empty()) {
    serverUnreadable_ = loadSettings(serverIni_, serverIniPath_);
  } else {
    serverIni_.loadData(std::string());
  }
  // Defaults are written only into a file that loaded empty and readable, such as on the first
  // start against a new address; a non-empty or unreadable file is left alone.
  if (!serverIni_.isEmpty() || serverUnreadable_) return true;
  // Both setters save the file themselves; the saveServer below writes it once more and logs the
  // path on failure.
  setMaxScanFileSize(2048);
  setCompBigSize(2048);
  if (serverIniPath_.empty()) {
    LOG_ERROR(systemLog(), "orva.ini配置文件名为空，不保存内容");
  } else if (!saveServer()) {
    LOG_ERROR(systemLog(), "保存文件出错，文件名:" << serverIniPath_ << "错误码:" << serverIni_.getLastError());
  }
  return true;
}

bool ImpParamManager::userStep() {
  // Before a login there is no user and so no user folder to look for.
  if (!hasUser()) return false;
  std::wstring dir = computeUserDir();
  if (dir.empty()) return false;
  if (!makeSettingsFolder(dir)) {
    LOG_ERROR(systemLog(), "创建目录" << dir << "出错");
    return false;
  }
  dir = paramtext::trimPath(dir);
  const std::wstring id = EncodeUtil::ansiToWide(StringUtil::int64ToString(userId_));
  // Example: id 42 in folder D gives D/42.ini and, in the global file, last_user/db_path =
  // D/42.db; the viewer gives D/42_view.ini and records no database path.
  if (isViewer()) {
    userIniPath_ = dir + L"/" + id + L"_view.ini";
  } else {
    userIniPath_ = dir + L"/" + id + L".ini";
    // Only the non-viewer edition records the database path, which getLastDbPath reads back with
    // the edition forced to orva.
    std::lock_guard<LockedIni> g(globalIni_);
    globalIni_.setValue("last_user", "db_path", EncodeUtil::wideToUtf8(dir + L"/" + id + L".db"));
    saveGlobal();
  }
  // userStep takes no lock of its own; each shown caller already holds lock_, which is the only
  // guard around userIni_.
  userIni_.reset();
  userUnreadable_ = false;
  if (!userIniPath_.empty()) {
    userUnreadable_ = loadSettings(userIni_, userIniPath_);
  } else {
    userIni_.loadData(std::string());
  }
  if (userIni_.isEmpty() && !userUnreadable_) {
    storeParamNumber(PARAM_MAX_TRANS_COUNT, 5);
    storeParamNumber(PARAM_MAX_TRANS_BLOCK_NUM, 5);
    storeParamNumber(PARAM_MAX_TRANS_RETRY_NUM, 10);
    storeParamNumber(PARAM_MAX_UPLOAD_SPEED, 102400);
    storeParamNumber(PARAM_MAX_DOWNLOAD_SPEED, 102400);
    storeParamNumber(PARAM_LIMIT_SPEED, 1);
    storeParamNumber(PARAM_POWERON_AUTOSTART, 1);
    storeParamNumber(PARAM_DRIVE_MAP, 1);
    // 2147483648 is 2^31, above the int32 range, hence the 64-bit literal; 1048576 is 2^20.
    storeParamNumber(PARAM_IF_BIG_BLOCK_SIZE, 2147483648LL);
    storeParamNumber(PARAM_IF_SMALL_BLOCK_SIZE, 1048576);
    // These match the defaults getScanInterval falls back to: 5000 ms for kind 0 and 30000 ms for
    // kind 1.
    setScanInterval(0, 5000);
    setScanInterval(1, 30000);
    if (userIniPath_.empty()) {
      LOG_ERROR(systemLog(), "保存用户配置信息出错，文件名为空");
    } else if (!saveUser()) {
      LOG_ERROR(systemLog(), "保存文件出错，文件名:" << userIniPath_ << "错误码:" << userIni_.getLastError());
    }
  }
  return true;
}

// ---- saving ----

bool ImpParamManager::saveGlobal() {
  if (globalIniPath_.empty() || refuseSave(globalUnreadable_, globalIniPath_)) return false;
  // The edition folder may not exist yet when a setting is saved before any
  // server address was set.
  makeSettingsFolder(editionDir());
  std::lock_guard<LockedIni> g(globalIni_);
  const bool ok = globalIni_.saveFile(globalIniPath_);
  // Permissions are narrowed only after a successful save.
  if (ok) keepPrivate(globalIniPath_);
  return ok;
}

bool ImpParamManager::saveServer() {
  // Refused when there is no path yet or when the loaded file was unreadable, so a partial
  // document never replaces it.
  if (serverIniPath_.empty() || refuseSave(serverUnreadable_, serverIniPath_)) return false;
  std::lock_guard<LockedIni> g(serverIni_);
  const bool ok = serverIni_.saveFile(serverIniPath_);
  if (ok) keepPrivate(serverIniPath_);
  return ok;
}

bool ImpParamManager::saveUser() {
  if (userIniPath_.empty() || refuseSave(userUnreadable_, userIniPath_)) return false;
  // Unlike saveGlobal and saveServer this takes no document lock; the caller's lock_ covers
  // userIni_.
  return userIni_.saveFile(userIniPath_);
}
