/*
 * Carries out CurlHttpClient's requests. Each public form picks a Verb and calls request, which
 * fills a reply text, or notify, which hands the outcome to a callback. Both run through perform,
 * which builds a CurlRequest from the client's options and cookie mode, runs it with
 * runCurlRequest, and keeps the reply's header text. perform records failures through setError in
 * both error_ and LastErrorInfo. The static callbacks collect the body in capped parts that
 * HttpReply::gatherBody joins, stop on abortFlag, and gather incoming header lines.
 */
#include "transfer/curl_http_client.h"

#include "shared/log_writer.h"
#include "transfer/curl_request.h"
#include "transfer/transfer_errors.h"
#include "transfer/transfer_globals.h"

namespace {

const char* verbText(int verb) {
  // The array order matches Verb, so HttpPost, which is 0, gives "HTTP POST".
  static const char* const kVerbs[] = {"HTTP POST", "HTTPS POST", "HTTP GET", "HTTPS GET"};
  return kVerbs[verb];
}

}  // namespace

CurlHttpClient::~CurlHttpClient() {
  responseHeaders_.clear();
  options_.clear();
}

int CurlHttpClient::perform(Verb verb, const std::string& url, const std::string* body,
                            const std::vector<std::string>& headers, const std::string& caFile, HttpReply& reply) {
  responseHeaders_.clear();
  CurlRequest request;
  request.url = url;
  request.body = body;
  // The request keeps pointers to the caller's body and headers and to options_. These outlive
  // runCurlRequest. GET forms pass a null body.
  request.headers = &headers;
  request.https = verb == Verb::HttpsPost || verb == Verb::HttpsGet;
  request.caFile = caFile;
  request.options = &options_;
  request.heedAbort = heedAbort_;
  if (cookieMode_) {
    request.traceHeaders = true;
    request.cookieFile = CookieFilePath.get();
    request.keepCookieList = true;
    // The global cookie list is emptied before every cookie-mode request.
    CurlCookieList.clear();
  }
  const int result = runCurlRequest(request, reply);
  responseHeaders_ = reply.headerText;
  // The header lines stay only in responseHeaders_, so a notify callback sees an empty headerText.
  reply.headerText.clear();
  if (result == OV_ERR::HTTP_STATUS_INVALID) {
    if (verb == Verb::HttpPost) {
      // The body is counted with its terminating zero byte.
      LOG_ERROR(transferLog(), reply.body.size() + 1 << ", json:" << reply.body);
    } else {
      LOG_ERROR(transferLog(), reply.body);
    }
  }
  // setError ignores 0, so a success leaves the earlier error in place.
  setError(result, verbText(static_cast<int>(verb)), reply.status);
  return result;
}

int CurlHttpClient::request(Verb verb, const std::string& url, const std::string* body,
                            const std::vector<std::string>& headers, const std::string& caFile, std::string& reply) {
  status_ = 0;
  reply.clear();
  HttpReply outcome;
  const int result = perform(verb, url, body, headers, caFile, outcome);
  status_ = outcome.status;
  // On failure the reply text stays empty, as cleared above, even if a body arrived.
  if (result != 0) {
    if (verb == Verb::HttpPost) {
      outputDebugText(traceSwitch, "http_post error, url:" + url + ", error code:" + std::to_string(result) + "\r\n");
    }
    return result;
  }
  // The swap hands over the body without copying it.
  if (!outcome.body.empty()) reply.swap(outcome.body);
  return 0;
}

void CurlHttpClient::notify(Verb verb, const std::string& url, const std::string* body,
                            const std::vector<std::string>& headers, const std::string& caFile,
                            HttpNotifyCallback callback, void* userData) {
  status_ = 0;
  HttpReply outcome;
  perform(verb, url, body, headers, caFile, outcome);
  status_ = outcome.status;
  // The callback gets no result code; it can tell the outcome from reply.status and the error
  // text.
  if (callback) callback(LastErrorInfo.toJson(), outcome, userData);
}

int CurlHttpClient::httpPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                             std::string& reply) {
  return request(Verb::HttpPost, url, &body, headers, std::string(), reply);
}

int CurlHttpClient::httpsPost(const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers, std::string& reply,
                              const std::string& caFile) {
  return request(Verb::HttpsPost, url, &body, headers, caFile, reply);
}

int CurlHttpClient::httpGet(const std::string& url, const std::vector<std::string>& headers, std::string& reply) {
  return request(Verb::HttpGet, url, nullptr, headers, std::string(), reply);
}

int CurlHttpClient::httpsGet(const std::string& url, const std::vector<std::string>& headers, std::string& reply,
                             const std::string& caFile) {
  return request(Verb::HttpsGet, url, nullptr, headers, caFile, reply);
}

void CurlHttpClient::httpPostNotify(const std::string& url, const std::string& body,
                                    const std::vector<std::string>& headers, HttpNotifyCallback callback,
                                    void* userData) {
  notify(Verb::HttpPost, url, &body, headers, std::string(), callback, userData);
}

void CurlHttpClient::httpsPostNotify(const std::string& url, const std::string& body,
                                     const std::vector<std::string>& headers, HttpNotifyCallback callback,
                                     void* userData, const std::string& caFile) {
  notify(Verb::HttpsPost, url, &body, headers, caFile, callback, userData);
}

void CurlHttpClient::httpGetNotify(const std::string& url, const std::vector<std::string>& headers,
                                   HttpNotifyCallback callback, void* userData) {
  notify(Verb::HttpGet, url, nullptr, headers, std::string(), callback, userData);
}

void CurlHttpClient::httpsGetNotify(const std::string& url, const std::vector<std::string>& headers,
                                    HttpNotifyCallback callback, void* userData, const std::string& caFile) {
  notify(Verb::HttpsGet, url, nullptr, headers, caFile, callback, userData);
}

void CurlHttpClient::setError(int code, const std::string& verb, int32_t status) {
  if (code == 0) return;
  error_.code = code;
  if (code == OV_ERR::HTTP_STATUS_INVALID) {
    error_.msg = verb + ", status code is invalid, code:" + std::to_string(status);
  } else {
    error_.msg = curl_easy_strerror(static_cast<CURLcode>(code));
  }
  LastErrorInfo.set(error_);
}

void HttpReply::gatherBody() {
  // Reserving the full size once keeps the appends from reallocating.
  body.reserve(body.size() + gathered);
  // Each part goes as soon as it is copied: a large reply is held about once.
  for (std::string& part : parts) {
    body += part;
    std::string().swap(part);
  }
  // Swapping with an empty vector frees the vector's own storage, which clear would keep.
  std::vector<std::string>().swap(parts);
  gathered = 0;
}

size_t CurlHttpClient::writeCallback(char* data, size_t size, size_t count, void* reply) {
  constexpr size_t kPartBytes = size_t(1) << 20;
  const size_t bytes = size * count;
  HttpReply& r = *static_cast<HttpReply*>(reply);
  // gathered never passes the cap, so the subtraction cannot wrap. With gathered at the cap minus
  // 100, a 200-byte chunk is refused.
  if (bytes > kMaxReplyBytes - r.gathered) {
    // A reply beyond the cap (an endless body, or one that inflates without
    // end) ends the transfer as a write error; its memory goes at once.
    LOG_ERROR(transferLog(), "reply larger than " << kMaxReplyBytes << " bytes, transfer stopped");
    std::vector<std::string>().swap(r.parts);
    r.gathered = 0;
    return 0;
  }
  // A new part starts when the chunk would push the last part past 1 MiB. For example, a part
  // holding 1,048,000 bytes plus a 16,384-byte chunk starts a new part that reserves 1 MiB. A
  // chunk larger than 1 MiB gets a part of its own size.
  if (r.parts.empty() || r.parts.back().size() + bytes > kPartBytes) {
    r.parts.emplace_back();
    r.parts.back().reserve(bytes > kPartBytes ? bytes : kPartBytes);
  }
  r.parts.back().append(data, bytes);
  r.gathered += bytes;
  return bytes;
}

int CurlHttpClient::abortCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abortFlag ? 1 : 0;
}

int CurlHttpClient::traceCallback(CURL*, curl_infotype kind, char* data, size_t size, void* reply) {
  std::string& text = static_cast<HttpReply*>(reply)->headerText;
  // Header data past the cap is dropped without ending the transfer. libcurl requires this
  // callback to return 0.
  if (kind == CURLINFO_HEADER_IN && size <= kMaxReplyBytes - text.size()) text.append(data, size);
  return 0;
}
