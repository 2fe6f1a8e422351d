// The upload service with its threads: stop while jobs send, one worker per
// job under churn, and the home-page request against the test server.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "blockdownload/download_fixture.h"
#include "platform/dynamic_library.h"
#include "transfer/raw_http_peer.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "upload_fixture.h"

namespace uptest {
namespace {

using Threads = UploadTest;

// Polls until the condition holds or 20 s went by (a hung service, not a speed check).
template <typename F>
bool eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Jobs that reached their block phase, block threads alive, are all retired
// by stop: none is lost, no thread of the service or of a job stays alive,
// and every local file is closed.
TEST_F(Threads, StopRetiresRunningJobs) {
  auto hooks = std::make_shared<UploadStageHooks>();
  hooks->run = [](CUploadFile& job) { job.moveState(UPLOAD_QUEUED, UPLOAD_PREPARED); };
  hooks->startBlocks = [](CUploadFile& job) {
    if (job.startBlockThreads(2)) job.moveState(UPLOAD_PREPARED, UPLOAD_BLOCKS_STARTED);
  };
  hooks->checkFinished = [](CUploadFile&) {};  // never done
  CUploadFile::setStageHooks(hooks);
  ASSERT_TRUE(up->init("{\"cookie_file\":\"c\",\"url\":\"http://127.0.0.1:1\"}"));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(up->prepareUpload(request(file("s" + std::to_string(i))), recordFirst), 0);
  ASSERT_TRUE(eventually([&] {
    auto jobs = up->runningJobs();
    if (jobs.size() != 3) return false;
    for (CUploadFile* j : jobs) {
      if (j->getState() != UPLOAD_BLOCKS_STARTED || j->liveBlockThreads() != 2) return false;
    }
    return true;
  }));
  const std::vector<CUploadFile*> jobs = up->runningJobs();

  up->stopAll();  // the workers' last steps may take jobs out of the running list
  up->stop();
  EXPECT_EQ(up->liveThreadCount(), 0);
  EXPECT_EQ(up->fileThreadCount(), 0u);
  EXPECT_TRUE(up->runningJobs().empty());
  EXPECT_TRUE(up->pendingJobs().empty());
  const std::vector<CUploadFile*> retired = up->retiredJobs();
  EXPECT_EQ(std::set<CUploadFile*>(retired.begin(), retired.end()), std::set<CUploadFile*>(jobs.begin(), jobs.end()));
  for (CUploadFile* j : retired) {
    EXPECT_FALSE(j->isFileOpen());
    EXPECT_EQ(j->blockThreadCount(), 0u);
    EXPECT_EQ(j->liveBlockThreads(), 0);
    EXPECT_TRUE(j->isRetired());
  }
  EXPECT_EQ(reports().firstCount(), 0u);

  // A later start begins afresh: a new request is admitted again.
  EXPECT_TRUE(up->start());
  ASSERT_EQ(up->prepareUpload(request(dir / "s0"), recordFirst), 0);
  EXPECT_TRUE(eventually([&] { return up->runningJobs().size() == 1; }));
}

// Jobs leave the running list while workers step: positions shift under the
// workers, yet no job is ever in two steps at once.
TEST_F(Threads, OneWorkerPerJob) {
  struct Watch {
    std::mutex lock;
    std::set<CUploadFile*> inStep;
    std::atomic<int> overlaps{0};
    std::atomic<int> steps{0};
  };
  auto watch = std::make_shared<Watch>();
  auto hooks = std::make_shared<UploadStageHooks>();
  hooks->run = [watch](CUploadFile& job) {
    {
      std::lock_guard<std::mutex> hold(watch->lock);
      if (!watch->inStep.insert(&job).second) ++watch->overlaps;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    {
      std::lock_guard<std::mutex> hold(watch->lock);
      watch->inStep.erase(&job);
    }
    // Every third step of the service finishes a job.
    if (++watch->steps % 3 == 0) job.moveState(UPLOAD_QUEUED, UPLOAD_SUCCEEDED);
  };
  CUploadFile::setStageHooks(hooks);
  const int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(up->prepareUpload(request(file("j" + std::to_string(i))), recordFirst), 0);
  ASSERT_TRUE(up->start());
  ASSERT_TRUE(eventually([&] { return up->retiredJobs().size() == static_cast<size_t>(kJobs); }));
  EXPECT_EQ(watch->overlaps.load(), 0);
  up->stop();
}

// The home page comes from the server's "/url/home"; only a web address is handed on.
TEST(UploadHome, HomeUrlFromTheServer) {
  upload_clock::setTickMs(1);
  dltest::ServerWorld world;
  ASSERT_TRUE(world.start());
  ImpUpload* up = ImpUpload::getInstance();
  ASSERT_TRUE(up->init("{\"cookie_file\":\"" + (world.root / "cookies") + "\",\"url\":\"" +
                       world.server.apiUrl("") + "\"}"));
  EXPECT_EQ(up->getHomeUrl(), world.server.baseUrl() + "/orvanta/index.php?r=site/home");
  auto home = world.server.requests("/url/home");
  ASSERT_EQ(home.size(), 1u);
  EXPECT_TRUE(home[0].sessionValid);
  EXPECT_EQ(home[0].fields.count("empty_data"), 1u);

  struct Case {
    testserver::FaultKind kind;
    int value;
  };
  const Case failures[] = {{testserver::FaultKind::Status, 500}, {testserver::FaultKind::Errno, 603},
                           {testserver::FaultKind::Drop, 0}};
  for (const Case& c : failures) {
    testserver::Fault f;
    f.kind = c.kind;
    f.route = "/url/home";
    f.value = c.value;
    world.server.armFault(f);
    EXPECT_EQ(up->getHomeUrl(), "") << c.value;
  }
  up->stop();
  ImpUpload::releaseInstance();
}

// What the reply's "url" may be: only an http or https address is handed on,
// whatever "result" says; anything else, or a status other than 200, gives "".
TEST(UploadHome, OnlyWebAddressesHandedOn) {
  upload_clock::setTickMs(1);
  orvatest::RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  ImpUpload* up = ImpUpload::getInstance();
  ASSERT_TRUE(up->init("{\"cookie_file\":\"c\",\"url\":\"" + peer.url("/api") + "\"}"));
  struct Case {
    int status;
    const char* body;
    const char* url;
  };
  const Case cases[] = {
      {200, "{\"result\":\"success\",\"url\":\"https://disk.example/home\"}", "https://disk.example/home"},
      {200, "{\"result\":\"failure\",\"url\":\"HTTP://disk.example/\"}", "HTTP://disk.example/"},
      {200, "{\"result\":\"success\",\"url\":\"\"}", ""},
      {200, "{\"result\":\"success\",\"url\":\"file:///etc/passwd\"}", ""},
      {200, "{\"result\":\"success\",\"url\":\"javascript:alert(1)\"}", ""},
      {200, "{\"result\":\"success\",\"url\":null}", ""},
      {200, "<html>", ""},
      {404, "{\"url\":\"http://disk.example/\"}", ""},
  };
  for (const Case& c : cases) {
    peer.setAnswer(c.status, c.body);
    EXPECT_EQ(up->getHomeUrl(), c.url) << c.body;
  }
  const auto sent = peer.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().head.rfind("POST /api/url/home ", 0), 0u) << sent.back().head;
  EXPECT_EQ(sent.back().body, "empty_data = 1");
  EXPECT_FALSE(up->init("{\"url\":\"x\"}"));
  EXPECT_FALSE(up->init(""));
  up->stop();
  ImpUpload::releaseInstance();
}

// A client that quits or unloads the library without stopping uploads: the
// threads that init started are ended before their code goes away.
TEST(UploadUnload, ExitOrUnloadWithoutStop) {
  const std::string config = "{\"cookie_file\":\"c\",\"url\":\"http://127.0.0.1:1\"}";
  {
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.open("OV_Transfer.dll")) << lib.lastError();
    typedef IUpload* (*CreateFn)();
    auto create = lib.function<CreateFn>("createIUpload");
    ASSERT_NE(create, nullptr);
    IUpload* service = create();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->init(config));
    lib.close();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a thread left behind would run unmapped code

  const std::string program = orvatest::binDir() + "/upload_exit_helper";
  orvatest::TempDir dir("exit");
  orvatest::writeFile(dir / "f", "x");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string file = dir / "f";
    execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace uptest
