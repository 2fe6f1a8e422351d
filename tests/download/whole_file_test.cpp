// The whole-file download thread against the test server: the file arrives
// with its bytes, reports and watcher calls; failures leave the target alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "download_env.h"
#include "platform/clock.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/download_errors.h"
#include "transfer/download_no_block.h"
#include "transfer/download_registry.h"

namespace {

// Each test gets a logged-in session and fresh work and sync folders under a temp root. The
// registry's temp directory points at the work folder, and the watcher and `downloadContext`
// globals are set.
class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    workDir = root / "downtemp";
    syncDir = root / "sync";
    ASSERT_EQ(::mkdir(workDir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(syncDir.c_str(), 0700), 0);
    reg.setTempDir(EncodeUtil::utf8ToWide(workDir));
    dltest1::clearReports();
    fileMonitor = &monitor;
    // Every report of the download thread must carry this context value.
    downloadContext = 9;
  }
  // The globals are reset because `monitor` is a fixture member that ends with the test.
  void TearDown() override {
    fileMonitor = nullptr;
    downloadContext = 0;
  }

  _ThreadPara para(int64_t id, const std::string& target, int64_t size, const std::string& md5) {
    _ThreadPara p;
    p.fileId = id;
    p.localPath = target;
    // The work file path comes from the registry for the target, so tests can check it is gone
    // afterwards.
    p.tempPath = EncodeUtil::wideToUtf8(reg.getTempFilePath(EncodeUtil::utf8ToWide(target)));
    p.fileSize = size;
    p.md5 = md5;
    p.owner = &reg;
    p.callback = &dltest1::recordReport;
    return p;
  }

  // Registers the download (unless told not to) and runs its thread to the
  // end; `during` runs on the test thread while the download thread runs.
  bool run(const _ThreadPara& p, bool registerTask = true, std::function<void(DownloadTask&)> during = {}) {
    // The worker thread receives only `p`, so the task with its run flag, parameter copy and file
    // lock reaches it through the registry under `taskKey(localPath)`.
    auto t = std::make_shared<DownloadTask>();
    t->running = std::make_shared<std::atomic<bool>>(true);
    t->params = std::make_shared<_ThreadPara>(p);
    t->fileLock = std::make_shared<CriticalSectionLock>();
    if (registerTask) {
      EXPECT_TRUE(reg.addTask(taskKey(p.localPath), t));
    }
    // The task is kept so the stop test can compare it with what stays in the map.
    task = t;
    bool result = false;
    // `result` is written by the worker and read only after the join.
    std::thread worker([&] { result = downloadNoBlockThread(p); });
    if (during) during(*t);
    worker.join();
    return result;
  }

  // Returns every report except the "loading" ones, which leaves the end-of-download texts.
  std::vector<dltest1::Report> finals() const {
    std::vector<dltest1::Report> out;
    for (const auto& r : dltest1::reports())
      if (r.json["state"].asString() != "loading") out.push_back(r);
    return out;
  }

  // Lists the watcher calls around replacing the target, in order: the ignore is added and
  // removed, then the filter.
  std::vector<std::string> replacementCalls(const std::string& target) const {
    return {"add_ignore " + target, "remove_ignore " + target, "add_filter " + target, "remove_filter " + target};
  }

  dltest1::ServerSession session;
  orvatest::TempDir root{"dl1"};
  std::string workDir, syncDir;
  DownloadRegistry reg;
  dltest1::RecordingMonitor monitor;
  DownloadTaskPtr task;
};

// Expects the downloaded bytes at the target, the work file gone and exactly one success text. The
// `file_md5` is the MD5 given in the parameters, here uppercased. Each missing folder is told to
// the watcher before the replacement calls. The task leaves the map and the running count returns
// to 0.
TEST_F(WholeFile, ArrivesWithItsBytesOneFinalTextAndTheWatcherCalls) {
  const std::string bytes = dltest1::makeBytes(200 * 1024);
  const std::string md5 = StringUtil::toUpper(dltest1::md5Of(bytes));
  int64_t id = session.server.putFile(session.user, "/a.bin", bytes);
  // A late answer keeps the transfer running long enough for several progress calls.
  session.server.armFault({testserver::FaultKind::Delay, "/files/data", 2500, 1, "", ""});
  const std::string target = syncDir + "/sub/deep/a.bin";

  uint64_t started = platform::tickCountMs();
  ASSERT_TRUE(run(para(id, target, static_cast<int64_t>(bytes.size()), md5)));
  uint64_t elapsed = platform::tickCountMs() - started;

  EXPECT_EQ(orvatest::readFile(target), bytes);
  // The zero size and empty MD5 do not matter here; this call only derives the work file path.
  EXPECT_FALSE(orvatest::exists(para(id, target, 0, "").tempPath));

  auto done = finals();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json["state"].asString(), "success");
  EXPECT_EQ(done[0].json["err_code"].asInt(), 0);
  EXPECT_EQ(done[0].json["now_size"].asInt64(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(done[0].json["file_size"].asInt64(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(done[0].json["file_id"].asInt64(), id);
  EXPECT_EQ(done[0].json["file_md5"].asString(), md5);
  EXPECT_EQ(done[0].json["file_path"].asString(), target);
  EXPECT_EQ(done[0].context, 9);

  std::vector<dltest1::Report> loading;
  for (const auto& r : dltest1::reports())
    if (r.json["state"].asString() == "loading") loading.push_back(r);
  ASSERT_FALSE(loading.empty());  // the first progress call reports at once
  // Loading texts come at most about once a second plus the first. For example, an elapsed time of
  // 2600 ms allows 2 + 2 = 4 texts.
  EXPECT_LE(loading.size(), 2 + elapsed / 1000);
  for (size_t i = 0; i < loading.size(); ++i) {
    EXPECT_EQ(loading[i].context, 9);
    EXPECT_LE(loading[i].json["now_size"].asInt64(), static_cast<int64_t>(bytes.size()));
    if (i > 0) {
      EXPECT_GE(loading[i].tick - loading[i - 1].tick, 500u);  // the limit is 1000 ms; slack for load
    }
  }

  // Each missing folder on the path gets its own ignore pair, parent first.
  std::vector<std::string> expected = {"add_ignore " + syncDir + "/sub", "remove_ignore " + syncDir + "/sub",
                                       "add_ignore " + syncDir + "/sub/deep",
                                       "remove_ignore " + syncDir + "/sub/deep"};
  for (const auto& c : replacementCalls(target)) expected.push_back(c);
  EXPECT_EQ(monitor.calls(), expected);

  EXPECT_EQ(reg.findTask(taskKey(target)), nullptr);
  EXPECT_EQ(getRunningDownloads(), 0);
}

// Folder names keep their blanks, including the trailing one in "sub ", both on disk and in the
// watcher calls.
TEST_F(WholeFile, FoldersWithBlanksAreMadeAndToldToTheWatcherAsNamed) {
  int64_t id = session.server.putFile(session.user, "/x.bin", "abc");
  const std::string target = syncDir + "/sub / deep/x .bin";
  ASSERT_TRUE(run(para(id, target, 3, dltest1::md5Of("abc"))));
  EXPECT_EQ(orvatest::readFile(target), "abc");
  std::vector<std::string> expected = {"add_ignore " + syncDir + "/sub ", "remove_ignore " + syncDir + "/sub ",
                                       "add_ignore " + syncDir + "/sub / deep",
                                       "remove_ignore " + syncDir + "/sub / deep"};
  for (const auto& c : replacementCalls(target)) expected.push_back(c);
  EXPECT_EQ(monitor.calls(), expected);
}

TEST_F(WholeFile, AnEmptyFileMakesAnEmptyTarget) {
  int64_t id = session.server.putFile(session.user, "/empty", "");
  const std::string target = syncDir + "/empty";
  // A zero-byte file with MD5_EMPTY still creates the target and reports success.
  ASSERT_TRUE(run(para(id, target, 0, MD5_EMPTY)));
  EXPECT_TRUE(orvatest::exists(target));
  EXPECT_EQ(orvatest::readFile(target), "");
  auto done = finals();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json["state"].asString(), "success");
}

// Each case first writes "precious" to the target. A failure must leave it unchanged, make no
// watcher calls and send one "fail" text. The task is removed either way. A body cut off after
// 1000 bytes may fail with any transport code, but the reported size must stay below the full
// size.
TEST_F(WholeFile, FailuresLeaveAnExistingTargetAsItWas) {
  const std::string bytes = dltest1::makeBytes(64 * 1024, 2);
  int64_t id = session.server.putFile(session.user, "/b.bin", bytes);
  const std::string target = syncDir + "/b.bin";
  struct Case {
    const char* name;
    bool arm;
    testserver::Fault fault;
    std::string md5;
    int expected;  // -1: any transport failure
  } cases[] = {
      {"MD5 differs", false, {}, dltest1::md5Of("something else"), FL_DOWNLOAD_MD5_ERROR},
      {"connection cut in the body", true, {testserver::FaultKind::CutBody, "/files/data", 1000, 1, "", ""},
       dltest1::md5Of(bytes), -1},
      {"status 500", true, {testserver::FaultKind::Status, "/files/data", 500, 1, "", ""}, dltest1::md5Of(bytes),
       CURLE_WRITE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvatest::writeFile(target, "precious");
    dltest1::clearReports();
    session.server.clearFaults();
    if (c.arm) session.server.armFault(c.fault);
    EXPECT_FALSE(run(para(id, target, static_cast<int64_t>(bytes.size()), c.md5)));
    EXPECT_EQ(orvatest::readFile(target), "precious");
    EXPECT_TRUE(monitor.calls().empty());
    auto done = finals();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].json["state"].asString(), "fail");
    int err = done[0].json["err_code"].asInt();
    if (c.expected == -1) {
      EXPECT_NE(err, 0);
      EXPECT_LT(done[0].json["now_size"].asInt64(), static_cast<int64_t>(bytes.size()));
    } else {
      EXPECT_EQ(err, c.expected);
    }
    EXPECT_EQ(reg.findTask(taskKey(target)), nullptr);
  }
}

// The target path holds a folder, so replacing it fails with FL_DOWNLOAD_RENAME_ERROR. The
// replacement watcher calls were still made, and the folder's contents are kept.
TEST_F(WholeFile, ATargetThatCannotBeReplacedIsReportedAndKept) {
  const std::string bytes = dltest1::makeBytes(1000, 3);
  int64_t id = session.server.putFile(session.user, "/c.bin", bytes);
  // A folder in the target's place: the rename onto it fails.
  const std::string target = syncDir + "/c.bin";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  orvatest::writeFile(target + "/inside", "kept");

  EXPECT_FALSE(run(para(id, target, 1000, dltest1::md5Of(bytes))));
  EXPECT_EQ(orvatest::readFile(target + "/inside"), "kept");
  auto done = finals();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json["state"].asString(), "fail");
  EXPECT_EQ(done[0].json["err_code"].asInt(), FL_DOWNLOAD_RENAME_ERROR);
  EXPECT_EQ(monitor.calls(), replacementCalls(target));
}

// The target's folder cannot be made because the disk is full (a tmpfs
// without a free inode; the work file waits on another disk): the failure is
// the full disk's, which is retried once there is room, not a folder error.
TEST_F(WholeFile, AFolderThatAFullDiskCannotTakeIsToldAsAFullDisk) {
  // Mounts a 1 MB tmpfs with two inodes over the sync folder; the test is skipped when the mount
  // is not possible.
  orvatest::SmallDisk disk(syncDir, "size=1m,nr_inodes=2");
  if (!disk.mounted()) GTEST_SKIP() << disk.problem();
  orvatest::writeFile(syncDir + "/filler", "");  // the last free inode
  const std::string bytes = dltest1::makeBytes(1000, 5);
  const int64_t id = session.server.putFile(session.user, "/new/e.bin", bytes);
  const std::string target = syncDir + "/new/e.bin";

  // Creating "new" needs an inode the disk no longer has, and the failure must report
  // FL_DOWNLOAD_NO_SPACE, not a folder error.
  EXPECT_FALSE(run(para(id, target, 1000, dltest1::md5Of(bytes))));
  auto done = finals();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json["state"].asString(), "fail");
  EXPECT_EQ(done[0].json["err_code"].asInt(), FL_DOWNLOAD_NO_SPACE);
  EXPECT_FALSE(orvatest::exists(syncDir + "/new"));
}

// Without a registered task the thread reports FL_DOWNLOAD_NO_TASK with size 0, creates no target
// and sends no request to the server.
TEST_F(WholeFile, WithoutARegisteredTaskItReportsAndTouchesNothing) {
  int64_t id = session.server.putFile(session.user, "/d.bin", "data");
  const std::string target = syncDir + "/d.bin";
  EXPECT_FALSE(run(para(id, target, 4, dltest1::md5Of("data")), false));
  auto done = finals();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].json["err_code"].asInt(), FL_DOWNLOAD_NO_TASK);
  EXPECT_EQ(done[0].json["now_size"].asInt64(), 0);
  EXPECT_FALSE(orvatest::exists(target));
  EXPECT_TRUE(session.server.requests("/files/data").empty());
}

// The server holds its answer for 3000 ms, and the run flag is cleared after 300 ms, once as a
// pause and once with the cancel-all flag set. Neither sends an end text or creates the target.
TEST_F(WholeFile, AStoppedDownloadSendsNothing) {
  const std::string bytes = dltest1::makeBytes(5000, 4);
  int64_t id = session.server.putFile(session.user, "/e.bin", bytes);
  const std::string target = syncDir + "/e.bin";
  for (bool cancelAll : {false, true}) {
    SCOPED_TRACE(cancelAll ? "cancel-all" : "pause");
    dltest1::clearReports();
    session.server.clearFaults();
    session.server.armFault({testserver::FaultKind::Delay, "/files/data", 3000, 1, "", ""});
    reg.cancelAllFlag = false;
    EXPECT_FALSE(run(para(id, target, 5000, dltest1::md5Of(bytes)), true, [&](DownloadTask& t) {
      platform::sleepMs(300);
      if (cancelAll) reg.cancelAllFlag = true;
      t.running->store(false);
    }));
    EXPECT_TRUE(finals().empty());
    EXPECT_FALSE(orvatest::exists(target));
    DownloadTaskPtr left = reg.findTask(taskKey(target));
    // On a cancel-all the task stays in the map with all its parts released, and the test clears
    // the map itself. On a pause the task is removed.
    if (cancelAll) {
      // Left in the map for the cancel-all to remove, with its parts let go.
      ASSERT_EQ(left, task);
      EXPECT_EQ(left->running, nullptr);
      EXPECT_EQ(left->params, nullptr);
      EXPECT_EQ(left->fileLock, nullptr);
      EXPECT_EQ(left->tempFile, nullptr);
      reg.taskMap.clear();
    } else {
      EXPECT_EQ(left, nullptr);
    }
  }
  reg.cancelAllFlag = false;
}

}  // namespace
