#pragma once
// CurlHttpClient: one HTTP or HTTPS request at a time through libcurl's easy
// interface, handing back the reply body, the HTTP status, the reply's header
// lines (cookie mode) and the error pair of the last failure.
//
// How the library's request code uses it:
//
//   CurlHttpClient client;
//   std::vector<std::string> headers;
//   buildRequestHeaders(body.size(), headers);   // setting.h
//   loadProxyOptions(client);                    // clears and refills the options
//   std::string reply;
//   int rc = isHttpsEnabled() ? client.httpsPost(toHttpsUrl(url), body, headers, reply, "")
//                             : client.httpPost(url, body, headers, reply);
//
// Result of every request: 0 on success (status 200 or 206), 7502
// (OV_ERR::HTTP_STATUS_INVALID) for any other status, or the libcurl code of
// the step that failed (2 no handle, 28 time-out, 42 aborted through
// abortFlag, 60 certificate not trusted, ...). On failure the reply text is
// empty and both the client's error and the library's LastErrorInfo hold the
// code and its text; a success leaves both as they were.
//
// Every request: an empty "Expect:" line ahead of the caller's header lines,
// libcurl's content decoding, 10 s to connect and 300 s in all, the client's
// options (applyCurlOptions), and a progress callback that aborts while
// abortFlag is set. https requests always verify the certificate chain and
// the host name (applyHttpsTrust). An object serves one request at a time;
// use one per thread.
#include <cstdint>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "shared/error_info.h"
#include "transfer/setting.h"

// What one request gathers.
struct HttpReply {
  std::string headerText;  // incoming header lines while the request runs (cookie mode)
  std::string body;        // the reply body as received
  int32_t status = 0;      // HTTP status, 0 when no reply came
  uint32_t bodySize = 0;   // body length, set on success
  // While the transfer runs the body arrives in parts (no copy of a growing
  // text); gatherBody joins them into body.
  std::vector<std::string> parts;
  size_t gathered = 0;     // bytes in parts

  void clear() {
    headerText.clear();
    body.clear();
    status = 0;
    bodySize = 0;
    parts.clear();
    gathered = 0;
  }
  // Appends the parts to body and lets them go.
  void gatherBody();
};

// Callback of the notify forms: the failure text of LastErrorInfo
// (ErrorInfo::toJson), the reply of the request, the caller's data.
typedef void (*HttpNotifyCallback)(const std::string& errorText, const HttpReply& reply, void* userData);

class CurlHttpClient {
 public:
  CurlHttpClient() = default;
  ~CurlHttpClient();
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // POST of a form body. The https form uses the URL as given (callers make
  // it an https URL first, toHttpsUrl); caFile empty: the default trust store.
  int httpPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
               std::string& reply);
  int httpsPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                std::string& reply, const std::string& caFile);
  // GET of a URL that already carries its query.
  int httpGet(const std::string& url, const std::vector<std::string>& headers, std::string& reply);
  int httpsGet(const std::string& url, const std::vector<std::string>& headers, std::string& reply,
               const std::string& caFile);

  // The same requests, handing their outcome to a callback (when one is given)
  // instead of a reply text.
  void httpPostNotify(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                      HttpNotifyCallback callback, void* userData);
  void httpsPostNotify(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                       HttpNotifyCallback callback, void* userData, const std::string& caFile);
  void httpGetNotify(const std::string& url, const std::vector<std::string>& headers, HttpNotifyCallback callback,
                     void* userData);
  void httpsGetNotify(const std::string& url, const std::vector<std::string>& headers, HttpNotifyCallback callback,
                      void* userData, const std::string& caFile);

  // Cookie mode (login): the requests collect the reply's header lines
  // (getResponseHeaders), use the cookie file CookieFilePath, and on success
  // store the cookies libcurl holds in CurlCookieList. Stays on until switched off.
  void setCookieMode(bool on) { cookieMode_ = on; }
  // Whether the engine's abort flag cuts this client's transfers short (on
  // unless turned off).
  void setHeedAbort(bool on) { heedAbort_ = on; }
  // The incoming header lines of the last request (filled in cookie mode only).
  std::string getResponseHeaders() const { return responseHeaders_; }
  ErrorInfo getError() const { return error_; }
  // HTTP status of the last request, 0 when no reply came.
  int32_t getResponseCode() const { return status_; }

  // One libcurl option of every later request (CurlOptionMap ids); a second
  // call with the same id replaces the value.
  void setOption(int32_t optionId, const std::string& value) { options_[optionId] = value; }
  void clearOptions() { options_.clear(); }
  const CurlOptionMap& options() const { return options_; }

  // Records a failure in the client's error and in LastErrorInfo: code 7502
  // gets "<verb>, status code is invalid, code:<status>", any other code
  // libcurl's description; code 0 changes nothing.
  void setError(int code, const std::string& verb, int32_t status);

  // The most a reply body (after content decoding) or its header text may
  // hold in memory. File downloads go to their own buffers and are not capped.
  static constexpr size_t kMaxReplyBytes = size_t(256) << 20;

  // libcurl callbacks (the user pointer is the request's HttpReply).
  // Appends every chunk to the body; a body that would pass kMaxReplyBytes is
  // freed and the chunk refused, which ends the transfer with code 23.
  static size_t writeCallback(char* data, size_t size, size_t count, void* reply);
  // Non-zero while abortFlag is set, which ends the transfer with code 42.
  static int abortCallback(void* reply, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                           curl_off_t ulNow);
  // Appends incoming header data to the reply's header text; ignores the rest.
  static int traceCallback(CURL* handle, curl_infotype kind, char* data, size_t size, void* reply);

 private:
  enum class Verb { HttpPost, HttpsPost, HttpGet, HttpsGet };
  // The request core: fills `reply`, updates status, headers and error.
  int perform(Verb verb, const std::string& url, const std::string* body, const std::vector<std::string>& headers,
              const std::string& caFile, HttpReply& reply);
  int request(Verb verb, const std::string& url, const std::string* body, const std::vector<std::string>& headers,
              const std::string& caFile, std::string& reply);
  void notify(Verb verb, const std::string& url, const std::string* body, const std::vector<std::string>& headers,
              const std::string& caFile, HttpNotifyCallback callback, void* userData);

  bool cookieMode_ = false;
  bool heedAbort_ = true;
  CurlOptionMap options_;
  std::string responseHeaders_;
  ErrorInfo error_;
  int32_t status_ = 0;
};
