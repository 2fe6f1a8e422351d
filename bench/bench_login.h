/*
 * Logs the benchmark account into the test server with libcurl and returns the first cookie that
 * parseSetCookie finds in the response headers, or an empty string if there is none.
 */
#pragma once
// The session cookie of the benchmarks' test-server account "b/b" (password "b").
#include <curl/curl.h>

#include <string>
#include <vector>

#include "testserver/test_server.h"
#include "transfer/setting.h"

namespace bench {

// Serves as both the header and body callback; returning size * count tells libcurl every byte was
// taken, and a smaller count would abort the transfer.
inline size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

inline std::string loginCookie(const testserver::TestServer& srv) {
  CURL* c = curl_easy_init();
  std::string headers, body;
  curl_easy_setopt(c, CURLOPT_URL, srv.apiUrl("/user/login").c_str());
  // Setting POST fields makes libcurl send a POST, and the COPY variant keeps its own copy of the
  // form text.
  curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, "user=b&password=b&domain=b");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  std::vector<std::string> cookies = parseSetCookie(headers);
  return cookies.empty() ? std::string() : cookies.front();
}

}  // namespace bench
