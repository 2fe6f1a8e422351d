#pragma once
// What the transfer-manager tests share: the engine on the real stores, the
// test server with ann logged in through the real transfer library, that
// library's download service behind a recorder of the manager's calls, a
// recording upload queue, and helpers for notices and reports.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "../engine/engine_env.h"
#include "include/i_download.h"
#include "include/i_upload.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"

namespace transfertest {

// Forwards every call to the transfer library's download service and notes
// the manager's orders and pauses.
class CountingDownload : public IDownload {
 public:
  explicit CountingDownload(IDownload* real) : real_(real) {}
  bool init() override { return real_->init(); }
  void unInit() override { real_->unInit(); }
  int taskCount() override { return real_->taskCount(); }
  bool cancelDownload(const int64_t& id, const std::wstring& path, int* err) override {
    return real_->cancelDownload(id, path, err);
  }
  bool pauseDownload(const int64_t& id, const std::wstring& path, int* err) override;
  bool cancelAllDownloads(int* err) override { return real_->cancelAllDownloads(err); }
  bool resumeDownloads() override { return real_->resumeDownloads(); }
  bool downloadFile(int64_t id, const std::wstring& path, int* err, TransferCallback cb) override;
  void setDownloadContext(int context) override { real_->setDownloadContext(context); }
  void setFileMonitor(IFileMonitor* monitor) override { real_->setFileMonitor(monitor); }

  std::vector<int64_t> orders() const;
  std::vector<int64_t> pauses() const;

 private:
  IDownload* real_;
  mutable std::mutex lock_;
  std::vector<int64_t> orders_;
  std::vector<int64_t> pauses_;
};

// An upload queue that accepts every request and keeps it; the test ends the
// jobs by sending reports through the callback it was given.
class RecordingUpload : public IUpload {
 public:
  bool init(const std::string&) override { return true; }
  void unInit() override {}
  int uploadWithOption(const std::string&, int) override { return 7511; }
  int uploadOther(const std::string&) override { return 7511; }
  int prepareUpload(const std::string& request, TransferCallback cb) override;
  int setUploadCallback(TransferCallback, int) override { return 0; }
  int setUploadContext(int) override { return 0; }
  void pauseUpload(const std::string&) override {}
  void resumeUpload(const std::string&) override {}
  void cancelUpload(const std::string&) override {}
  bool start() override;
  void stop() override;
  void stopAll() override {}
  std::string getHomeUrl() override { return std::string(); }
  int setRsyncStop(int) override { return 0; }

  std::vector<std::string> requests() const;
  std::vector<std::string> calls() const;  // "prepare <local_path>", "start", "stop"
  // Refuse the next requests with this result (0: accept).
  std::atomic<int> refuse{0};
  TransferCallback callback = nullptr;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<std::string> calls_;
};

// A download report or an upload report as the transfer library writes them.
std::string downloadReport(int64_t id, const std::string& path, int64_t size, const std::string& state,
                           const std::string& md5 = std::string(), int err = 0);
std::string uploadReport(const std::string& id, const std::string& path, int64_t size, const std::string& state,
                         int err = 0);

// Notices of one "msg_id" among the recorded ones.
std::vector<Json::Value> noticesWithId(const std::string& msgId);
// Whether a recorded notice of `msgId` is exactly `expected`, its "msg_time"
// put where the expected text has "@T@".
::testing::AssertionResult hasNotice(const std::string& msgId, const std::string& expected);

// The engine with the real stores and transfer library, ann logged in, the
// managers emptied and the sleeps of the engine skipped.
class TransferEnv {
 public:
  explicit TransferEnv(int maxTransCount = 5);
  ~TransferEnv();
  bool ready() const { return env.ready() && s.ready() && realDownload != nullptr; }
  // The transfer library's upload queue, set up for the test server and
  // started; stopped and released with the environment.
  IUpload* realUpload();
  // Writes a file below the sync root and returns its path.
  std::string localFile(const std::string& path, const std::string& bytes);
  // A selection row for a folder given relative to the sync root ("/我的文件");
  // share roots have the id 0.
  void select(const std::string& optionPath, int option = 1, int64_t id = 1);
  // Calls the pump of `pump` every 20 ms until `done` holds or 20 s passed.
  template <typename Pump, typename Done>
  bool pumpUntil(Pump pump, Done done);

  enginetest::EngineEnv env;
  enginetest::ServerSession s;
  IDownload* realDownload = nullptr;
  CountingDownload* download = nullptr;
  RecordingUpload upload;

 private:
  platform::DynamicLibrary lib_;
  IUpload* realUpload_ = nullptr;
};

// Empties both managers' lists and the cycle (no library is told).
void resetManagers();

// The engine's sleeps return at once.
void noSleep(uint32_t ms);
// A clock for the managers' waits (retries, a full disk): the seconds the
// test sets; engine_runtime::setClockForTest(fakeNow, noSleep) puts it in.
extern std::atomic<int64_t> fakeSeconds;
int64_t fakeNow();

template <typename Pump, typename Done>
bool TransferEnv::pumpUntil(Pump pump, Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    pump();
    platform::sleepMs(20);
  }
  return done();
}

}  // namespace transfertest
