// Where a download lands and when it may replace its target: names with
// blanks land at exactly sync folder + server path, whole and by blocks; a
// target that the user changes while the download runs is never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "download_fixture.h"
#include "include/i_file_monitor.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "recorder.h"
#include "support/test_env.h"
#include "transfer/download_errors.h"
#include "transfer/download_task.h"
#include "transfer/imp_download.h"

namespace {

using dltest::Recorder;
using dltest::Report;
using orvatest::exists;
using orvatest::readFile;
namespace fs = std::filesystem;

constexpr size_t kBlock = 262144;       // the server's block size
constexpr int64_t kSmallLimit = 300000;  // below: whole file; at or above: by blocks

std::wstring W(const std::string& s) { return platform::utf8ToWide(s); }

// Every path below a folder, relative to it.
std::set<std::string> tree(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

// Records the paths the download tells the watcher to disregard.
class IgnoreRecorder : public IFileMonitor {
 public:
  bool start() override { return true; }
  bool stop() override { return true; }
  void addTempIgnorePath(const std::wstring& p) override { add(p); }
  void removeTempIgnorePath(const std::wstring& p) override { add(p); }
  void setNotifyCallback(EngineNotifyCallback, intptr_t) override {}
  void setUserManager(IUserManager*) override {}
  void setLocalStore(ILocalStore*) override {}
  void addFilterName(const std::wstring& p) override { add(p); }
  void removeFilterName(const std::wstring& p) override { add(p); }
  std::set<std::string> paths() {
    std::lock_guard<std::mutex> hold(lock_);
    return paths_;
  }

 private:
  void add(const std::wstring& p) {
    std::lock_guard<std::mutex> hold(lock_);
    paths_.insert(platform::wideToUtf8(p));
  }
  std::mutex lock_;
  std::set<std::string> paths_;
};

class DownloadTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.start());
    world.params.set(PARAM_IF_SMALL_BLOCK_SIZE, kSmallLimit);
    world.params.set(PARAM_MAX_TRANS_COUNT, 20);
    Recorder::get().clear();
    service = ImpDownload::getInstance();
    service->resumeDownloads();
    ASSERT_TRUE(service->init());
  }
  void TearDown() override {
    for (int i = 0; i < 600 && (getRunningDownloads() > 0 || service->taskCount() > 0); ++i) platform::sleepMs(50);
    ImpDownload::releaseInstance();
  }

  bool order(int64_t id, const std::string& path) {
    int err = 0;
    return service->downloadFile(id, W(path), &err, &Recorder::callback);
  }
  std::string workFile(const std::string& path) { return platform::wideToUtf8(service->getTempFilePath(W(path))); }
  std::string stateFile(const std::string& path) {
    return platform::wideToUtf8(service->getBlockStatePath(W(path)));
  }

  dltest::ServerWorld world;
  ImpDownload* service = nullptr;
};

TEST_F(DownloadTargetTest, NamesWithBlanksLandAtExactlyTheirServerPath) {
  const char* const paths[] = {
      "/dir /a.txt",          // a folder with a trailing blank
      "/ lead/b.txt",         // a leading blank
      "/in side/c d.txt",     // blanks inside only
      "/报告 /文件 .doc",      // CJK with trailing blanks
      "/top /sub /e.bin ",    // folders and a file, each with a trailing blank
  };
  struct Item {
    std::string target;
    std::string bytes;
  };
  IgnoreRecorder monitor;
  service->setFileMonitor(&monitor);
  std::vector<Item> items;
  std::set<std::string> expected;
  unsigned seed = 1;
  for (const char* path : paths) {
    for (bool byBlocks : {false, true}) {
      const std::string server = std::string(byBlocks ? "/blocks" : "/whole") + path;
      const std::string bytes = dltest::makeContent(byBlocks ? 2 * kBlock + 7 : 5000, seed++);
      const int64_t id = world.server.putFile(world.user, server, bytes);
      items.push_back({world.syncDir + server, bytes});
      ASSERT_TRUE(order(id, items.back().target)) << server;
      // The file and every folder above it, as the server names them.
      for (fs::path p = server.substr(1); !p.empty(); p = p.parent_path()) expected.insert(p.string());
    }
  }
  for (const Item& item : items) {
    Report r;
    ASSERT_TRUE(Recorder::get().waitResult(item.target, r)) << item.target;
    EXPECT_EQ(r.state(), "success") << r.text;
    EXPECT_TRUE(readFile(item.target) == item.bytes) << item.target;
  }
  EXPECT_EQ(tree(world.syncDir), expected);  // no folder without its blanks
  EXPECT_TRUE(tree(world.tempDir).empty());  // no work file or block-state file left
  // The watcher was told the very paths that were made.
  for (const std::string& p : monitor.paths()) EXPECT_TRUE(expected.count(p.substr(world.syncDir.size() + 1))) << p;
  service->setFileMonitor(nullptr);
}

TEST_F(DownloadTargetTest, ATargetChangedWhileTheDownloadRunsStaysAsTheUserLeftIt) {
  enum class Action { None, Edit, Create, Remove, Replace };
  struct Case {
    const char* name;
    Action action;
    bool existsBefore;
  };
  const Case cases[] = {
      {"untouched", Action::None, true}, {"untouched, new", Action::None, false},
      {"edited", Action::Edit, true},    {"created", Action::Create, false},
      {"removed", Action::Remove, true}, {"replaced", Action::Replace, true},
  };
  // Every transfer is held a while, so the user's change comes first.
  world.server.armFault({testserver::FaultKind::Delay, "/files/data", 1500, 100, "", ""});
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 1500, 100, "", ""});
  struct Run {
    const Case* c;
    std::string target;
    std::string bytes;
  };
  std::vector<Run> runs;
  unsigned seed = 40;
  for (const Case& c : cases) {
    for (bool byBlocks : {false, true}) {
      const std::string name = std::string(c.name) + (byBlocks ? " blocks" : " whole");
      const std::string bytes = dltest::makeContent(byBlocks ? 2 * kBlock + 3 : 7000, seed++);
      const int64_t id = world.server.putFile(world.user, "/" + name, bytes);
      const std::string target = world.syncDir + "/" + name;
      if (c.existsBefore) orvatest::writeFile(target, "the user's old file");
      ASSERT_TRUE(order(id, target)) << name;
      runs.push_back({&c, target, bytes});
    }
  }
  for (const Run& run : runs) {
    switch (run.c->action) {
      case Action::None: break;
      case Action::Edit: orvatest::writeFile(run.target, "the user's edit, longer than before"); break;
      case Action::Create: orvatest::writeFile(run.target, "made by the user"); break;
      case Action::Remove: fs::remove(run.target); break;
      case Action::Replace:
        orvatest::writeFile(run.target + ".new", "the user's old file");  // same size, another file
        fs::rename(run.target + ".new", run.target);
        break;
    }
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.target);
    Report r;
    ASSERT_TRUE(Recorder::get().waitResult(run.target, r));
    switch (run.c->action) {
      case Action::None:
        EXPECT_EQ(r.state(), "success") << r.text;
        EXPECT_TRUE(readFile(run.target) == run.bytes);
        break;
      case Action::Edit:
        EXPECT_EQ(r.state(), "fail");
        EXPECT_EQ(r.err(), FL_DOWNLOAD_TARGET_CHANGED);
        EXPECT_EQ(readFile(run.target), "the user's edit, longer than before");
        break;
      case Action::Create:
        EXPECT_EQ(r.err(), FL_DOWNLOAD_TARGET_CHANGED);
        EXPECT_EQ(readFile(run.target), "made by the user");
        break;
      case Action::Remove:
        EXPECT_EQ(r.err(), FL_DOWNLOAD_TARGET_CHANGED);
        EXPECT_FALSE(exists(run.target));
        break;
      case Action::Replace:
        EXPECT_EQ(r.err(), FL_DOWNLOAD_TARGET_CHANGED);
        EXPECT_EQ(readFile(run.target), "the user's old file");
        break;
    }
    if (run.c->action != Action::None) {
      EXPECT_EQ(r.state(), "fail");
    }
    EXPECT_FALSE(exists(workFile(run.target)));
    EXPECT_FALSE(exists(stateFile(run.target)));
  }
}

}  // namespace
