/*
 * Turns the parameter store's speed and proxy settings into libcurl options and prepares what each
 * request carries. loadCurlOptions and loadProxyOptions read the settings as text keyed by option
 * id; resolveCurlOptions turns that text into numbers or host:port strings and drops the proxy
 * entries when no usable proxy type is set; applyCurlOptions sets the results on a handle. The
 * rest builds the request headers, keeps session cookies within limits, chooses HTTP or HTTPS,
 * checks the server's JSON replies and empties or guards the cookie file.
 */
#include "transfer/setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/ov_err.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/transfer_globals.h"

// Option ids are cast straight to CURLoption in applyCurlOptions, so each must equal libcurl's
// number.
static_assert(static_cast<int>(OPTION_PROXYTYPE) == static_cast<int>(CURLOPT_PROXYTYPE), "libcurl option number");
static_assert(static_cast<int>(OPTION_PROXYAUTH) == static_cast<int>(CURLOPT_PROXYAUTH), "libcurl option number");
static_assert(static_cast<int>(OPTION_PROXY) == static_cast<int>(CURLOPT_PROXY), "libcurl option number");
static_assert(static_cast<int>(OPTION_PROXYUSERPWD) == static_cast<int>(CURLOPT_PROXYUSERPWD), "libcurl option number");
static_assert(static_cast<int>(OPTION_MAX_SEND_SPEED_LARGE) == static_cast<int>(CURLOPT_MAX_SEND_SPEED_LARGE), "libcurl option number");
static_assert(static_cast<int>(OPTION_MAX_RECV_SPEED_LARGE) == static_cast<int>(CURLOPT_MAX_RECV_SPEED_LARGE), "libcurl option number");

namespace {

const char kNoParamManager[] = "系统配置接口为空，不能加载curl的参数";
const char kBlanks[] = " \r\n";
// The browser identification the server expects, followed by this client's own token.
const char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.11 (KHTML, like Gecko) "
    "Chrome/23.0.1271.64 Safari/537.11 Orva/1.0";

std::string readParamText(IParamManager* pm, ParamId id) {
  // The store fills the string and wants it back through freeString, so a copy is returned.
  std::string text;
  pm->getParamString(id, text);
  std::string copy = text;
  pm->freeString(text);
  return copy;
}

// Puts the proxy type, proxy host, credentials and authentication of the
// parameter store into `put` (id, text).
template <typename Put>
void readProxyOptions(IParamManager* pm, Put put) {
  // An unknown proxy type is stored as -1, which makes resolveCurlOptions skip every proxy entry.
  put(OPTION_PROXYTYPE, std::to_string(mapProxyType(static_cast<int>(pm->getParamInt(PARAM_PROXY_TYPE)))));
  put(OPTION_PROXY, readParamText(pm, PARAM_PROXY));
  put(OPTION_PROXYUSERPWD, readParamText(pm, PARAM_PROXYUSERPWD));
  put(OPTION_PROXYAUTH, std::to_string(mapProxyAuth(static_cast<int>(pm->getParamInt(PARAM_PROXYAUTH)))));
}

// "a:b" with both halves trimmed; a missing separator gives `missingTail`
// after the text. An empty first half gives an empty value.
std::string joinedPair(const std::string& raw, const std::string& missingTail, const std::string& emptySecond) {
  // With tail ":80" and default "80", "host" and "host:" both give "host:80" and ":8080" gives an
  // empty text; with tail ":" and an empty default, "user" gives "user:".
  std::string text = StringUtil::trim(raw, kBlanks);
  if (text.find(':') == std::string::npos) text += missingTail;
  const size_t colon = text.find(':');
  const std::string first = StringUtil::trim(text.substr(0, colon), kBlanks);
  std::string second = StringUtil::trim(text.substr(colon + 1), kBlanks);
  if (first.empty()) return std::string();
  if (second.empty()) second = emptySecond;
  return first + ":" + second;
}

CURLcode addExtraTrust(CURL*, void* sslContext, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // A file that cannot be loaded is only logged; returning CURLE_OK lets the handshake go on with
  // the certificates already in the store.
  if (!store || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) {
    LOG_ERROR(transferLog(), "ORVA_CA_FILE cannot be loaded: " << static_cast<const char*>(file));
  }
  return CURLE_OK;
}

}  // namespace

void loadCurlOptions(CurlOptionMap& options) {
  // Cleared first, so a missing store leaves no options at all.
  options.clear();
  IParamManager* pm = paramManager;
  if (!pm) {
    LOG_ERROR(transferLog(), kNoParamManager);
    return;
  }
  // The speed limits are stored only when limiting is switched on; the proxy settings always are.
  if (pm->getParamInt(PARAM_LIMIT_SPEED) == 1) {
    options[OPTION_MAX_SEND_SPEED_LARGE] = readParamText(pm, PARAM_MAX_UPLOAD_SPEED);
    options[OPTION_MAX_RECV_SPEED_LARGE] = readParamText(pm, PARAM_MAX_DOWNLOAD_SPEED);
  }
  readProxyOptions(pm, [&](int32_t id, const std::string& text) { options[id] = text; });
}

bool loadProxyOptions(CurlHttpClient& client) {
  // Cleared first, so a missing store leaves the client without options.
  client.clearOptions();
  IParamManager* pm = paramManager;
  if (!pm) {
    LOG_ERROR(transferLog(), kNoParamManager);
    return false;
  }
  readProxyOptions(pm, [&](int32_t id, const std::string& text) { client.setOption(id, text); });
  return true;
}

std::vector<CurlOptionValue> resolveCurlOptions(const CurlOptionMap& options) {
  std::vector<CurlOptionValue> out;
  const auto type = options.find(OPTION_PROXYTYPE);
  // A map without a proxy type counts as type -1, the same as a type mapProxyType did not know.
  const int64_t proxyType = type == options.end() ? -1 : StringUtil::toInt64(type->second);
  for (const auto& [id, text] : options) {
    CurlOptionValue value;
    value.id = id;
    if (id == OPTION_MAX_SEND_SPEED_LARGE || id == OPTION_MAX_RECV_SPEED_LARGE) {
      // The settings are in KiB per second: "100" becomes 102400 bytes.
      value.number = StringUtil::toInt64(text) * 1024;
      out.push_back(value);
      continue;
    }
    // Only proxy entries get past this point, and without a proxy type none of them is applied.
    if (proxyType == -1) continue;
    switch (id) {
      case OPTION_PROXYTYPE:
        value.number = proxyType;
        break;
      // mapProxyAuth(8) is stored as "-17"; the casts below give 4294967279 rather than a negative
      // number.
      case OPTION_PROXYAUTH:
        // A 32-bit mask as the settings hold it; the upper bits mean nothing to libcurl.
        value.number = static_cast<uint32_t>(static_cast<int32_t>(StringUtil::toInt64(text)));
        break;
      case OPTION_PROXY:
        value.isText = true;
        value.text = joinedPair(text, ":80", "80");
        // A host that trims to nothing is left out rather than set as ":80".
        if (value.text.empty()) continue;
        break;
      case OPTION_PROXYUSERPWD:
        value.isText = true;
        value.text = joinedPair(text, ":", "");
        if (value.text.empty()) continue;
        break;
      default:
        continue;  // not an option of this map
    }
    out.push_back(value);
  }
  return out;
}

int applyCurlOptions(CURL* handle, const CurlOptionMap& options) {
  // An empty map succeeds even with a null handle.
  if (options.empty()) return 0;
  if (!handle) return CURLE_FAILED_INIT;
  for (const CurlOptionValue& value : resolveCurlOptions(options)) {
    const auto option = static_cast<CURLoption>(value.id);
    CURLcode rc;
    if (value.isText) {
      rc = curl_easy_setopt(handle, option, value.text.c_str());
    } else if (value.id >= CURLOPTTYPE_OFF_T) {
      rc = curl_easy_setopt(handle, option, static_cast<curl_off_t>(value.number));
    } else {
      rc = curl_easy_setopt(handle, option, static_cast<long>(value.number));
    }
    // The first option libcurl refuses stops the loop and its code is returned; the options before
    // it stay set.
    if (rc != CURLE_OK) return rc;
  }
  return 0;
}

int mapProxyType(int proxyType) {
  switch (proxyType) {
    case 0: return CURLPROXY_HTTP;
    case 1: return CURLPROXY_SOCKS4;
    case 2: return CURLPROXY_SOCKS5;
    case 3: return CURLPROXY_HTTP;  // the system's proxy, as the parameter store answers it
    default: return -1;
  }
}

int mapProxyAuth(int proxyAuth) {
  switch (proxyAuth) {
    case 0: return 0;                                  // CURLAUTH_NONE
    case 1: return 1;                                  // CURLAUTH_BASIC
    case 2: return 2;                                  // CURLAUTH_DIGEST
    case 3: return 4;                                  // CURLAUTH_GSSNEGOTIATE
    case 4: return 8;                                  // CURLAUTH_NTLM
    case 5: return 16;                                 // CURLAUTH_DIGEST_IE
    case 6: return 32;                                 // CURLAUTH_NTLM_WB
    case 7: return static_cast<int>(0x80000000u);      // CURLAUTH_ONLY
    case 8: return ~16;                                // CURLAUTH_ANY
    case 9: return ~17;                                // CURLAUTH_ANYSAFE
    // An unknown setting means no proxy authentication.
    default: return 0;
  }
}

bool buildRequestHeaders(uint64_t bodyLength, std::vector<std::string>& lines) {
  lines.clear();
  lines.emplace_back("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  // The form content type and length are sent only with a body; a request without one gets
  // neither.
  if (bodyLength != 0) lines.emplace_back("Content-Type: application/x-www-form-urlencoded");
  lines.emplace_back(kUserAgent);
  if (bodyLength != 0) lines.emplace_back("Content-Length: " + std::to_string(bodyLength));
  lines.emplace_back("Connection: Keep-Alive");
  lines.emplace_back("Accept-Language: zh-CN,zh;q=0.8");
  lines.emplace_back("Accept-Charset: GBK,utf-8;q=0.7,*;q=0.3");
  // The login cookies go last, as one Cookie line when there are any.
  addCookieHeaders(LoginCookies.get(), lines);
  return true;
}

void addCookieHeaders(const std::vector<std::string>& cookies, std::vector<std::string>& lines) {
  if (cookies.empty()) return;
  std::string line = "Cookie: ";
  for (size_t i = 0; i < cookies.size(); ++i) {
    // {"a=1", "b=2"} gives "Cookie: a=1; b=2".
    if (i) line += "; ";
    line += cookies[i];
  }
  lines.push_back(line);
}

std::string joinCookies() {
  std::string out;
  // The same join as addCookieHeaders without the header name; empty when no login cookies are
  // held.
  for (const std::string& cookie : LoginCookies.get()) {
    if (!out.empty()) out += "; ";
    out += cookie;
  }
  return out;
}

std::vector<std::string> parseSetCookie(const std::string& headerText) {
  constexpr size_t kMaxCookies = 50;
  constexpr size_t kMaxCookieBytes = 4096;  // name, "=" and value
  static const std::string kTag = "Set-Cookie: ";
  std::map<std::string, std::string> jar;
  size_t dropped = 0;
  size_t pos = 0;
  // Only the exact text "Set-Cookie: " is found, each time after the previous cookie ended.
  while ((pos = headerText.find(kTag, pos)) != std::string::npos) {
    const size_t start = pos + kTag.size();
    // The cookie itself ends at its first attribute or at the end of its line.
    size_t end = headerText.find_first_of(";\r\n", start);
    if (end == std::string::npos) end = headerText.size();
    const std::vector<std::string> pieces = StringUtil::split(headerText.substr(start, end - start), "=");
    pos = end;
    // Attributes after the first ";" are never read; a cookie that does not split into exactly two
    // pieces is skipped.
    if (pieces.size() != 2) continue;
    // A value of "delete" removes the name from this reply's jar.
    if (pieces[1] == "delete") {
      jar.erase(pieces[0]);
    } else if (pieces[0].size() + 1 + pieces[1].size() > kMaxCookieBytes ||
               (jar.size() >= kMaxCookies && jar.count(pieces[0]) == 0)) {
      // Every later request carries the session cookies: a reply must not
      // be able to make them too large for any server to take.
      ++dropped;
    } else {
      // A repeated name keeps its last value; once 50 names are held, only those can still change.
      jar[pieces[0]] = pieces[1];
    }
  }
  if (dropped > 0) {
    LOG_ERROR(transferLog(), "Set-Cookie: " << dropped << " cookies dropped, at most " << kMaxCookies << " of at most "
                                            << kMaxCookieBytes << " bytes are kept");
  }
  std::vector<std::string> out;
  // The jar is a std::map, so the cookies come out sorted by name.
  for (const auto& [name, value] : jar) out.push_back(name + "=" + value);
  return out;
}

bool isHttpsEnabled() {
  IParamManager* pm = paramManager;
  // A missing store counts as HTTPS off.
  return pm && pm->getParamInt(PARAM_HTTPS) == 1;
}

std::string toHttpsUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "https://" + url;
  return "https://" + url.substr(scheme + 3);
}

int postBySetting(CurlHttpClient& client, const std::string& url, const std::string& body,
                  const std::vector<std::string>& headers, std::string& reply) {
  if (isHttpsEnabled()) return client.httpsPost(toHttpsUrl(url), body, headers, reply, std::string());
  return client.httpPost(url, body, headers, reply);
}

// Only exactly 1 gives "1"; 2 or -1 give "0".
std::string boolToDigit(int value) { return value == 1 ? "1" : "0"; }

bool checkDownloadReply(const std::string& text, Json::Value& root, int* code, std::string* message) {
  *code = 0;
  message->clear();
  if (!EncodeUtil::getJsonValue(text, root)) {
    *code = OV_ERR::JSON_INVALID;
    *message = "failed to parse json string";
    return false;
  }
  // A root that is not an object counts as having no result.
  const Json::Value result = root.isObject() ? root["result"] : Json::Value();
  if (result.isNull()) {
    *code = OV_ERR::JSON_INVALID;
    *message = "no result item in json string";
    return false;
  }
  // Only the string "success" succeeds; a result of true or 1 is a failure.
  if (result.isString() && result.asString() == "success") return true;
  if (root.isMember("errno") && root["errno"].isConvertibleTo(Json::intValue)) *code = root["errno"].asInt();
  if (root.isMember("msg") && root["msg"].isString()) *message = root["msg"].asString();
  // Defaults fill what the reply left out or set to 0: {"result":"fail"} gives JSON_RESULT_ERROR
  // and "received json string is invalid".
  if (*code == 0) *code = OV_ERR::JSON_RESULT_ERROR;
  if (message->empty()) *message = "received json string is invalid";
  return false;
}

// An empty string makes libcurl offer every encoding it supports and decode the body itself.
CURLcode applyContentDecoding(CURL* handle) { return curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""); }

CURLcode applyHttpsTrust(CURL* handle, const std::string& caFile) {
  // Peer and host checks are switched on for every handle before any CA choice.
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (rc != CURLE_OK) return rc;
  // An explicit CA file replaces the default bundle, and the CA directory is cleared so only that
  // file counts.
  if (!caFile.empty()) {
    rc = curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    return rc;
  }
  // Without an explicit file, ORVA_CA_FILE adds certificates to the default store through the SSL
  // context callback rather than replacing it.
  const char* extra = std::getenv("ORVA_CA_FILE");
  if (!extra || !*extra) return CURLE_OK;
  // libcurl keeps the pointer for the life of the handle: hand it a text that
  // lives as long as the process (one per distinct file name).
  static std::mutex namesLock;
  // A std::set keeps each element in place, so the c_str pointer stays valid as other names are
  // added.
  static auto* names = new std::set<std::string>();
  const std::string* name;
  {
    // The lock covers handles on several threads inserting names at once.
    std::lock_guard<std::mutex> hold(namesLock);
    name = &*names->insert(extra).first;
  }
  rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, addExtraTrust);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<char*>(name->c_str()));
  return rc;
}

void forgetSessionCookies(bool cookieFileToo) {
  // Both in-memory cookie stores are emptied; the file only on request.
  LoginCookies.set(std::vector<std::string>());
  CurlCookieList.clear();
  if (!cookieFileToo) return;
  const std::string path = CookieFilePath.get();
  if (path.empty()) return;
  // Emptied in place (never created here): libcurl's jar of the old server.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  // O_NOFOLLOW makes the open fail on a symbolic link; a failed open is ignored.
  if (fd >= 0) ::close(fd);
}

void prepareCookieFile(const std::string& path) {
  if (path.empty()) return;
  // Opened for append through openPrivateFile, so an existing jar keeps its contents; the
  // descriptor is closed at once.
  const int fd = platform::openPrivateFile(path, "a");
  if (fd >= 0) ::close(fd);
}

void protectCookieFile(const std::string& path) {
  // An empty path does nothing.
  if (!path.empty()) platform::keepFilePrivate(path);
}
