// OrvaUtil: the state of the current login, the server's base URL, the two
// space queries and the size formatter, and the old account file.
#include <json/json.h>

#include <cctype>
#include <mutex>

#include "client/orva_util.h"
#include "include/i_file_folder_sync.h"
#include "include/i_net_util.h"
#include "include/i_param_manager.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "shared/string_util.h"

namespace {

// The login state is written by the login thread and the GUI thread and read
// by the folder loader as well: every value is read and written under one lock.
struct LoginState {
  std::mutex lock;
  std::string userId;
  std::string userName;
  std::string syncDir;
  std::wstring syncDirW;
  std::string serverUrl;
};

// A function-local static, built on first use and shared by every accessor in this file.
LoginState& state() {
  static LoginState s;
  return s;
}

// Returns a copy taken under the lock, so no reference into the shared state outlives the lock.
template <typename T>
T readValue(T LoginState::*member) {
  LoginState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.*member;
}

template <typename T>
void writeValue(T LoginState::*member, const T& value) {
  LoginState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.*member = value;
}

// HTTPS is on only when the parameter is exactly "1". Any other value, or a missing param manager,
// means plain HTTP.
bool httpsOn(IParamManager* params) {
  if (!params) return false;
  std::string https = params->getParamString(PARAM_HTTPS);
  const bool on = https == "1";
  params->freeString(https);
  return on;
}

// GET of a query below the server's API; false on any failure.
bool queryServer(const std::string& route, Json::Value& reply) {
  int rc = -1;
  const std::string body = OrvaUtil::getApiText(route, &rc);
  // A nonzero return code, an unparsable body, or a result other than the string "success" all
  // give false. Callers then report 0.
  if (rc != 0) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(body.data(), body.data() + body.size(), &reply, &errors)) return false;
  return reply.isObject() && reply["result"].isString() && reply["result"].asString() == "success";
}

// The user id names a folder and a file of the program folder: only digits.
bool isPlainId(const std::string& id) {
  // Digits only means no separator or dot can reach the folder and file names that accountFilePath
  // builds.
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!std::isdigit(c)) return false;
  return true;
}

// Gives <module dir>/<id>/<id>.ini, so id 42 gives ".../42/42.ini".
std::wstring accountFilePath(const std::string& id) {
  const std::wstring wid = EncodeUtil::utf8ToWide(id);
  return OrvaUtil::getModuleDirW() + L"/" + wid + L"/" + wid + L".ini";
}

}  // namespace

// Each accessor copies or sets one field under the state lock. The W forms convert between UTF-8
// and wide text or store the wide copy.
std::string OrvaUtil::getUserId() { return readValue(&LoginState::userId); }
void OrvaUtil::setUserId(const std::string& id) { writeValue(&LoginState::userId, id); }
std::wstring OrvaUtil::getUserIdW() { return EncodeUtil::utf8ToWide(getUserId()); }
std::string OrvaUtil::getUserName() { return readValue(&LoginState::userName); }
void OrvaUtil::setUserName(const std::string& name) { writeValue(&LoginState::userName, name); }
std::string OrvaUtil::getSyncDir() { return readValue(&LoginState::syncDir); }
void OrvaUtil::setSyncDir(const std::string& utf8) { writeValue(&LoginState::syncDir, utf8); }
std::wstring OrvaUtil::getSyncDirW() { return readValue(&LoginState::syncDirW); }
void OrvaUtil::setSyncDirW(const std::wstring& dir) { writeValue(&LoginState::syncDirW, dir); }
void OrvaUtil::setServerUrl(const std::string& url) { writeValue(&LoginState::serverUrl, url); }

// result stays -1 unless a request is made, and then holds the request's return code. Callers
// accept only 0.
std::string OrvaUtil::getApiText(const std::string& route, int* result) {
  if (result) *result = -1;
  INetUtil* net = netUtil;
  if (!net) return std::string();
  const bool https = httpsOn(paramManager);
  const std::string url = getServerUrl() + "/orvanta/index.php?r=api/" + route;
  std::string text;
  // An empty CA file: the system's trust store verifies the server.
  const int rc = https ? net->httpsGet(url, std::string(), &text, std::string())
                       : net->httpGet(url, std::string(), &text);
  // The body is copied before freeString hands the buffer back to the net module.
  const std::string body = text;
  net->freeString(&text);
  if (result) *result = rc;
  return body;
}

std::string OrvaUtil::getServerUrl() {
  // The URL is built from the parameters on first use. If building fails, the empty string is
  // returned and the next call tries again.
  if (readValue(&LoginState::serverUrl).empty()) buildServerUrl();
  return readValue(&LoginState::serverUrl);
}

std::string OrvaUtil::getSeparator() { return "/"; }
std::wstring OrvaUtil::getSeparatorW() { return L"/"; }

std::string OrvaUtil::getModuleDir() {
  // Computed once per process. Later calls return the stored copy.
  static const std::string dir = EncodeUtil::wideToUtf8(FileFolderUtil::getModuleDir());
  return dir;
}

std::wstring OrvaUtil::getModuleDirW() {
  static const std::wstring dir = FileFolderUtil::getModuleDir();
  return dir;
}

bool OrvaUtil::buildServerUrl() {
  IParamManager* params = paramManager;
  if (!params) return false;
  std::string ip = params->getServerIp();
  std::string port = params->getServerPort();
  const bool https = httpsOn(params);
  bool built = false;
  if (!ip.empty() && !port.empty()) {
    setServerUrl(std::string(https ? "https://" : "http://") + ip + ":" + port);
    built = true;
  }
  params->freeString(ip);
  params->freeString(port);
  return built;
}

// Nothing is stored unless the directory exists. On success the UTF-8 and wide forms are both set
// and the engine's sync root moves to it.
bool OrvaUtil::loadSyncDir() {
  IParamManager* params = paramManager;
  if (!params) return false;
  std::string dir = params->getSyncDir();
  const std::string copy = dir;
  params->freeString(dir);
  if (copy.empty()) return false;
  const std::wstring wide = EncodeUtil::utf8ToWide(copy);
  if (!FileFolderUtil::isDirectory(wide)) return false;
  setSyncDir(copy);
  setSyncDirW(wide);
  if (syncEngine) syncEngine->setSyncRoot(wide);
  return true;
}

// Reads user[0].space_limit, which must be a string. Any other reply shape gives 0.
int64_t OrvaUtil::getSpaceLimit() {
  Json::Value reply;
  if (!queryServer("user/info", reply)) return 0;
  const Json::Value& users = reply["user"];
  if (!users.isArray() || users.empty() || !users[0].isObject()) return 0;
  const Json::Value& limit = users[0]["space_limit"];
  if (!limit.isString()) return 0;
  return StringUtil::toInt64(limit.asString());
}

int64_t OrvaUtil::getUsedSpace() {
  Json::Value reply;
  if (!queryServer("files/size", reply)) return 0;
  const Json::Value& size = reply["size"];
  // size may arrive as an integer or a double. A double is taken only from 0 up to just below the
  // int64 maximum (about 9.22e18), so the cast stays in range.
  if (size.isInt64()) return size.asInt64();
  if (size.isDouble() && size.asDouble() >= 0 && size.asDouble() < 9.2e18)
    return static_cast<int64_t>(size.asDouble());
  return 0;
}

std::string OrvaUtil::formatSize(int64_t bytes) {
  double value = static_cast<double>(bytes);
  const char* unit = "B";
  // Picks the largest binary unit not above the value: 1536 gives 1.5 with "KB", and 1073741824
  // gives 1 with "GB". Values below 1024, negatives included, stay in bytes.
  if (bytes >= 1073741824LL) {
    value = static_cast<double>(bytes) / 1073741824.0;
    unit = "GB";
  } else if (bytes >= 1048576LL) {
    value = static_cast<double>(bytes) / 1048576.0;
    unit = "MB";
  } else if (bytes >= 1024) {
    value = static_cast<double>(bytes) / 1024.0;
    unit = "KB";
  }
  // Halves round away from zero on both sides (-5 stays "-5B").
  value = static_cast<double>(static_cast<int64_t>(value * 100 + (value < 0 ? -0.5 : 0.5))) / 100;
  // The 'g' form drops trailing zeros, so 1.50 prints as 1.5.
  std::string text = QString("%1").arg(value, 0, 'g').toStdString();
  const auto dot = text.find('.');
  // Cuts anything past the second digit after the dot.
  if (dot != std::string::npos && text.size() > dot + 3) text.resize(dot + 3);
  return text + unit;
}

// An unloadable orva.ini next to the program gives an empty id.
std::string OrvaUtil::readLastUserId() {
  IniHandler ini;
  if (!ini.loadFile(getModuleDirW() + L"/orva.ini")) return std::string();
  std::string id;
  ini.getValue("orva", "last", "", id);
  return id;
}

void OrvaUtil::writeLastUserId() {
  const std::wstring path = getModuleDirW() + L"/orva.ini";
  IniHandler ini;
  // If the file cannot be loaded, nothing is written.
  if (!ini.loadFile(path)) return;
  ini.setValue("orva", "last", getUserId());
  ini.saveFile(path);
}

// All three outputs are cleared first, so a missing or non-digit last id, or an unreadable file,
// leaves them empty. The password is read through the decrypting getter.
void OrvaUtil::readAccountFile(std::string& domain, std::string& account, std::string& password) {
  domain.clear();
  account.clear();
  password.clear();
  const std::string id = readLastUserId();
  if (!isPlainId(id)) return;
  LockedIni ini;
  if (!ini.loadFile(accountFilePath(id))) return;
  ini.getValue("basic", "account", "", account);
  ini.getValue("basic", "domain", "", domain);
  ini.getDecryptedValue("basic", "password", "", password);
}

// Writes under the current login's id, not the last id in orva.ini. The account name comes from
// the login state.
void OrvaUtil::writeAccountFile(const std::string& domain, const std::string& password) {
  const std::string id = getUserId();
  if (!isPlainId(id)) return;
  const std::wstring path = accountFilePath(id);
  LockedIni ini;
  if (!ini.loadFile(path)) return;
  ini.setValue("basic", "account", getUserName());
  ini.setValue("basic", "domain", domain);
  ini.setEncryptedValue("basic", "password", password);
  ini.saveFile(path);
}

// Empties domain and password while still writing the current account name.
void OrvaUtil::clearAccountFile() { writeAccountFile(std::string(), std::string()); }
