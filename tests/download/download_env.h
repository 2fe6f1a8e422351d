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

// Records "add_ignore <path>", "remove_ignore <path>", "add_filter <path>",
// "remove_filter <path>" in call order.
class RecordingMonitor : public IFileMonitor {
 public:
  bool start() override { return true; }
  bool stop() override { return true; }
  void addTempIgnorePath(const std::wstring& path) override { note("add_ignore", path); }
  void removeTempIgnorePath(const std::wstring& path) override { note("remove_ignore", path); }
  void setNotifyCallback(EngineNotifyCallback, intptr_t) override {}
  void setUserManager(IUserManager*) override {}
  void setLocalStore(ILocalStore*) override {}
  void addFilterName(const std::wstring& path) override { note("add_filter", path); }
  void removeFilterName(const std::wstring& path) override { note("remove_filter", path); }

  std::vector<std::string> calls() const;

 private:
  void note(const char* what, const std::wstring& path);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace dltest1
