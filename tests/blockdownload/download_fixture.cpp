/*
 * Builds the shared world for download tests and the helpers that read it back. ServerWorld's
 * constructor makes a "downtemp" work folder and a "sync" folder under a temp root and hands both
 * to the fake parameter store. start() then starts the test server, adds user ann in domain corp
 * and logs in through loginCookies. Only after the login succeeds does it bind the library
 * globals: cookies, API base URL and paramManager. The destructor unbinds those globals before
 * stopping the server, and blockRequests turns the server's request log into block indexes for
 * assertions.
 */
#include "download_fixture.h"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>

#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "support/test_env.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace dltest {

std::string makeContent(size_t size, unsigned seed) { return orvatest::patternBytes(size, seed); }

std::string md5Hex(const std::string& bytes) {
  return FileFolderUtil::getDataMd5(bytes.data(), static_cast<int64_t>(bytes.size()));
}

namespace {

// curl calls this once per header line; appending every line keeps all Set-Cookie headers for
// parseSetCookie.
size_t collectHeaders(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The login reply body is not needed, but returning the full byte count is required, since any
// other value makes curl abort with a write error.
size_t dropBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::vector<std::string> loginCookies(const testserver::TestServer& server, const std::string& domain,
                                      const std::string& user, const std::string& password) {
  CURL* h = curl_easy_init();
  if (!h) return {};
  const std::string url = server.apiUrl("/user/login");
  const std::string body = "user=" + user + "&password=" + password + "&domain=" + domain;
  std::string headers;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeaders);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody);
  // Keeps curl from using signals for timeouts, which matters because the library under test runs
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // A failed request yields no cookies, and start() treats an empty list as a failed login.
  if (rc != CURLE_OK) return {};
  return parseSetCookie(headers);
}

ServerWorld::ServerWorld() {
  tempDir = root / "downtemp";
  syncDir = root / "sync";
  std::filesystem::create_directories(tempDir);
  std::filesystem::create_directories(syncDir);
  params.setDirs(tempDir, syncDir);
}

ServerWorld::~ServerWorld() {
  // Members such as params are destroyed after this body, so the global is cleared first to avoid
  // leaving it pointing at a dead store.
  paramManager = nullptr;
  LoginCookies.set({});
  server.stop();
}

bool ServerWorld::start() {
  curl_global_init(CURL_GLOBAL_ALL);
  if (!server.start()) return false;
  user = server.addUser("corp", "ann", "pw");
  std::vector<std::string> cookies = loginCookies(server, "corp", "ann", "pw");
  if (cookies.empty()) return false;
  LoginCookies.set(cookies);
  ApiBaseUrl.set(server.baseUrl() + "/orvanta/index.php?r=api");
  // Set last, so a world whose login failed leaves the library without a parameter store.
  paramManager = &params;
  return true;
}

std::vector<int64_t> ServerWorld::blockRequests(int64_t fileId) const {
  std::vector<int64_t> out;
  for (const auto& r : server.requests("/blocks/data")) {
    auto id = r.fields.find("fileid");
    auto index = r.fields.find("index");
    // Logged requests missing either field are skipped rather than counted as block 0.
    if (id == r.fields.end() || index == r.fields.end()) continue;
    if (StringUtil::toInt64(id->second) == fileId) out.push_back(StringUtil::toInt64(index->second));
  }
  return out;
}

}  // namespace dltest
