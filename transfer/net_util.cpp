/*
 * Carries the library's plain HTTP and HTTPS requests: get, post, httpsGet and httpsPost all
 * funnel into NetUtil::send, and ImpNetUtil is a process-wide singleton that forwards each call to
 * one NetUtil. send picks the cookie text, builds the header lines, runs the request through
 * runCurlRequest and turns the outcome into a code and a reply text. The reply is the body on
 * success, otherwise ErrorInfo JSON. The cookie string and the cookie file are set through
 * setCookie and setCookieFile, which interact, and the login cookies go only to the configured
 * server's host.
 */
#include "transfer/net_util.h"

#include <curl/curl.h>

#include <mutex>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "transfer/curl_request.h"
#include "transfer/setting.h"
#include "transfer/transfer_errors.h"
#include "transfer/transfer_globals.h"

namespace {

ImpNetUtil* instance = nullptr;
// createINetUtil may be called from several threads at once.
std::mutex instanceLock;

// The host part of a URL, lower-cased; empty when the URL has none.
std::string hostOf(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  if (!u) return host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = StringUtil::toLower(part);
  }
  // part stays null when either call fails; curl_free accepts null, so cleanup runs on every path.
  curl_free(part);
  curl_url_cleanup(u);
  return host;
}

// The login cookies belong to the configured server: they go to its host only.
bool isServerHost(const std::string& url) {
  const std::string server = hostOf(ApiBaseUrl.get());
  // With no parsable ApiBaseUrl the server host is empty and no URL matches, so the login cookies
  // are then never sent.
  return !server.empty() && hostOf(url) == server;
}

}  // namespace

void NetUtil::setCookie(const std::string& cookie) {
  cookie_ = cookie;
  // A non-empty cookie while a cookie file is set hands that existing file to recycleFile. An
  // empty cookie, or no cookie file, only stores the text.
  if (cookie.empty() || cookieFile_.empty()) return;
  const std::wstring file = EncodeUtil::utf8ToWide(cookieFile_);
  if (FileFolderUtil::isFile(file)) FileFolderUtil::recycleFile(file);
}

void NetUtil::setCookieFile(const std::string& path) {
  cookieFile_ = path;
  // A non-empty path drops the stored cookie text. An empty path keeps it, but send ignores
  // cookie_ while no cookie file is set.
  if (!path.empty()) cookie_.clear();
}

int NetUtil::post(const std::string& url, const std::string& params, std::string* reply) {
  return send(url, &params, false, std::string(), reply);
}

int NetUtil::get(const std::string& url, const std::string& params, std::string* reply) {
  return send(joinQuery(url, params), nullptr, false, std::string(), reply);
}

int NetUtil::httpsPost(const std::string& url, const std::string& params, std::string* reply,
                       const std::string& caFile) {
  return send(url, &params, true, caFile, reply);
}

int NetUtil::httpsGet(const std::string& url, const std::string& params, std::string* reply,
                      const std::string& caFile) {
  return send(joinQuery(url, params), nullptr, true, caFile, reply);
}

std::string NetUtil::joinQuery(const std::string& url, const std::string& params) {
  if (params.empty()) return url;
  return url + (url.find('?') != std::string::npos ? "&" : "?") + params;
}

std::vector<std::string> NetUtil::buildHeaders(size_t bodyLength, const std::string& cookie) {
  std::vector<std::string> lines;
  buildRequestHeaders(bodyLength, lines);
  // buildRequestHeaders ends with the login cookies' line, if any; this
  // request sends its own cookie text instead.
  if (!lines.empty() && lines.back().rfind("Cookie: ", 0) == 0) lines.pop_back();
  if (!cookie.empty()) lines.push_back("Cookie: " + cookie);
  return lines;
}

int NetUtil::send(const std::string& url, const std::string* body, bool https, const std::string& caFile,
                  std::string* reply) {
  // Without a cookie file, the joined login cookies go to the server's host and no cookie goes
  // anywhere else. With a cookie file, the stored cookie_ text is sent.
  std::string cookie = cookieFile_.empty() ? (isServerHost(url) ? joinCookies() : std::string()) : cookie_;
  // GET requests pass a null body, so the length given for the headers is 0.
  const std::vector<std::string> headers = buildHeaders(body ? body->size() : 0, cookie);
  CurlOptionMap options;
  loadCurlOptions(options);

  CurlRequest request;
  request.url = url;
  request.body = body;
  request.headers = &headers;
  request.https = https;
  request.caFile = caFile;
  request.options = &options;
  request.cookieFile = cookieFile_;
  request.cookie = cookie;
  HttpReply outcome;
  int code = runCurlRequest(request, outcome);

  ErrorInfo error;
  // A bad HTTP status logs the body and reports the status number. Any other non-zero code is read
  // as a CURLcode for its message.
  if (code == OV_ERR::HTTP_STATUS_INVALID) {
    LOG_ERROR(transferLog(), outcome.body);
    error.msg = std::string(body ? "post" : "get") + "数据出错, 返回状态码不正确, 状态码:" +
                std::to_string(outcome.status);
  } else if (code != 0) {
    error.msg = curl_easy_strerror(static_cast<CURLcode>(code));
  } else {
    Json::Value root;
    int errorNumber = 0;
    std::string message;
    // A transfer that succeeded can still fail here: a reply that checkJsonResult rejects replaces
    // code with the server's error number, which noteReplyError also records.
    if (!EncodeUtil::checkJsonResult(outcome.body, root, errorNumber, message)) {
      noteReplyError(errorNumber);
      code = errorNumber;
      error.msg = EncodeUtil::utf8ToAnsi(message);
    }
  }
  error.code = code;
  // The body is handed back only for code 0; every failure gives the ErrorInfo JSON of code and
  // message instead.
  if (reply) *reply = code == 0 ? outcome.body : error.toJson();
  return code;
}

ImpNetUtil* ImpNetUtil::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  // nothrow new leaves instance null on allocation failure, so the call returns null and the next
  // call tries again.
  if (!instance) instance = new (std::nothrow) ImpNetUtil();
  return instance;
}

void ImpNetUtil::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

void ImpNetUtil::setCookie(const std::string& cookie) { netUtil_.setCookie(cookie); }

void ImpNetUtil::setCookieFile(const std::string& path) { netUtil_.setCookieFile(path); }

int ImpNetUtil::httpPost(const std::string& url, const std::string& params, std::string* reply) {
  return netUtil_.post(url, params, reply);
}

int ImpNetUtil::httpGet(const std::string& url, const std::string& params, std::string* reply) {
  return netUtil_.get(url, params, reply);
}

int ImpNetUtil::httpsPost(const std::string& url, const std::string& params, std::string* reply,
                          const std::string& caFile) {
  return netUtil_.httpsPost(url, params, reply, caFile);
}

int ImpNetUtil::httpsGet(const std::string& url, const std::string& params, std::string* reply,
                         const std::string& caFile) {
  return netUtil_.httpsGet(url, params, reply, caFile);
}

void ImpNetUtil::freeString(std::string* text) {
  // Swapping with an empty string frees the buffer instead of only setting the length to zero; a
  // null pointer is ignored.
  if (text) std::string().swap(*text);
}
