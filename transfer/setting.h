#pragma once
// What every request of the transfer library shares: the libcurl options that
// come from the user's settings (proxy and speed limits), the request header
// lines with the session cookies, the parsing of the login reply's cookies,
// the https switch, the trust settings of https requests, and the reply check
// of the download requests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <json/json.h>

class CurlHttpClient;

// libcurl option id -> value text, always walked in ascending id order.
typedef std::map<int32_t, std::string> CurlOptionMap;

// The option ids the map uses (libcurl's own numbers).
enum CurlOptionId : int32_t {
  OPTION_PROXYTYPE = 101,                // decimal libcurl proxy type, "-1" for none
  OPTION_PROXYAUTH = 111,                // decimal authentication mask (signed 32-bit)
  OPTION_PROXY = 10004,                  // host, optionally ":" and a port
  OPTION_PROXYUSERPWD = 10006,           // user ":" password
  OPTION_MAX_SEND_SPEED_LARGE = 30145,   // upload limit, KiB per second
  OPTION_MAX_RECV_SPEED_LARGE = 30146,   // download limit, KiB per second
};

// Fills the map with the speed limits (only while LIMIT_SPEED is 1) and the
// proxy options from the parameter store. Without a store it logs
// "系统配置接口为空，不能加载curl的参数" and leaves the map empty.
void loadCurlOptions(CurlOptionMap& options);
// Clears the client's options and fills in the proxy options only (no speed
// limits); false, with the same log line, without a parameter store.
bool loadProxyOptions(CurlHttpClient& client);

// One libcurl option as applyCurlOptions sets it: a number (long or, for the
// speed limits, a 64-bit byte count per second) or a text.
struct CurlOptionValue {
  int32_t id = 0;
  bool isText = false;
  int64_t number = 0;
  std::string text;
};
// The options a map turns into, in the order they are set: the speed limits
// (KiB -> bytes) always, the proxy options only while the proxy type (under
// 101, -1 when absent) is not -1; proxy host and credentials are trimmed of
// " \r\n", a missing port becomes 80, and an empty host or user sets nothing.
std::vector<CurlOptionValue> resolveCurlOptions(const CurlOptionMap& options);
// Sets the options of a map on a handle: 0, 2 for no handle (with a non-empty
// map), or the code of the first option libcurl refuses.
int applyCurlOptions(CURL* handle, const CurlOptionMap& options);

// PROXY_TYPE (-1..3) -> libcurl proxy type, -1 for none.
int mapProxyType(int proxyType);
// PROXYAUTH (0..9) -> libcurl authentication mask as a signed 32-bit value.
int mapProxyAuth(int proxyAuth);

// The header lines of every request, in order: Accept, Content-Type (only with
// a body), User-Agent, Content-Length (only with a body), Connection,
// Accept-Language, Accept-Charset, and the Cookie line of LoginCookies when
// there are any. Accept-Encoding is not among them: every request handle gets
// applyContentDecoding instead, so libcurl announces and decodes the
// encodings it supports. Always true.
bool buildRequestHeaders(uint64_t bodyLength, std::vector<std::string>& lines);
// Appends "Cookie: a=1; b=2" for a non-empty list.
void addCookieHeaders(const std::vector<std::string>& cookies, std::vector<std::string>& lines);
// LoginCookies joined with "; " (empty for no cookies).
std::string joinCookies();
// The cookies of the Set-Cookie lines of a reply's header text, name=value,
// sorted by name; a later cookie of a name wins, the value "delete" removes it.
// At most 50 cookies of at most 4096 bytes (name=value) are kept; the others
// are dropped with one log line.
std::vector<std::string> parseSetCookie(const std::string& headerText);

// Whether server requests must use https (parameter HTTPS is 1); false without a store.
bool isHttpsEnabled();
// Replaces the scheme of a URL by "https://", or puts it in front of a URL without one.
std::string toHttpsUrl(const std::string& url);
// Posts a form body through the client over https (toHttpsUrl of the URL,
// the default trust store) while isHttpsEnabled, else to the URL as given;
// the client's result code.
int postBySetting(CurlHttpClient& client, const std::string& url, const std::string& body,
                  const std::vector<std::string>& headers, std::string& reply);
// "1" for 1, "0" for anything else.
std::string boolToDigit(int value);
// The reply check of the download requests: true when the reply parses and
// its "result" is "success"; otherwise the code (7303, 7304 or the server's
// "errno") and the message.
bool checkDownloadReply(const std::string& text, Json::Value& root, int* code, std::string* message);

// Lets libcurl announce the content encodings it can decode and decode the
// replies (CURLOPT_ACCEPT_ENCODING ""). Every request handle of the library
// sets it.
CURLcode applyContentDecoding(CURL* handle);
// The trust settings of an https request: the peer's certificate chain and
// host name are always verified. A CA file the caller names is the only trust
// store; with none, the system's default store is used, extended by the file
// named in the environment variable ORVA_CA_FILE when that is set.
CURLcode applyHttpsTrust(CURL* handle, const std::string& caFile);

// Forgets the session: LoginCookies and CurlCookieList emptied and, with
// cookieFileToo, the cookie file CookieFilePath emptied (when it exists).
void forgetSessionCookies(bool cookieFileToo);

// The cookie file holds session cookies: it is created readable by the user
// only before libcurl uses it, and kept so after libcurl has written it back.
void prepareCookieFile(const std::string& path);
void protectCookieFile(const std::string& path);
