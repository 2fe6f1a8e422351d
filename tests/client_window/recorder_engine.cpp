// A sync engine that records the calls the window makes (one line each in
// $ORVA_RECORDER_LOG) and can send notifications through the callback it
// was given (recorderEngineSend).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "include/i_file_folder_sync.h"

// Unmangled, visible symbols, so the functions below can be found by name in the built library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Nothing is recorded when ORVA_RECORDER_LOG is unset or empty. The file is opened in append mode
// for each line, so each write lands at the current end of the file.
void record(const std::string& line) {
  const char* path = std::getenv("ORVA_RECORDER_LOG");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
  }
  ::close(fd);
}

// Built with REC_ENGINE_ALL_CALLS, the start, stop, mode and monitor calls are
// recorded too.
#ifdef REC_ENGINE_ALL_CALLS
#define RECORD_MORE(line) record(line)
#else
// Off by default, so the log holds only syncNow, pause, resume and setNotifyCallback lines.
#define RECORD_MORE(line) (void)0
#endif

class RecorderEngine : public IFileFolderSync {
 public:
  bool init(const std::string&) override {
    RECORD_MORE("init");
    return true;
  }
  void stopHandler() override { RECORD_MORE("stopHandler"); }
  bool start() override {
    RECORD_MORE("start");
    return true;
  }
  void stopAll() override { RECORD_MORE("stopAll"); }
  void syncNow() override { record("syncNow"); }
  void pause() override { record("pause"); }
  void resume() override { record("resume"); }
  void enableAutoSync() override { RECORD_MORE("enableAutoSync"); }
  void disableAutoSync() override { RECORD_MORE("disableAutoSync"); }
  void setSyncRoot(const std::wstring&) override {}
  // A null callback is logged as "setNotifyCallback null" and still replaces the stored pair,
  // which turns recorderEngineSend into a no-op.
  void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) override {
    record(callback ? "setNotifyCallback" : "setNotifyCallback null");
    callback_ = callback;
    context_ = context;
  }
  void setMonitor(IFileMonitor* monitor) override { RECORD_MORE(monitor ? "setMonitor" : "setMonitor null"); }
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

// One engine per process; create and release manage it.
RecorderEngine* g_engine = nullptr;

}  // namespace

// Repeated calls return the same engine until release.
EXPORT IFileFolderSync* createIFileFolderSync() {
  if (!g_engine) g_engine = new RecorderEngine();
  return g_engine;
}

// After release, a new create makes a fresh engine with no callback set.
EXPORT void releaseIFileFolderSync() {
  delete g_engine;
  g_engine = nullptr;
}

// Sends one notification as the engine's threads do.
EXPORT void recorderEngineSend(const char* text) {
  // Runs the callback on the caller's thread and passes back exactly the context that was stored.
  // With no engine or no callback, nothing happens.
  if (g_engine && g_engine->callback_) g_engine->callback_(text, g_engine->context_);
}
