/*
 * Logs a user in and out through an INetControl handed over by setNetControl, and keeps the
 * logged-in id in one mutex-guarded string shared by every manager in the process. login reads the
 * server address from a temporary ImpParamManager and initialises the net object with that host
 * and the local version. It then sends the credentials and accepts only a JSON object reply whose
 * result is "success" and whose userid is decimal, storing that id and passing it to the param
 * store singleton. logout clears the id only on a success reply, and setNetControl must come
 * first, since both calls fail while net_ is null.
 */
#include "imp_user_manager.h"

#include <mutex>

#include "imp_param_manager.h"
#include "imp_version_manager.h"
#include "include/i_net_control.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "shared/string_util.h"

namespace {

// Capacity reserved in every reply buffer before the net object fills it.
constexpr size_t kReplyReserve = 1024000;

// The logged-in user's id, shared by every user manager of the process.
std::mutex g_user_lock;
std::string g_user_id;

std::string currentUserId() {
  std::lock_guard<std::mutex> guard(g_user_lock);
  return g_user_id;
}

void setCurrentUserId(const std::string& id) {
  std::lock_guard<std::mutex> guard(g_user_lock);
  g_user_id = id;
}


// Turns the reply's errno into an int. An integral value that fits int64 is cast, and a string
// made only of minus signs and digits is parsed. Anything else, including a missing key or a
// non-object reply, gives -1. For example 18446744073709551615 is integral but not Int64, so it
// gives -1.
int errnoOf(const Json::Value& reply) {
  if (!reply.isObject()) return -1;
  const Json::Value& e = reply["errno"];
  if (e.isIntegral()) return e.isInt64() ? static_cast<int>(e.asLargestInt()) : -1;  // jsoncpp throws beyond int64
  if (e.isString() && !e.asString().empty() && e.asString().find_first_not_of("-0123456789") == std::string::npos)
    return static_cast<int>(StringUtil::toInt64(e.asString()));
  return -1;
}

}  // namespace

// Drops the buffer by swapping with an empty string; always returns 0.
int ImpUserManager::freeString(std::string& text) {
  std::string().swap(text);
  return 0;
}

void ImpUserManager::freeWString(std::wstring& text) { std::wstring().swap(text); }

bool ImpUserManager::login(const std::string& domain, const std::string& user, const std::string& password) {
  std::string ip, port;
  {
    // A separate store of the "orva" edition: making it creates the server
    // folder and its file when they are missing.
    ImpParamManager temporary;
    ip = temporary.getServerIp();
    port = temporary.getServerPort();
  }
  // With no address nothing is sent and lastError_ keeps its earlier value.
  if (ip.empty() || port.empty()) return false;

  ImpVersionManager versions;
  Json::Value init(Json::objectValue);
  init["domain_host"] = ip + ":" + port;
  init["client_version"] = versions.getLocalVersion();
  // A missing or failing net object also returns false without touching lastError_.
  if (!net_ || !net_->init(EncodeUtil::toJsonText(init))) return false;

  std::string reply;
  reply.reserve(kReplyReserve);
  net_->login(user, password, domain, &reply);

  Json::Value v;
  const bool parsed = !reply.empty() && EncodeUtil::getJsonValue(reply, v) && v.isObject();
  // The reply buffer goes back through the net library's own freeString once parsing is done; v
  // holds its own copy of the data.
  net_->freeString(&reply);
  const bool success = parsed && v["result"].isString() && v["result"].asString() == "success" &&
                       v["userid"].isString() && !v["userid"].asString().empty();
  if (!success) {
    // A reply that is not a JSON object gives -1; otherwise the server's errno is used, or -1 when
    // it has no usable one.
    lastError_ = parsed ? errnoOf(v) : -1;
    return false;
  }
  const std::string id = v["userid"].asString();
  // The id becomes a folder and file name in setUserSyncDir, so a non-decimal id such as "../7" is
  // refused with -1 and nothing is stored.
  if (!StringUtil::isDecimalId(id)) {
    lastError_ = -1;
    return false;
  }
  setCurrentUserId(id);
  // The param store receives the id as a number, e.g. "42" becomes 42.
  if (IParamManager* params = ImpParamManager::getInstance()) params->setUserId(StringUtil::toInt64(id));
  return true;
}

bool ImpUserManager::logout() {
  if (!net_) return false;
  std::string reply;
  reply.reserve(kReplyReserve);
  net_->logout(&reply);
  Json::Value v;
  const bool ok = !reply.empty() && EncodeUtil::getJsonValue(reply, v) && v.isObject() &&
                  v["result"].isString() && v["result"].asString() == "success";
  net_->freeString(&reply);
  // A failed logout keeps the stored id, so the user stays logged in locally.
  if (ok) setCurrentUserId(std::string());
  return ok;
}

int ImpUserManager::setUserSyncDir(const std::string& folder) {
  const std::string id = currentUserId();
  // Return codes are 4 for no logged-in user or an empty folder, 1 when the file can't be loaded,
  // 3 when setting or saving fails, and 0 on success.
  if (id.empty() || folder.empty()) return 4;
  // For id "42" this is <module dir>/42/42.ini.
  const std::wstring path = FileFolderUtil::getModuleDir() + L"/" + EncodeUtil::utf8ToWide(id) + L"/" +
                            EncodeUtil::utf8ToWide(id) + L".ini";
  IniHandler ini;
  if (!ini.loadFile(path)) return 1;
  if (!ini.setValue("basic", "syncdir", folder)) return 3;
  if (!ini.saveFile(path)) return 3;
  return 0;
}

int ImpUserManager::getSyncDir(std::string& out) {
  // Cleared first, so out stays empty when no param store exists; the result is always 0.
  out.clear();
  if (IParamManager* params = ImpParamManager::getInstance()) params->getSyncDir(out);
  return 0;
}

int ImpUserManager::getUserId(std::string& out) {
  out = currentUserId();
  return 0;
}

int ImpUserManager::setNetControl(INetControl* net) {
  // Only the pointer is kept; this manager neither owns nor releases the net object.
  net_ = net;
  return 0;
}
