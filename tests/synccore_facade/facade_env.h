#pragma once
// The engine loaded by name as the client loads it, wired to the real
// settings, local store and server-request libraries and the test server,
// with the engine's clock and sleeps replaced: a tick takes a few real
// milliseconds and the clock moves only when a test moves it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"
#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "include/i_param_manager.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"
#include "testserver/test_server.h"

namespace facadetest {

// The engine's clock, in whole seconds, and the number of its one-second
// sleeps so far.
extern std::atomic<int64_t> clockNow;
extern std::atomic<int> secondSleeps;
// The one-second sleeps of the thread in watchedThread.
extern std::atomic<int> watchedSleeps;
extern std::atomic<std::thread::id> watchedThread;

// Notices the engine sent, in order.
std::vector<std::string> notices();

// A disk scanner whose scan blocks until the test opens the gate.
class GateScan : public IDiskScan {
 public:
  int scan() override;
  void stop() override {}
  void setLocalStore(ILocalStore*) override {}
  void setIgnore(IIgnore*) override {}
  void open();
  int scans();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = false;
  int scans_ = 0;
};

// Polls `done` every 5 ms for at most 20 s.
bool waitFor(const std::function<bool()>& done);

class FacadeEnv {
 public:
  FacadeEnv();
  ~FacadeEnv();
  bool ready() const { return engine != nullptr && net != nullptr && params != nullptr && store != nullptr; }
  // Own-files listings asked of the server so far (one per own-files pass).
  int ownPasses() const;
  // Share listings asked of the server so far (one per shares pass).
  int sharePasses() const;
  // Sets the own-files scan interval of the user's settings (milliseconds).
  void setOwnInterval(const std::string& ms);

  static platform::DynamicLibrary& engineLibrary();

  testserver::TestServer server;
  int64_t ann = 0;
  orvatest::TempDir dir{"facade"};
  std::string root;
  IFileFolderSync* engine = nullptr;
  INetControl* net = nullptr;
  IParamManager* params = nullptr;
  ILocalStore* store = nullptr;
  GateScan scan;

 private:
  platform::DynamicLibrary paramLib_;
  platform::DynamicLibrary storeLib_;
  platform::DynamicLibrary netLib_;
};

}  // namespace facadetest
