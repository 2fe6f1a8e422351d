// ImpNetControl: the instance, init, login and logout, the flags, and the
// common request routine of every other operation.
#include "transfer/imp_net_control.h"

#include <json/json.h>

#include <mutex>
#include <new>
#include <vector>

#include "platform/paths.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/ov_err.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/net_control_services.h"
#include "transfer/setting.h"

LockedValue<std::string> ClientVersion{std::string("0.0.0.0")};

namespace {

const char* const kApiPath = "/orvanta/index.php?r=api";
const char* const kCookieFileName = "orva_cookie.txt";

std::mutex instanceLock;
ImpNetControl* instance = nullptr;

std::atomic<ImpNetControl::UploadServiceFn> uploadServiceFn{nullptr};
std::atomic<ImpNetControl::DownloadServiceFn> downloadServiceFn{nullptr};

}  // namespace

int replaceWithFailure(int code, const std::string& message, std::string* reply) {
  noteReplyError(code);
  ErrorInfo failure;
  failure.code = code;
  failure.msg = EncodeUtil::utf8ToAnsi(message);
  LastErrorInfo.set(failure);
  *reply = failure.toJson();
  return code;
}

ImpNetControl* ImpNetControl::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  if (!instance) {
    instance = new (std::nothrow) ImpNetControl();
    if (!instance) LOG_ERROR(transferLog(), "创建INetControl失败");
  }
  return instance;
}

void ImpNetControl::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

void ImpNetControl::setTransferServices(UploadServiceFn upload, DownloadServiceFn download) {
  uploadServiceFn = upload;
  downloadServiceFn = download;
}

std::string setCookieFilePath() {
  // With the user's settings, in a folder of his alone; never the program
  // folder, which other users of the computer share.
  const std::string folder = platform::productConfigDir();
  platform::makePrivateFolder(folder);
  const std::string path = folder + "/" + kCookieFileName;
  CookieFilePath.set(path);
  return path;
}

namespace {

// The server part of an API address: what follows the scheme, up to the API path.
std::string hostPart(const std::string& apiBase) {
  std::string rest = apiBase;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const size_t path = rest.find(kApiPath);
  return path == std::string::npos ? rest : rest.substr(0, path);
}

}  // namespace

std::string setServerAddress(const Json::Value& settings) {
  std::string scheme;
  std::string host;
  const Json::Value hostValue = settings.isObject() ? settings["domain_host"] : Json::Value();
  if (!hostValue.isNull()) {
    bool https = false;
    if (IParamManager* pm = paramManager) {
      std::string text;
      pm->getParamString(PARAM_HTTPS, text);
      https = text == "1";
      pm->freeString(text);
    }
    scheme = https ? "https://" : "http://";
    host = EncodeUtil::jsonToString(hostValue);
  }
  const std::string apiBase = scheme + host + kApiPath;
  // The session belongs to its server: another server (or the first one of
  // this process, whose predecessor is unknown) never gets the old cookies.
  if (StringUtil::toLower(hostPart(ApiBaseUrl.get())) != StringUtil::toLower(hostPart(apiBase)) ||
      ApiBaseUrl.get().empty()) {
    forgetSessionCookies(true);
  }
  ApiBaseUrl.set(apiBase);
  const Json::Value version = settings.isObject() ? settings["client_version"] : Json::Value();
  ClientVersion.set(version.isNull() ? std::string("0.0.0.0") : EncodeUtil::jsonToString(version));
  return apiBase;
}

std::string uploadServiceConfig(const std::string& cookieFile, const std::string& apiBase) {
  Json::Value config(Json::objectValue);
  config["cookie_file"] = cookieFile;
  config["url"] = apiBase;
  return EncodeUtil::toJsonText(config);
}

std::string loginBody(const std::string& user, const std::string& password, const std::string& domain,
                      const std::string& client) {
  return "user=" + EncodeUtil::urlEncode(user) + "&" + "password=" + EncodeUtil::urlEncode(password) + "&" +
         "domain=" + EncodeUtil::urlEncode(domain) + "&" + "client=" + EncodeUtil::urlEncode(client) + "&" +
         "version=" + EncodeUtil::urlEncode(ClientVersion.get());
}

bool ImpNetControl::init(const std::string& json) {
  const std::string cookieFile = setCookieFilePath();
  LastErrorInfo.clear();

  Json::Value settings;
  if (!EncodeUtil::getJsonValue(json, settings)) {
    LastErrorInfo.set(OV_ERR::JSON_INVALID, "failed to parse json string");
    LOG_ERROR(transferLog(), "网络控制模块初始化，解析json的参数时出错。");
    return false;
  }
  const std::string apiBase = setServerAddress(settings);

  UploadServiceFn upload = uploadServiceFn;
  if (IUpload* service = upload ? upload() : defaultUploadService()) {
    initUploadService(service, uploadServiceConfig(cookieFile, apiBase));
  }
  DownloadServiceFn download = downloadServiceFn;
  if (IDownload* service = download ? download() : defaultDownloadService()) {
    initDownloadService(service);
  }

  initialised_ = true;
  return true;
}

void ImpNetControl::unInit() { initialised_ = false; }

void ImpNetControl::setParamManager(IParamManager* manager) { paramManager = manager; }

int ImpNetControl::login(const std::string& user, std::string password, const std::string& domain,
                         std::string* reply) {
  abortFlag = false;
  LastErrorInfo.clear();
  // A login starts a new session: the old one's cookies never go along,
  // whatever this login's outcome.
  forgetSessionCookies(false);
  if (!reply) return OV_ERR::ARGUMENT_INVALID;
  try {
    const std::string url = ApiBaseUrl.get() + "/user/login";
    // Neither the body nor the password is ever logged.
    const std::string body = loginBody(user, password, domain, "windows");
    std::vector<std::string> headers;
    buildRequestHeaders(body.size(), headers);
    CurlHttpClient client;
    client.setCookieMode(true);
    loadProxyOptions(client);
    const int result = postBySetting(client, url, body, headers, *reply);
    client.setCookieMode(false);
    if (result != 0) {
      *reply = client.getError().toJson();
      return result;
    }

    Json::Value root;
    int errorNumber = 0;
    std::string errorMessage;
    if (!EncodeUtil::checkJsonResult(*reply, root, errorNumber, errorMessage)) {
      LOG_ERROR(transferLog(), "login error, return json:" << *reply);
      return replaceWithFailure(errorNumber, errorMessage, reply);
    }
    const std::string responseHeaders = client.getResponseHeaders();
    if (!responseHeaders.empty()) LoginCookies.set(parseSetCookie(responseHeaders));
    return 0;
  } catch (...) {
    reply->clear();
    return OV_ERR::REQUEST_EXCEPTION;
  }
}

int ImpNetControl::logout(std::string* reply) {
  // The client stops the engine while its logout is on the way, and the
  // engine's stop raises the abort flag: the logout must reach the server
  // all the same.
  const int rc = request(ApiBaseUrl.get() + "/user/logout", EMPTY_POST_DATA, reply, false);
  // The session ends here whatever the server answered: its cookies go,
  // also from the cookie file.
  forgetSessionCookies(true);
  return rc;
}

void ImpNetControl::freeString(std::string* text) {
  if (!text) return;
  std::string().swap(*text);
}

void ImpNetControl::stopAll() { networkStopFlag = true; }

void ImpNetControl::setAbort(bool abort) { abortFlag = abort; }

int ImpNetControl::refuse(const std::string& message) {
  LastErrorInfo.set(OV_ERR::ARGUMENT_INVALID, message);
  LOG_ERROR(transferLog(), message);
  return OV_ERR::ARGUMENT_INVALID;
}

int ImpNetControl::request(const std::string& url, const std::string& params, std::string* reply, bool heedAbort) {
  if (!reply) return OV_ERR::ARGUMENT_INVALID;
  std::string body = StringUtil::trim(params, " \r\n");
  if (body.empty()) body = EMPTY_POST_DATA;
  std::vector<std::string> headers;
  buildRequestHeaders(body.size(), headers);
  if (body.empty()) return OV_ERR::POST_BODY_EMPTY;

  try {
    CurlHttpClient client;
    client.setHeedAbort(heedAbort);
    loadProxyOptions(client);
    const int result = postBySetting(client, url, body, headers, *reply);
    if (result != 0) {
      LOG_ERROR(transferLog(), "request url: " << url << "&" << params << "\r\n"
                                               << "response json: " << *reply);
      // The client's own error pair: the same code and text that it wrote into
      // LastErrorInfo, untouched by other threads' requests.
      *reply = client.getError().toJson();
      return result;
    }
    int errorNumber = 0;
    std::string errorMessage;
    if (!EncodeUtil::checkJsonReply(*reply, errorNumber, errorMessage)) {
      return replaceWithFailure(errorNumber, errorMessage, reply);
    }
    return 0;
  } catch (...) {
    reply->clear();
    return OV_ERR::REQUEST_EXCEPTION;
  }
}
