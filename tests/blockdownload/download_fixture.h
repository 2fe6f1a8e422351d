#pragma once
// The world of a download test: the test server with one logged-in user, the
// library's API address and session cookies pointing at it, a fake parameter
// store with a temp folder and a sync folder, and helpers to make file
// contents and read the server's request log.
#include <cstdint>
#include <string>
#include <vector>

#include "fake_param_manager.h"
#include "support/test_env.h"
#include "testserver/test_server.h"

namespace dltest {

// Deterministic content of `size` bytes (a different pattern per seed).
std::string makeContent(size_t size, unsigned seed = 1);
std::string md5Hex(const std::string& bytes);

class ServerWorld {
 public:
  ServerWorld();
  ~ServerWorld();

  // Starts the server, adds "ann", logs in and binds the library's globals.
  bool start();

  testserver::TestServer server;
  FakeParamManager params;
  orvatest::TempDir root{"dl"};
  std::string tempDir;  // the download work folder
  std::string syncDir;  // where targets go
  int64_t user = 0;

  // The "index" fields of the logged "/blocks/data" requests for one file.
  std::vector<int64_t> blockRequests(int64_t fileId) const;
};

// Logs in against a server and returns the session cookies (name=value).
std::vector<std::string> loginCookies(const testserver::TestServer& server, const std::string& domain,
                                      const std::string& user, const std::string& password);

}  // namespace dltest
