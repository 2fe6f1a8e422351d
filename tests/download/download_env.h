#pragma once
// What the download tests share: a test server with one logged-in user that
// the library's globals point at, a recorder of progress texts, and a file
// watcher fake that records its calls in order.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "include/i_file_monitor.h"
#include "support/recording_monitor.h"
#include "support/test_env.h"
#include "testserver/test_server.h"

namespace dltest1 {

std::string makeBytes(size_t size, unsigned seed = 1);
std::string md5Of(const std::string& bytes);

// Server, user "ann" logged in, ApiBaseUrl and LoginCookies bound to it.
class ServerSession {
 public:
  ServerSession();
  ~ServerSession();
  bool start();

  testserver::TestServer server;
  int64_t user = 0;
};

// One progress text as received.
struct Report {
  std::string text;
  Json::Value json;
  int context = 0;
  uint64_t tick = 0;
};

// The TransferCallback of the tests: records every text.
void recordReport(const std::string& text, int context);
std::vector<Report> reports();
void clearReports();

// The file watcher stand-in shared by every test folder.
using RecordingMonitor = orvatest::RecordingMonitor;

}  // namespace dltest1
