// The upload queue without its threads: request intake and the job key,
// admission by the scheduler's pass, pause, cancel and the freeing of retired
// jobs, each pass and step called directly.
#include <gtest/gtest.h>

#include <json/json.h>

#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"
#include "transfer/rsync/rsync_base.h"
#include "transfer/upload_clock.h"
#include "upload_fixture.h"

namespace uptest {
namespace {

using Queue = UploadTest;

Json::Value parse(const std::string& text) {
  Json::Value v;
  EncodeUtil::getJsonValue(text, v);
  return v;
}

// Two requests for one file spelled differently share the job; a blank at the
// end of a name is another name, and so another file and another job.
TEST_F(Queue, OneJobPerKey) {
  holdJobs();
  const std::string doc = file("Doc.txt");
  file("Doc.txt ");
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    size_t jobs;
  };
  const Case cases[] = {
      {"letter case", request(doc), request(dir / "DOC.TXT"), 1},
      {"trailing separator", request(doc), request(doc + "/"), 1},
      {"parent blanks and case", request(doc, "ab"), request(doc, " AB\r\n"), 1},
      {"trailing blank", request(doc), request(doc + " "), 2},
      {"other parent", request(doc, "12"), request(doc, "13"), 2},
  };
  for (const Case& c : cases) {
    reports().clear();
    ASSERT_EQ(up->prepareUpload(c.first, recordFirst), 0) << c.what;
    EXPECT_EQ(up->schedulePass(), 0);  // the first one runs, the second looks there
    EXPECT_EQ(up->prepareUpload(c.second, recordSecond), 0) << c.what;
    EXPECT_EQ(up->pendingJobs().size() + up->runningJobs().size(), c.jobs) << c.what;
    for (CUploadFile* job : up->pendingJobs()) up->pauseUpload(job->getKey());  // pending: no effect
    EXPECT_EQ(reports().secondCount(), 0u) << c.what;

    // Once the job is gone, the same request makes a new one.
    CUploadFile* old = up->runningJobs().at(0);
    const std::string key = old->getKey();
    up->cancelUpload(key);
    EXPECT_EQ(reports().firstCount(), 0u) << c.what;  // no report for a cancel
    EXPECT_FALSE(old->isFileOpen());
    ASSERT_EQ(up->prepareUpload(c.first, recordFirst), 0) << c.what;
    up->stop();
    EXPECT_EQ(up->pendingJobs().size() + up->runningJobs().size(), 0u);
  }
}

TEST_F(Queue, RefusedRequests) {
  const std::string plain = file("plain.txt");
  const std::string locked = file("locked.txt");
  platform::setFileInUseForTest(locked, true);
  orvatest::writeFile(dir / "sub/x", "x");
  const std::string cases[] = {
      request(""),
      request("/"),
      request("///\r\n"),
      request(dir / "missing.txt"),
      request(dir / "sub"),
      request(locked),
      "{not json",
      "{\"parent\":12,\"local_path\":\"" + plain + "\"}",
      "{\"parent\":\"12\"}",
  };
  for (const std::string& c : cases) EXPECT_EQ(up->prepareUpload(c, recordFirst), 7569) << c;
  platform::setFileInUseForTest(locked, false);
  EXPECT_EQ(up->pendingJobs().size(), 0u);
  EXPECT_EQ(up->uploadWithOption(request(plain), 1), 7511);
  EXPECT_EQ(up->uploadOther(request(plain)), 7511);

  // What an accepted job keeps: the path as given (letter case kept), the key lower-cased.
  ASSERT_EQ(up->prepareUpload(request(dir / "plain.txt//", " P1 "), recordFirst), 0);
  CUploadFile* job = up->pendingJobs().at(0);
  EXPECT_EQ(EncodeUtil::wideToUtf8(job->localPath()), plain);
  EXPECT_EQ(job->getKey(), "p1" + StringUtil::toLower(plain));
  EXPECT_EQ(job->getState(), UPLOAD_QUEUED);
  EXPECT_FALSE(job->init(request(plain), recordFirst));  // only a new job takes a request
}

// One job admitted a pass while fewer than MAX_TRANS_COUNT run.
TEST_F(Queue, AdmissionOnePerPass) {
  params.set(PARAM_MAX_TRANS_COUNT, 2);
  auto hooks = std::make_shared<UploadStageHooks>();
  hooks->run = [](CUploadFile& job) { job.moveState(UPLOAD_QUEUED, UPLOAD_SUCCEEDED); };
  CUploadFile::setStageHooks(hooks);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(up->prepareUpload(request(file("f" + std::to_string(i))), recordFirst), 0);
  const size_t running[] = {1, 2, 2};
  for (size_t n : running) {
    up->schedulePass();
    EXPECT_EQ(up->runningJobs().size(), n);
  }
  up->stepJob(0);  // finishes the first job: it leaves and is retired
  EXPECT_EQ(up->runningJobs().size(), 1u);
  EXPECT_EQ(up->retiredJobs().size(), 1u);
  up->schedulePass();
  EXPECT_EQ(up->runningJobs().size(), 2u);
  EXPECT_EQ(up->pendingJobs().size(), 2u);

  params.set(PARAM_MAX_TRANS_COUNT, 0);
  up->stop();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(up->prepareUpload(request(file("g" + std::to_string(i))), recordFirst), 0);
  up->schedulePass();
  up->schedulePass();
  EXPECT_EQ(up->runningJobs().size(), 0u);
  EXPECT_TRUE(up->start());
  EXPECT_EQ(up->fileThreadCount(), 5u);  // MAX_TRANS_COUNT below 1: five workers
  EXPECT_TRUE(up->start());
  EXPECT_EQ(up->fileThreadCount(), 5u);

  // The rsync engine's stop flag follows start and stopAll.
  EXPECT_EQ(rsyncStopFlag.load(), 0);
  up->stopAll();
  EXPECT_EQ(rsyncStopFlag.load(), 1);
  EXPECT_EQ(up->setRsyncStop(0), 0);
  EXPECT_EQ(rsyncStopFlag.load(), 0);
}

// A paused job goes back to pending, where the scheduler rotates it without
// admitting it, until the same request resumes it.
TEST_F(Queue, PauseRotatesUntilResumed) {
  holdJobs();
  const std::string a = file("a");
  ASSERT_EQ(up->prepareUpload(request(a), recordFirst), 0);
  up->schedulePass();
  ASSERT_EQ(up->prepareUpload(request(file("b")), recordSecond), 0);
  CUploadFile* job = up->runningJobs().at(0);

  up->pauseUpload(StringUtil::toUpper(job->getKey()));  // keys match in any letter case
  ASSERT_EQ(reports().firstCount(), 1u);
  const Json::Value pause = parse(reports().first[0]);
  EXPECT_EQ(pause["state"].asString(), "pause");
  EXPECT_EQ(pause["err_code"].asInt(), 0);
  EXPECT_EQ(pause["file"].asString(), request(a));
  EXPECT_EQ(pause["file_size"].asInt(), 7);
  up->stepJob(0);
  EXPECT_EQ(up->runningJobs().size(), 0u);
  ASSERT_EQ(up->pendingJobs().size(), 2u);
  EXPECT_EQ(up->pendingJobs().back(), job);
  EXPECT_TRUE(job->isFileOpen());
  EXPECT_EQ(job->getState(), UPLOAD_PAUSED);

  up->schedulePass();  // "b" is admitted
  up->stepJob(0);
  up->cancelUpload(up->runningJobs().at(0)->getKey());
  for (int i = 0; i < 3; ++i) {
    up->schedulePass();
    EXPECT_EQ(up->runningJobs().size(), 0u);
    EXPECT_EQ(up->pendingJobs().size(), 1u);
  }
  up->cancelUpload(job->getKey());  // pending: nothing happens
  EXPECT_EQ(job->getState(), UPLOAD_PAUSED);
  EXPECT_EQ(up->prepareUpload(request(a), recordSecond), 0);
  EXPECT_EQ(job->getState(), UPLOAD_QUEUED);
  up->schedulePass();
  EXPECT_EQ(up->runningJobs().size(), 1u);
  EXPECT_EQ(reports().secondCount(), 0u);
}

// Retired jobs are freed no sooner than 121 s later, five a pass at most.
TEST_F(Queue, RetiredJobsFreedAfterGrace) {
  for (int i = 0; i < 12; ++i) ASSERT_EQ(up->prepareUpload(request(file("r" + std::to_string(i))), recordFirst), 0);
  up->stop();
  ASSERT_EQ(up->retiredJobs().size(), 12u);
  for (CUploadFile* job : up->retiredJobs()) EXPECT_EQ(job->getKey(), "");

  const int64_t t = clockNow.load();
  struct Pass {
    int64_t at;
    size_t left;
  };
  const Pass passes[] = {{t + 120, 12}, {t + 121, 7}, {t + 121, 7}, {t + 122, 2}, {t + 123, 0}};
  for (const Pass& p : passes) {
    clockNow = p.at;
    up->schedulePass();
    EXPECT_EQ(up->retiredJobs().size(), p.left) << p.at - t;
  }
}

}  // namespace
}  // namespace uptest
