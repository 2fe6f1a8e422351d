/*
 * Wraps one libcurl easy handle that every request reuses, so an option set by one call stays for
 * the next unless a method resets it. post, get and multipart each set the URL and body options,
 * then hand a header list to perform, which installs the collectors, runs the transfer and frees
 * the list. The handle's cookie engine sends cookies from earlier replies on later requests.
 */
#include "curl_client.h"

namespace {
// Write and header callback: appends the s*n bytes libcurl delivers to the std::string given as
// user data; returning the full count tells libcurl every byte was taken.
size_t collect(char* p, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}
}  // namespace

CurlClient::CurlClient(const std::string& caFile) : curl_(curl_easy_init()), ca_(caFile) {
  // An empty cookie file name turns on the cookie engine without reading any file.
  curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
}

CurlClient::~CurlClient() { curl_easy_cleanup(curl_); }

void CurlClient::freshConnections() { curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L); }

HttpResult CurlClient::perform(curl_slist* headers) {
  HttpResult r;
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
  if (!ca_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
  r.code = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
  // The list is freed on the next line, so the handle must stop pointing at it before any later
  // request.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return r;
}

HttpResult CurlClient::post(const std::string& url, const std::string& body,
                            const std::vector<std::string>& extraHeaders) {
  // An empty "Expect:" header keeps libcurl from sending Expect: 100-continue and waiting for the
  // server's go-ahead.
  curl_slist* h = curl_slist_append(nullptr, "Expect:");
  for (auto& x : extraHeaders) h = curl_slist_append(h, x.c_str());
  // Clears any mime post a previous multipart left on the shared handle.
  curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  // The size is set first so the copy takes exactly body.size() bytes, embedded zeros included;
  // the copy means body need not outlive the call.
  curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, body.c_str());
  return perform(h);
}

HttpResult CurlClient::get(const std::string& url) {
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  // Switches the shared handle back to GET after an earlier post.
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  return perform(nullptr);
}

HttpResult CurlClient::multipart(const std::string& url, const std::string& fileField, const std::string& bytes,
                                 const std::vector<std::pair<std::string, std::string>>& parts) {
  curl_mime* mime = curl_mime_init(curl_);
  curl_mimepart* p = curl_mime_addpart(mime);
  curl_mime_name(p, fileField.c_str());
  curl_mime_filename(p, "filename");
  curl_mime_data(p, bytes.data(), bytes.size());
  for (auto& kv : parts) {
    p = curl_mime_addpart(mime);
    curl_mime_name(p, kv.first.c_str());
    curl_mime_data(p, kv.second.data(), kv.second.size());
  }
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime);
  HttpResult r = perform(curl_slist_append(nullptr, "Expect:"));
  // The mime is freed next, so the handle must drop it first.
  curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
  curl_mime_free(mime);
  return r;
}
