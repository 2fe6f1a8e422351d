/*
 * Builds the sync engine for facade tests. The constructor loads the parameter, local-store and
 * transfer libraries and points them at a temporary sync root and a test-server user. It then
 * creates the engine and wires those parts in, along with a fake clock and sleep, a gated disk
 * scan and a notice callback. Notices land in a locked list that notices() copies out, and sleep
 * counters record how the engine waited. The destructor stops and detaches the engine before
 * releasing the parts it was given.
 */
#include "facade_env.h"

#include <chrono>

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/text.h"

namespace facadetest {

// Fake time handed to the engine through testNow; nothing in this file advances it, so tests move
// it by storing into it.
std::atomic<int64_t> clockNow{1000000};
// Counts every engine sleep of 1000 ms or more, on any thread; watchedSleeps counts only those
// made on watchedThread.
std::atomic<int> secondSleeps{0};
std::atomic<int> watchedSleeps{0};
std::atomic<std::thread::id> watchedThread{};

namespace {

std::mutex& noticeLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& noticeList() {
  static std::vector<std::string> list;
  return list;
}

// The second argument is the context value registered with the callback (3 in the constructor) and
// is ignored.
void recordNotice(const std::string& text, intptr_t) {
  std::lock_guard<std::mutex> hold(noticeLock());
  noticeList().push_back(text);
}

int64_t testNow() { return clockNow; }

// Shrinks the engine's sleeps so tests run fast: 1000 ms or more becomes 4 ms and anything shorter
// 1 ms, except on the watched thread.
void testSleep(uint32_t ms) {
  if (ms >= 1000) ++secondSleeps;
  if (ms >= 1000 && std::this_thread::get_id() == watchedThread.load()) {
    // The watched thread's second is long against the tasks' ticks, so a
    // busy machine does not make a task miss the stop.
    ++watchedSleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms >= 1000 ? 4 : 1));
}

typedef void (*SetClockFn)(int64_t (*)(), void (*)(uint32_t));

}  // namespace

// Returns a copy taken under the lock, so the caller can read it while the engine keeps appending.
std::vector<std::string> notices() {
  std::lock_guard<std::mutex> hold(noticeLock());
  return noticeList();
}

// Counts the call before blocking, so scans() includes a scan still waiting at the gate; after
// open(), every call returns 0 at once.
int GateScan::scan() {
  std::unique_lock<std::mutex> hold(lock_);
  ++scans_;
  cv_.wait(hold, [this] { return open_; });
  return 0;
}

void GateScan::open() {
  std::lock_guard<std::mutex> hold(lock_);
  open_ = true;
  cv_.notify_all();
}

int GateScan::scans() {
  std::lock_guard<std::mutex> hold(lock_);
  return scans_;
}

// Polls every 5 ms up to 4000 times, about 20 seconds, then checks once more so a condition met
// during the last sleep still counts.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Opened once per process and shared by all environments; a failed open is reported and tried
// again on the next call.
platform::DynamicLibrary& FacadeEnv::engineLibrary() {
  static platform::DynamicLibrary lib;
  if (!lib.isOpen()) EXPECT_TRUE(lib.open("OV_SyncCore")) << lib.lastError();
  return lib;
}

FacadeEnv::FacadeEnv() {
  root = dir.path() + "/sync";
  for (const char* top : {"我的文件", "我接收的共享", "组文件"}) {
    orvatest::writeFile(root + "/" + top + "/.keep", "");
  }
  {
    std::lock_guard<std::mutex> hold(noticeLock());
    noticeList().clear();
  }
  // Without a running server, nothing else is set up.
  if (!server.start()) return;
  ann = server.addUser("corp", "ann", "pw");

  if (paramLib_.open("OV_SysConfig")) {
    auto create = paramLib_.function<CreateIParamManagerFn>("createIParamManager");
    params = create ? create() : nullptr;
  }
  if (params != nullptr) {
    const std::string hp = server.hostPort();
    params->setServerIpPort(hp.substr(0, hp.find(':')), hp.substr(hp.find(':') + 1));
    params->setUserId(ann);
    params->setSyncDir(root);
  }
  if (storeLib_.open("OV_LocalStore")) {
    auto create = storeLib_.function<CreateDbManagerFn>("create_db_manager");
    ILocalStore* s = create ? create() : nullptr;
    int err = 0;
    if (s != nullptr) {
      s->setSyncPath(platform::utf8ToWide(root));
      if (s->openDatabase(platform::utf8ToWide(dir.path() + "/1.db"), &err)) store = s;
    }
  }
  if (netLib_.open("OV_Transfer")) {
    auto create = netLib_.function<CreateINetControlFn>("createINetControl");
    INetControl* n = create ? create() : nullptr;
    if (n != nullptr) {
      Json::Value init(Json::objectValue);
      init["domain_host"] = server.hostPort();
      init["client_version"] = "1.0.0.1";
      std::string reply;
      Json::FastWriter w;
      // The transfer control is kept only when both init and login succeed.
      if (n->init(w.write(init)) && n->login("ann", "pw", "corp", &reply) == 0) net = n;
      n->freeString(&reply);
    }
  }

  platform::DynamicLibrary& lib = engineLibrary();
  auto setClock = lib.function<SetClockFn>("orva_synccore_set_clock_for_test");
  auto create = lib.function<CreateIFileFolderSyncFn>("createIFileFolderSync");
  EXPECT_NE(setClock, nullptr);
  EXPECT_NE(create, nullptr);
  if (setClock == nullptr || create == nullptr) return;
  // The clock hooks are installed before the engine is created.
  setClock(testNow, testSleep);
  engine = create();
  if (engine == nullptr) return;
  engine->setLocalStore(store);
  engine->setNetControl(net);
  engine->setParamManager(params);
  engine->setDiskScan(&scan);
  engine->setNotifyCallback(recordNotice, 3);
  // Drops the requests made during setup, such as the login, so request-based pass counts start
  // from zero.
  server.clearRequests();
}

FacadeEnv::~FacadeEnv() {
  if (engine != nullptr) {
    // The engine is stopped and cut off from the store, transfer control, parameters and callbacks
    // before any of those is released below.
    engine->stopAll();
    engine->stopHandler();
    engine->setMonitor(nullptr);
    engine->setDiskScan(nullptr);
    engine->setNotifyCallback(nullptr, 0);
    engine->setLocalStore(nullptr);
    engine->setNetControl(nullptr);
    engine->setParamManager(nullptr);
    auto release = engineLibrary().function<ReleaseIFileFolderSyncFn>("releaseIFileFolderSync");
    if (release) release();
  }
  // Opening the gate frees any thread still blocked in GateScan::scan.
  scan.open();
  if (store != nullptr) {
    int err = 0;
    store->closeDatabase(platform::utf8ToWide(dir.path() + "/1.db"), &err);
    auto destroy = storeLib_.function<DeleteDbManagerFn>("delete_db_manager");
    if (destroy) destroy();
  }
  if (net != nullptr) {
    auto release = netLib_.function<ReleaseINetControlFn>("releaseINetControl");
    if (release) release();
  }
  if (params != nullptr) {
    auto release = paramLib_.function<ReleaseIParamManagerFn>("releaseIParamManager");
    if (release) release();
  }
}

// Counts one own pass for each meta or updates request the server logged.
int FacadeEnv::ownPasses() const {
  return static_cast<int>(server.requests("/files/meta").size() + server.requests("/files/updates").size());
}

int FacadeEnv::sharePasses() const {
  int n = 0;
  // Only receive requests whose "all" field is "true" count as a share pass.
  for (const testserver::LoggedRequest& r : server.requests("/share/receive")) {
    auto all = r.fields.find("all");
    if (all != r.fields.end() && all->second == "true") ++n;
  }
  return n;
}

// Dereferences params, so the constructor must have created the parameter manager.
void FacadeEnv::setOwnInterval(const std::string& ms) {
  ASSERT_TRUE(params->setUserValue("SCAN_PARAMS", "P_SCAN_INTERVAL", ms));
}

}  // namespace facadetest
