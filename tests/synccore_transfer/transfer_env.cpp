/*
 * Support code for the transfer tests. CountingDownload and RecordingUpload note each call under
 * their own mutex, so tests can read copies while calls arrive from other threads. The report
 * builders write the JSON that the managers parse, and the notice helpers filter recorded notices
 * by msg_id. TransferEnv loads the transfer library and wraps its download service. It resets the
 * singleton managers and installs the recorders as the engine's globals, and its destructor undoes
 * this in reverse order.
 */
#include "transfer_env.h"

#include <gtest/gtest.h>

#include "include/i_param_manager.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_upload_manager.h"

namespace transfertest {

// Ignores the milliseconds, so every engine wait returns at once.
void noSleep(uint32_t) {}

// Tests move the clock by assigning to it; fakeNow reads it atomically because manager threads may
// call it.
std::atomic<int64_t> fakeSeconds{1000000};
int64_t fakeNow() { return fakeSeconds.load(); }

// The id is noted before forwarding, so a pause counts even if the library refuses it.
bool CountingDownload::pauseDownload(const int64_t& id, const std::wstring& path, int* err) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    pauses_.push_back(id);
  }
  return real_->pauseDownload(id, path, err);
}

// An order is noted even when the library refuses it, so orders() counts attempts, not started
// downloads.
bool CountingDownload::downloadFile(int64_t id, const std::wstring& path, int* err, TransferCallback cb) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    orders_.push_back(id);
  }
  return real_->downloadFile(id, path, err, cb);
}

// Returns a copy taken under the lock, so callers can iterate while downloads keep adding.
std::vector<int64_t> CountingDownload::orders() const {
  std::lock_guard<std::mutex> hold(lock_);
  return orders_;
}

std::vector<int64_t> CountingDownload::pauses() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pauses_;
}

// The request is parsed only to note its local_path; an unparsable request is noted as "prepare "
// with an empty path. The callback is kept so the test can end the job, and the current refuse
// value is returned, 0 meaning accepted.
int RecordingUpload::prepareUpload(const std::string& request, TransferCallback cb) {
  Json::Value v;
  EncodeUtil::getJsonValue(request, v);
  std::lock_guard<std::mutex> hold(lock_);
  requests_.push_back(request);
  calls_.push_back("prepare " + v["local_path"].asString());
  callback = cb;
  return refuse.load();
}

bool RecordingUpload::start() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back("start");
  return true;
}

void RecordingUpload::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back("stop");
}

std::vector<std::string> RecordingUpload::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

std::vector<std::string> RecordingUpload::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::string downloadReport(int64_t id, const std::string& path, int64_t size, const std::string& state,
                           const std::string& md5, int err) {
  Json::Value v(Json::objectValue);
  v["file_id"] = Json::Int64(id);
  v["file_path"] = path;
  v["file_size"] = Json::Int64(size);
  v["file_md5"] = md5;
  // now_size is always half the size: 300 gives 150, the figure the progress notice is expected to
  // show.
  v["now_size"] = Json::Int64(size / 2);
  v["state"] = state;
  v["err_code"] = err;
  return EncodeUtil::toJsonText(v);
}

std::string uploadReport(const std::string& id, const std::string& path, int64_t size, const std::string& state,
                         int err) {
  Json::Value v(Json::objectValue);
  v["file_id"] = id;
  v["local_file_path"] = path;
  v["file_size"] = Json::Int64(size);
  v["now_size"] = Json::Int64(size / 2);
  v["state"] = state;
  v["err_code"] = err;
  return EncodeUtil::toJsonText(v);
}

std::vector<Json::Value> noticesWithId(const std::string& msgId) {
  std::vector<Json::Value> out;
  for (const std::string& text : enginetest::notices()) {
    Json::Value v;
    // Texts that do not parse as JSON are skipped instead of failing the search.
    if (EncodeUtil::getJsonValue(text, v) && v["msg_id"].asString() == msgId) out.push_back(v);
  }
  return out;
}

::testing::AssertionResult hasNotice(const std::string& msgId, const std::string& expected) {
  std::string seen;
  for (const std::string& text : enginetest::notices()) {
    Json::Value v;
    if (!EncodeUtil::getJsonValue(text, v) || v["msg_id"].asString() != msgId) continue;
    std::string want = expected;
    // Only the first "@T@" is replaced, with that notice's own msg_time, so the time never has to
    // be predicted.
    const size_t at = want.find("@T@");
    if (at != std::string::npos) want.replace(at, 3, v["msg_time"].asString());
    if (text == want) return ::testing::AssertionSuccess();
    // Every notice with the right id is collected, so a failure shows each near miss.
    seen += "\n  got " + text + "  want " + want;
  }
  return ::testing::AssertionFailure() << "no notice " << msgId << " as expected" << seen;
}

void resetManagers() {
  // Both globals are cleared while the managers cancel, so cancelAll reaches no transfer service;
  // they are restored afterwards.
  IDownload* d = m_s_download_i;
  IUpload* u = m_s_upload_i;
  m_s_download_i = nullptr;
  m_s_upload_i = nullptr;
  engine_runtime::setClockForTest(nullptr, noSleep);
  for (auto* m : {FileDownloadManager::getInstance()}) {
    m->paused = false;
    m->cancelAll();
    m->resetCycle();
  }
  FileUploadManager* up = FileUploadManager::getInstance();
  up->paused = false;
  up->cancelAll();
  up->resetCycle();
  m_s_download_i = d;
  m_s_upload_i = u;
}

// When the engine or server is not ready it returns early with realDownload null, so ready() is
// false.
TransferEnv::TransferEnv(int maxTransCount) {
  if (!env.ready() || !s.ready()) return;
  env.params->setUserId(s.ann);
  env.params->setParam(PARAM_MAX_TRANS_COUNT, maxTransCount);
  env.params->setTempDir(env.root() + "/../cache");
  env.params->setSyncDir(env.root());
  if (lib_.open("OV_Transfer")) {
    auto create = lib_.function<CreateIDownloadFn>("createIDownload");
    realDownload = create ? create() : nullptr;
  }
  EXPECT_NE(realDownload, nullptr) << lib_.lastError();
  if (realDownload == nullptr) return;
  realDownload->init();
  realDownload->resumeDownloads();
  download = new CountingDownload(realDownload);
  // Cleared first, so resetManagers restores null and not pointers left by an earlier environment.
  m_s_download_i = nullptr;
  m_s_upload_i = nullptr;
  resetManagers();
  m_s_download_i = download;
  m_s_upload_i = &upload;
}

IUpload* TransferEnv::realUpload() {
  if (realUpload_) return realUpload_;
  // Created once on first use, with the cookie file beside the sync root and the test server's API
  // address.
  auto create = lib_.function<IUpload* (*)()>("createIUpload");
  realUpload_ = create ? create() : nullptr;
  if (realUpload_) {
    realUpload_->init("{\"cookie_file\":\"" + env.root() + "/../cookies\",\"url\":\"" + s.server.apiUrl("") + "\"}");
    realUpload_->start();
  }
  return realUpload_;
}

TransferEnv::~TransferEnv() {
  if (realUpload_) {
    realUpload_->stop();
    auto release = lib_.function<void (*)()>("releaseIUpload");
    if (release) release();
  }
  resetManagers();
  m_s_download_i = nullptr;
  m_s_upload_i = nullptr;
  engine_runtime::setClockForTest(nullptr, nullptr);
  syncStopFlag = false;
  // Polls at most 500 times 20 ms, so teardown waits up to 10 s.
  if (realDownload) {
    // Let running downloads end before the library can go.
    for (int i = 0; i < 500 && realDownload->taskCount() > 0; ++i) platform::sleepMs(20);
  }
  // Deleted only after no global points at it; realDownload itself is not freed here.
  delete download;
}

std::string TransferEnv::localFile(const std::string& path, const std::string& bytes) {
  orvatest::writeFile(path, bytes);
  return path;
}

void TransferEnv::select(const std::string& optionPath, int option, int64_t id) {
  SyncOptionRecord r;
  r.file_id = id;
  r.file_path = optionPath;
  r.option = option;
  int err = 0;
  // In a void function ASSERT_TRUE only returns from select; the calling test carries on.
  ASSERT_TRUE(env.store->addOptionSyncItem(&r, &err));
}

}  // namespace transfertest
