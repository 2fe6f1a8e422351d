/*
 * Provides the shared pieces of the download tests. `makeBytes` builds repeatable pseudo-random
 * content, and `md5Of` hashes it. `ServerSession` starts the test server, adds user "ann" and logs
 * in over libcurl, then binds the library globals `ApiBaseUrl` and `LoginCookies` to that server;
 * `start` must succeed before any test that talks to it. A mutex-guarded list collects every
 * progress text passed to `recordReport`, which tests then read with `reports` and reset with
 * `clearReports`.
 */
#include "download_env.h"

#include <curl/curl.h>

#include "platform/clock.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace dltest1 {

// Runs a linear congruential generator whose starting state depends on `seed`. Each output byte is
// the top 8 bits of the state, because the low bits of such a generator repeat with short periods.
// The same size and seed always give the same bytes.
std::string makeBytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = 0x9E3779B9u * (seed + 1);
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

std::string md5Of(const std::string& bytes) {
  return FileFolderUtil::getDataMd5(bytes.data(), static_cast<int64_t>(bytes.size()));
}

namespace {

// Acts as the libcurl header callback and appends each header line to the string set through
// CURLOPT_HEADERDATA. It returns the full byte count, since libcurl aborts the transfer on any
// other value.
size_t keepHeaders(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Discards the reply body but reports every byte as taken, so libcurl does not end the login with
// a write error.
size_t dropBody(char*, size_t size, size_t count, void*) { return size * count; }

std::mutex reportLock;
std::vector<Report> reportList;

}  // namespace

ServerSession::ServerSession() = default;

// Resets both globals that `start` set, then stops the server.
ServerSession::~ServerSession() {
  LoginCookies.set({});
  ApiBaseUrl.set(std::string());
  server.stop();
}

bool ServerSession::start() {
  curl_global_init(CURL_GLOBAL_ALL);
  if (!server.start()) return false;
  // The user must exist before the login request posts its credentials.
  user = server.addUser("corp", "ann", "pw");
  CURL* h = curl_easy_init();
  if (!h) return false;
  const std::string url = server.apiUrl("/user/login");
  const std::string body = "user=ann&password=pw&domain=corp";
  std::string headers;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepHeaders);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody);
  // Stops libcurl from using signals for timeouts, which matters when other threads run alongside.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) return false;
  // The login counts as failed when the reply sets no cookie that can be parsed.
  std::vector<std::string> cookies = parseSetCookie(headers);
  if (cookies.empty()) return false;
  LoginCookies.set(cookies);
  ApiBaseUrl.set(server.apiUrl(""));
  return true;
}

void recordReport(const std::string& text, int context) {
  Report r;
  r.text = text;
  r.context = context;
  r.tick = platform::tickCountMs();
  // The result of `getJsonValue` is not checked; tests read `r.json` for the "state" and size
  // members.
  EncodeUtil::getJsonValue(text, r.json);
  std::lock_guard<std::mutex> hold(reportLock);
  reportList.push_back(r);
}

// Returns a copy, so a caller can iterate while download threads keep appending under the lock.
std::vector<Report> reports() {
  std::lock_guard<std::mutex> hold(reportLock);
  return reportList;
}

void clearReports() {
  std::lock_guard<std::mutex> hold(reportLock);
  reportList.clear();
}

}  // namespace dltest1
