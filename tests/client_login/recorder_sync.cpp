// A sync engine and disk scanner that record what the client asks of them
// (recorderSyncCalls: one call a line). A scan can be held until it is
// stopped or let go (recorderHoldScan), so a test can log out or quit while
// the sync start thread is inside it.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::string g_calls;
bool g_hold = false;
bool g_scanning = false;
bool g_stop = false;

// Each call also goes to $ORVA_RECORDER_LOG, which outlives the library.
void append(const std::string& line) {
  g_calls += line + "\n";
  if (const char* path = std::getenv("ORVA_RECORDER_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fputs((line + "\n").c_str(), f);
      std::fclose(f);
    }
  }
}

void record(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  append(line);
}

class RecorderScan : public IDiskScan {
 public:
  int scan() override {
    std::unique_lock<std::mutex> hold(g_lock);
    append("scan");
    g_scanning = true;
    g_stop = false;
    g_changed.notify_all();
    g_changed.wait(hold, [] { return !g_hold || g_stop; });
    append(g_stop ? "scan stopped" : "scan done");
    g_scanning = false;
    g_changed.notify_all();
    return 0;
  }
  void stop() override {
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_scanning) return;
    g_stop = true;
    g_changed.notify_all();
    g_changed.wait(hold, [] { return !g_scanning; });
  }
  void setLocalStore(ILocalStore*) override {}
  void setIgnore(IIgnore*) override {}
};

class RecorderEngine : public IFileFolderSync {
 public:
  bool init(const std::string&) override {
    record("init");
    return true;
  }
  void stopHandler() override { record("stopHandler"); }
  bool start() override {
    record("start");
    return true;
  }
  void stopAll() override { record("stopAll"); }
  void syncNow() override { record("syncNow"); }
  void pause() override { record("pause"); }
  void resume() override { record("resume"); }
  void enableAutoSync() override { record("auto"); }
  void disableAutoSync() override { record("manual"); }
  void setSyncRoot(const std::wstring&) override {}
  void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) override {
    callback_ = callback;
    context_ = context;
  }
  void setMonitor(IFileMonitor* monitor) override { record(monitor ? "setMonitor" : "setMonitor null"); }
  void setLocalStore(ILocalStore*) override {}
  void setNetControl(INetControl*) override {}
  void setParamManager(IParamManager*) override {}
  void setUserManager(IUserManager*) override {}
  void setUpload(IUpload*) override {}
  void setDownload(IDownload*) override {}
  void setDiskScan(IDiskScan*) override {}

  EngineNotifyCallback callback_ = nullptr;
  intptr_t context_ = 0;
};

RecorderEngine* g_engine = nullptr;

}  // namespace

EXPORT IFileFolderSync* createIFileFolderSync() {
  if (!g_engine) g_engine = new RecorderEngine();
  return g_engine;
}

EXPORT void releaseIFileFolderSync() {
  delete g_engine;
  g_engine = nullptr;
}

EXPORT IDiskScan* create_disk_scan() { return new RecorderScan(); }

EXPORT void del_disk_scan(IDiskScan** scan) {
  if (!scan) return;
  delete static_cast<RecorderScan*>(*scan);
  *scan = nullptr;
}

// The calls since the last take, then forgets them.
EXPORT void recorderTakeCalls(std::string* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  out->swap(g_calls);
  g_calls.clear();
}

// Holds the next scans until they are stopped (true) or lets them finish (false).
EXPORT void recorderHoldScan(bool on) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_hold = on;
  g_changed.notify_all();
}

EXPORT bool recorderScanning() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_scanning;
}

EXPORT void recorderSend(const char* text) {
  if (g_engine && g_engine->callback_) g_engine->callback_(text, g_engine->context_);
}
