#pragma once
// The world of an upload test: a fake parameter store bound as the library's
// store, a short tick and a settable seconds clock, local files to upload, and
// callbacks that count what each job reported. The service instance is fresh
// for every test and stopped and released afterwards.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blockdownload/fake_param_manager.h"
#include "support/test_env.h"
#include "transfer/imp_upload.h"
#include "transfer/upload_file.h"

namespace uptest {

// Texts received by the two recording callbacks, in arrival order.
struct Reports {
  std::mutex lock;
  std::vector<std::string> first;
  std::vector<std::string> second;
  void clear();
  size_t firstCount();
  size_t secondCount();
};
Reports& reports();
void recordFirst(const std::string& text, int context);
void recordSecond(const std::string& text, int context);

// The test clock's current second.
extern std::atomic<int64_t> clockNow;

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An upload request text for a local path below parent "12".
  static std::string request(const std::string& localPath, const std::string& parent = "12");
  // Writes a local file and returns its path.
  std::string file(const std::string& name, const std::string& bytes = "content");
  // Jobs stay where their stage steps put them: run holds state 1.
  void holdJobs();

  FakeParamManager params;
  orvatest::TempDir dir{"up"};
  ImpUpload* up = nullptr;
};

}  // namespace uptest
