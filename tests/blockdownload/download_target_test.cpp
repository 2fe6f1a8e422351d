// Where a download lands and when it may replace its target: names with
// blanks land at exactly sync folder + server path, whole and by blocks; a
// target that the user changes while the download runs is never replaced;
// the user's files get the modes the user's own programs would give them;
// a final move that runs out of room is the full disk's failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
using orvatest::modeOf;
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
  void waitForNoTask() {
    for (int i = 0; i < 600 && (getRunningDownloads() > 0 || service->taskCount() > 0); ++i) platform::sleepMs(20);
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

// A new file gets 0666 less the umask and its new folders 0777 less it; a
// file the download replaces keeps its permission bits. Whole and by blocks,
// renamed from the cache or copied onto another file system.
TEST_F(DownloadTargetTest, DownloadedFilesGetTheUsersModesNotTheWorkFilesPrivateOne) {
  const std::string otherDisk = world.syncDir + "/other disk";
  fs::create_directories(otherDisk);
  orvatest::SmallDisk disk(otherDisk, "size=16m");
  struct Case {
    const char* name;
    unsigned before;  // the replaced file's mode; 0: a new file in new folders
  };
  const Case cases[] = {{"new", 0}, {"script", 0755}, {"group file", 0664}, {"read-only", 0444}, {"private", 0600}};
  unsigned seed = 70;
  for (unsigned mask : {022u, 002u}) {
    orvatest::ScopedUmask scoped(mask);
    struct Run {
      std::string target;
      std::string bytes;
      unsigned expected;
      std::string newFolder;  // the first folder the download made, or ""
    };
    std::vector<Run> runs;
    for (bool across : {false, true}) {
      if (across && !disk.mounted()) continue;
      for (bool byBlocks : {false, true}) {
        for (const Case& c : cases) {
          const std::string base = (across ? otherDisk : world.syncDir) + "/m" + std::to_string(mask) +
                                   (byBlocks ? " blocks" : " whole");
          const std::string name = c.before ? std::string(c.name) : std::string("made/deeper/") + c.name;
          const std::string bytes = dltest::makeContent(byBlocks ? 2 * kBlock + 11 : 6000, seed++);
          const std::string server = "/m" + std::to_string(mask) + (across ? "/across/" : "/") +
                                     (byBlocks ? "blocks/" : "whole/") + c.name;
          const int64_t id = world.server.putFile(world.user, server, bytes);
          Run run{base + "/" + name, bytes, c.before ? c.before : 0666 & ~mask, c.before ? "" : base + "/made"};
          if (c.before) {
            orvatest::writeFile(run.target, "the user's old content");
            ASSERT_EQ(::chmod(run.target.c_str(), c.before), 0);
          } else {
            fs::create_directories(base);
          }
          ASSERT_TRUE(order(id, run.target)) << run.target;
          runs.push_back(run);
        }
      }
    }
    for (const Run& run : runs) {
      SCOPED_TRACE(run.target + ", umask 0" + std::to_string(mask / 8) + std::to_string(mask % 8));
      Report r;
      ASSERT_TRUE(Recorder::get().waitResult(run.target, r));
      EXPECT_EQ(r.state(), "success") << r.text;
      EXPECT_TRUE(readFile(run.target) == run.bytes);
      EXPECT_EQ(modeOf(run.target), run.expected);
      if (!run.newFolder.empty()) {
        EXPECT_EQ(modeOf(run.newFolder), 0777 & ~mask);
        EXPECT_EQ(modeOf(run.newFolder + "/deeper"), 0777 & ~mask);
      }
    }
  }
  if (!disk.mounted()) GTEST_SKIP() << "only on one file system: " << disk.problem();
}

// The work file is complete but the target's disk has no room for it (the
// move is a copy onto another file system): the failure is the full disk's,
// the target is untouched, no half copy is left and the work file that stays
// is private; the next order, once
// there is room, brings the file.
TEST_F(DownloadTargetTest, AFinalMoveThatRunsOutOfRoomIsAFullDisk) {
  const std::string full = world.syncDir + "/small disk";
  fs::create_directories(full);
  orvatest::SmallDisk disk(full, "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << disk.problem();
  struct Case {
    const char* name;
    size_t size;
    bool existsBefore;
  };
  const Case cases[] = {{"whole.bin", 290000, false}, {"blocks.bin", 3 * kBlock + 5, false},
                        {"replaced blocks.bin", 2 * kBlock, true}};
  struct Order {
    int64_t id;
    std::string target;
    std::string bytes;
    bool existsBefore;
  };
  std::vector<Order> orders;
  unsigned seed = 90;
  for (const Case& c : cases) {
    const std::string bytes = dltest::makeContent(c.size, seed++);
    orders.push_back({world.server.putFile(world.user, std::string("/") + c.name, bytes), full + "/" + c.name, bytes,
                      c.existsBefore});
    if (c.existsBefore) orvatest::writeFile(orders.back().target, "old");
  }
  // One download at a time, each with the disk to itself.
  auto result = [&](const Order& o) {
    waitForNoTask();
    Recorder::get().clear();
    Report r;
    EXPECT_TRUE(order(o.id, o.target) && Recorder::get().waitResult(o.target, r)) << o.target;
    return r;
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.target);
    const Report r = result(o);
    EXPECT_EQ(r.state(), "fail") << r.text;
    EXPECT_EQ(r.err(), FL_DOWNLOAD_NO_SPACE) << r.text;
    EXPECT_EQ(exists(o.target) ? readFile(o.target) : "", o.existsBefore ? "old" : "");
    // The work file that stays for the next try is private again.
    ASSERT_TRUE(exists(workFile(o.target)));
    EXPECT_EQ(modeOf(workFile(o.target)), 0600u);
  }
  EXPECT_EQ(tree(full), std::set<std::string>{"replaced blocks.bin"});  // no copy left half made

  ASSERT_TRUE(disk.remount("size=8m"));
  for (const Order& o : orders) {
    SCOPED_TRACE(o.target);
    const Report r = result(o);
    EXPECT_EQ(r.state(), "success") << r.text;
    EXPECT_TRUE(readFile(o.target) == o.bytes);
  }
}

}  // namespace
