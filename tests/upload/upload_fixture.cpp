/*
 * Implements the upload test fixture. SetUp points the library's clock at the atomic clockNow,
 * shortens the tick, empties the shared report lists, binds the fake store and then fetches the
 * service. TearDown undoes these steps. Reports are filled from service threads, so every access
 * takes its mutex.
 */
#include "upload_fixture.h"

#include "shared/encode_util.h"
#include "support/test_env.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"

namespace uptest {

// Seconds the service reads through testClock; tests move it to reach time limits such as the 121
// s grace.
std::atomic<int64_t> clockNow{1000000};

namespace {
int64_t testClock() { return clockNow.load(); }
}  // namespace

void Reports::clear() {
  std::lock_guard<std::mutex> hold(lock);
  first.clear();
  second.clear();
}
size_t Reports::firstCount() {
  std::lock_guard<std::mutex> hold(lock);
  return first.size();
}
size_t Reports::secondCount() {
  std::lock_guard<std::mutex> hold(lock);
  return second.size();
}

Reports& reports() {
  static Reports r;
  return r;
}

// This can run on service threads, so it takes the same mutex as the count methods. The int
// argument is ignored.
void recordFirst(const std::string& text, int) {
  std::lock_guard<std::mutex> hold(reports().lock);
  reports().first.push_back(text);
}

void recordSecond(const std::string& text, int) {
  std::lock_guard<std::mutex> hold(reports().lock);
  reports().second.push_back(text);
}

void UploadTest::SetUp() {
  upload_clock::setTickMs(1);
  upload_clock::setClock(testClock);
  clockNow = 1000000;
  reports().clear();
  paramManager = &params;
  up = ImpUpload::getInstance();
  ASSERT_NE(up, nullptr);
}

void UploadTest::TearDown() {
  CUploadFile::setStageHooks(nullptr);
  up->stop();
  ImpUpload::releaseInstance();
  paramManager = nullptr;
  upload_clock::setClock(nullptr);
}

std::string UploadTest::request(const std::string& localPath, const std::string& parent) {
  Json::Value v(Json::objectValue);
  v["parent"] = parent;
  v["local_path"] = localPath;
  v["remote_path"] = "/docs/x";
  return EncodeUtil::toJsonText(v);
}

std::string UploadTest::file(const std::string& name, const std::string& bytes) {
  const std::string path = dir / name;
  orvatest::writeFile(path, bytes);
  return path;
}

void UploadTest::holdJobs() {
  auto hooks = std::make_shared<UploadStageHooks>();
  // An empty run step never moves the state, so an admitted job keeps the state it had.
  hooks->run = [](CUploadFile&) {};
  CUploadFile::setStageHooks(hooks);
}

}  // namespace uptest
