// The download manager against the test server through the real transfer
// library: what it queues, how many it lets run, what a success writes and
// announces, how failures are retried, and a pause in the middle.
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "synccore/engine_runtime.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_download_manager.h"
#include "testserver/sums.h"
#include "transfer_env.h"

using enginetest::EngineEnv;
using testserver::Fault;
using testserver::FaultKind;
using namespace transfertest;

namespace {

FileDownloadManager& dm() { return *FileDownloadManager::getInstance(); }

std::string bytesOf(size_t n, char c) { return std::string(n, c); }

struct ServerFile {
  int64_t id;
  std::string local;
  int64_t size;
};

// Puts `count` files on the server below /docs and returns their records.
std::vector<ServerFile> putFiles(TransferEnv& t, int count, size_t size) {
  std::vector<ServerFile> out;
  for (int i = 0; i < count; ++i) {
    const std::string name = "/docs/f" + std::to_string(i) + ".bin";
    const int64_t id = t.s.server.putFile(t.s.ann, name, bytesOf(size, static_cast<char>('a' + i)));
    out.push_back({id, t.env.myFiles() + name, static_cast<int64_t>(size)});
  }
  return out;
}

FileInfo recordOf(const ServerFile& f) {
  FileInfo r = EngineEnv::record(f.local, f.id, 1);
  r.size = f.size;
  return r;
}

size_t downloadedCount() { return noticesWithId("2").size(); }

// The target of a download as the last sync left it: on disk with its row.
void placeSyncedTarget(TransferEnv& t, const ServerFile& f, const std::string& bytes) {
  platform::makeDirs(FileFolderUtil::getParentDir(f.local));
  orvatest::writeFile(f.local, bytes);
  t.env.addFile(EngineEnv::record(f.local, f.id, 1, testserver::md5Hex(bytes)));
}

}  // namespace

TEST(DownloadManager, AddResultsAndARunningFile) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 1, 64);
  const int64_t saved = maxFileSize;
  maxFileSize = 1000;
  FileInfo atLimit = recordOf(files[0]);
  atLimit.size = 1000;
  FileInfo folder = recordOf(files[0]);
  folder.type = 0;
  FileInfo otherPath = recordOf(files[0]);
  otherPath.file_path = t.env.myFiles() + "/elsewhere.bin";
  struct Case {
    const char* what;
    FileInfo record;
    int result;
  } cases[] = {{"size at the limit", atLimit, 0},
               {"a folder", folder, 0},
               {"new", recordOf(files[0]), 2},
               {"same id waiting", recordOf(files[0]), 1},
               {"same id, other path", otherPath, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dm().addDownloadFileInfo(c.record), c.result);
  }
  maxFileSize = saved;
  EXPECT_EQ(dm().waitingCount(), 1u);

  t.s.server.armFault({FaultKind::Delay, "/files/data", 500, 1});
  dm().startDownloads();
  EXPECT_EQ(dm().runningCount(), 1u);
  EXPECT_EQ(dm().addDownloadFileInfo(recordOf(files[0])), 1);
  EXPECT_EQ(dm().waitingCount(), 0u);
  EXPECT_FALSE(dm().isIdle());
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return downloadedCount() == 1 && dm().isIdle(); }));
  EXPECT_EQ(t.download->orders().size(), 1u);
}

TEST(DownloadManager, SuccessWritesTheRowAndAnnounces) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const int64_t docs = t.s.server.mkdir(t.s.ann, "/docs");
  const int64_t own = t.s.server.putFile(t.s.ann, "/docs/a.txt", "hello");
  const int64_t bob = t.s.server.addUser("corp", "bob", "pw");
  const int64_t proj = t.s.server.mkdir(bob, "/proj");
  const int64_t plan = t.s.server.putFile(bob, "/proj/plan.txt", "plan!");
  t.s.server.share(proj, t.s.ann, 1);
  t.env.addFile(EngineEnv::record(t.env.myFiles() + "/docs", docs, 0));

  const std::string ownPath = t.env.myFiles() + "/docs/a.txt";
  const std::string planPath = t.env.shares() + "/bob/proj/plan.txt";
  FileInfo a = EngineEnv::record(ownPath, own, 1);
  a.size = 5;
  FileInfo p = EngineEnv::record(planPath, plan, 1);
  p.size = 5;
  // A name ending in a blank keeps it from the report to the row.
  const int64_t blank = t.s.server.putFile(t.s.ann, "/docs/ends in a blank.txt ", "blank");
  const std::string blankPath = t.env.myFiles() + "/docs/ends in a blank.txt ";
  FileInfo b = EngineEnv::record(blankPath, blank, 1);
  b.size = 5;
  ASSERT_EQ(dm().addDownloadFileInfo(a), 2);
  ASSERT_EQ(dm().addDownloadFileInfo(p), 2);
  ASSERT_EQ(dm().addDownloadFileInfo(b), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return downloadedCount() == 3 && dm().isIdle(); }));
  EXPECT_EQ(orvatest::readFile(blankPath), "blank");
  EXPECT_EQ(t.env.fileRow(blankPath)["hash_old"].asString(), "8e15625d6c158ec48f374efb77bd2714");

  EXPECT_EQ(orvatest::readFile(ownPath), "hello");
  const Json::Value row = t.env.fileRow(ownPath);
  EXPECT_EQ(row["hash_old"].asString(), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(row["hash_new"].asString(), "");
  EXPECT_EQ(row["owner"].asString(), std::to_string(t.s.ann));
  EXPECT_EQ(row["file_id"].asString(), std::to_string(own));
  EXPECT_EQ(row["parent_id"].asString(), std::to_string(docs));
  EXPECT_EQ(row["type"].asString(), "1");
  EXPECT_EQ(row["size"].asString(), "5");
  EXPECT_EQ(row["changed"].asString(), "0");
  EXPECT_TRUE(hasNotice("2", "{\"file_path\":\"" + ownPath +
                                "\",\"msg\":\"文件下载成功\",\"msg_id\":\"2\",\"msg_time\":\"@T@\",\"size\":\"5\","
                                "\"type\":\"tray_msg\"}\n"));

  // A received share takes its privileges and owner from the server.
  const Json::Value shared = t.env.fileRow(planPath);
  EXPECT_EQ(shared["authority"].asString(), "preview|download");
  EXPECT_EQ(shared["owner"].asString(), std::to_string(bob));
  EXPECT_EQ(shared["shared"].asString(), "1");
  EXPECT_EQ(dm().getTotalBytes(), 15u);
  EXPECT_EQ(dm().getCompletedBytes(), 15u);
  dm().resetCycle();
  EXPECT_EQ(dm().getTotalBytes(), 0u);
  EXPECT_EQ(dm().getCompletedBytes(), 0u);
}

TEST(DownloadManager, ReportsThatOnlyAnnounce) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const std::string path = t.env.myFiles() + "/x.bin";
  dm().handleDownloadProgress(downloadReport(9, path, 300, "loading"));
  EXPECT_TRUE(hasNotice("4", "{\"file_path\":\"" + path +
                                "\",\"msg\":\"文件正在下载\",\"msg_id\":\"4\",\"msg_time\":\"@T@\",\"now_size\":\"150\","
                                "\"size\":\"300\",\"type\":\"tray_msg\"}\n"));

  // A pause or cancel report is announced as a failure; the lists stay.
  FileInfo r = EngineEnv::record(path, 9, 1);
  ASSERT_EQ(dm().addDownloadFileInfo(r), 2);
  for (const char* state : {"pause", "CANCEL"}) {
    enginetest::clearNotices();
    dm().handleDownloadProgress(downloadReport(9, path, 300, state, "", 7557));
    EXPECT_TRUE(hasNotice("3", "{\"file_path\":\"" + path +
                                  "\",\"msg\":\"文件下载失败, error code:7557\",\"msg_errno\":\"7557\","
                                  "\"msg_id\":\"3\",\"msg_time\":\"@T@\",\"size\":\"300\",\"type\":\"tray_msg\"}\n"))
        << state;
    EXPECT_EQ(dm().waitingCount(), 1u);
  }
  // Without a path, or without a state, nothing happens.
  enginetest::clearNotices();
  dm().handleDownloadProgress(downloadReport(9, "", 300, "fail"));
  dm().handleDownloadProgress("{\"file_id\":9,\"file_path\":\"" + path + "\"}");
  dm().handleDownloadProgress("not json");
  EXPECT_TRUE(enginetest::notices().empty());
  EXPECT_EQ(dm().waitingCount(), 1u);
}

TEST(DownloadManager, NeverMoreThanTheLimitAndAFreedSlotIsRefilled) {
  TransferEnv t(2);
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 10, 2000);
  for (const auto& f : files) ASSERT_EQ(dm().addDownloadFileInfo(recordOf(f)), 2);
  t.s.server.armFault({FaultKind::Delay, "/files/data", 200, 10});

  size_t mostRunning = 0;
  bool refilled = true;
  auto pump = [&] {
    const size_t waiting = dm().waitingCount();
    const size_t running = dm().runningCount();
    const size_t orders = t.download->orders().size();
    dm().startDownloads();
    mostRunning = std::max(mostRunning, dm().runningCount());
    EXPECT_LE(dm().runningCount(), 2u);
    EXPECT_LE(t.realDownload->taskCount(), 2);
    if (waiting > 0 && running < 2 && t.download->orders().size() != orders + 1) refilled = false;
  };
  ASSERT_TRUE(t.pumpUntil(pump, [] { return downloadedCount() == 10 && dm().isIdle(); }));
  EXPECT_EQ(mostRunning, 2u);
  EXPECT_TRUE(refilled);
  EXPECT_EQ(t.download->orders().size(), 10u);
  EXPECT_EQ(t.s.server.requests("/files/data").size(), 10u);
  EXPECT_EQ(dm().getTotalBytes(), 20000u);
  EXPECT_EQ(dm().getCompletedBytes(), 20000u);
}

TEST(DownloadManager, FailuresRequeueTwiceAndGiveUpAtTheThird) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 1, 64);
  t.s.server.armFault({FaultKind::Status, "/files/data", 500, 5});
  ASSERT_EQ(dm().addDownloadFileInfo(recordOf(files[0])), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); },
                          [] { return !noticesWithId("3").empty() && dm().isIdle(); }));
  // A few more ticks: the file is not queued again.
  for (int i = 0; i < 10; ++i) dm().startDownloads();
  EXPECT_EQ(t.s.server.requests("/files/data").size(), 3u);
  EXPECT_EQ(t.download->orders().size(), 3u);
  const auto given = noticesWithId("3");
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0]["msg"].asString(), "文件下载失败, error code:" + given[0]["msg_errno"].asString());
  EXPECT_NE(given[0]["msg_errno"].asString(), "");
  EXPECT_EQ(given[0]["file_path"].asString(), files[0].local);
  EXPECT_TRUE(t.env.fileRow(files[0].local).isNull());
  EXPECT_EQ(downloadedCount(), 0u);
}

// A file the user changes while its download runs keeps the user's bytes:
// the download is not ordered again (a new order would note the changed
// file as its target and then replace it).
TEST(DownloadManager, ATargetTheUserChangedIsNotDownloadedAgain) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 1, 64);
  placeSyncedTarget(t, files[0], "the synced old bytes");
  t.s.server.armFault({FaultKind::Delay, "/files/data", 1500, 5});
  ASSERT_EQ(dm().addDownloadFileInfo(recordOf(files[0])), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [&] { return t.download->orders().size() == 1; }));
  orvatest::writeFile(files[0].local, "the user's edit, longer than before");
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); },
                          [] { return (downloadedCount() > 0 || !noticesWithId("3").empty()) && dm().isIdle(); }));
  for (int i = 0; i < 10; ++i) dm().startDownloads();
  EXPECT_EQ(t.download->orders().size(), 1u);
  EXPECT_EQ(orvatest::readFile(files[0].local), "the user's edit, longer than before");
  EXPECT_EQ(downloadedCount(), 0u);
}

// A file queued again after a failed try is not ordered over content that
// changed meanwhile: the order would note the changed file as its target.
TEST(DownloadManager, ARetryIsNotOrderedOverATargetThatChangedMeanwhile) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 1, 64);
  placeSyncedTarget(t, files[0], "the synced old bytes");
  t.s.server.armFault({FaultKind::Status, "/files/data", 500, 1});
  ASSERT_EQ(dm().addDownloadFileInfo(recordOf(files[0])), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [&] { return t.download->orders().size() == 1; }));
  // Not pumped: the failed try ends, its task goes and the file waits again.
  ASSERT_TRUE(t.pumpUntil([] {}, [&] {
    return t.s.server.requests("/files/data").size() == 1 && t.realDownload->taskCount() == 0;
  }));
  orvatest::writeFile(files[0].local, "the user's edit after the failed try");
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return dm().isIdle(); }));
  for (int i = 0; i < 10; ++i) dm().startDownloads();
  EXPECT_EQ(t.download->orders().size(), 1u);
  EXPECT_EQ(orvatest::readFile(files[0].local), "the user's edit after the failed try");
  EXPECT_EQ(downloadedCount(), 0u);
}

TEST(DownloadManager, PauseStopsEachRunningFileOnceAndResumeFinishesEachOnce) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 3, 4096);
  t.s.server.armFault({FaultKind::Delay, "/files/data", 1500, 3});
  for (const auto& f : files) ASSERT_EQ(dm().addDownloadFileInfo(recordOf(f)), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return dm().runningCount() == 3; }));

  dm().paused = true;
  for (int tick = 0; tick < 10; ++tick) dm().startDownloads();
  EXPECT_EQ(t.download->pauses().size(), 3u);
  EXPECT_EQ(dm().runningCount(), 0u);
  EXPECT_EQ(dm().waitingCount(), 3u);
  EXPECT_EQ(noticesWithId("3").size(), 3u);
  EXPECT_EQ(downloadedCount(), 0u);

  dm().paused = false;
  t.download->resumeDownloads();
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return downloadedCount() == 3 && dm().isIdle(); }));
  std::map<std::string, int> done;
  for (const auto& n : noticesWithId("2")) ++done[n["file_path"].asString()];
  for (const auto& f : files) EXPECT_EQ(done[f.local], 1) << f.local;
  EXPECT_EQ(t.download->orders().size(), 6u);
  EXPECT_EQ(dm().getTotalBytes(), 3u * 4096u);
  EXPECT_EQ(dm().getCompletedBytes(), 3u * 4096u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(orvatest::readFile(files[i].local), bytesOf(4096, static_cast<char>('a' + i)));
  }
}

TEST(DownloadManager, CancelAllEmptiesOnlyTheWaitingAndRunningLists) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  const auto files = putFiles(t, 3, 100);
  t.s.server.armFault({FaultKind::Delay, "/files/data", 1000, 1});
  for (const auto& f : files) ASSERT_EQ(dm().addDownloadFileInfo(recordOf(f)), 2);
  dm().startDownloads();
  ASSERT_EQ(dm().runningCount(), 1u);
  dm().cancelAll();
  EXPECT_TRUE(dm().isIdle());
  EXPECT_EQ(dm().getTotalBytes(), 300u);
  // New orders are taken again after the cancel.
  ASSERT_EQ(dm().addDownloadFileInfo(recordOf(files[1])), 2);
  ASSERT_TRUE(t.pumpUntil([] { dm().startDownloads(); }, [] { return downloadedCount() == 1 && dm().isIdle(); }));
  EXPECT_EQ(dm().getTotalBytes(), 300u);
  EXPECT_EQ(dm().getCompletedBytes(), 100u);
}

namespace {

std::atomic<int64_t> fakeSeconds{1000000};
int64_t fakeNow() { return fakeSeconds.load(); }

}  // namespace

// A download that finds the disk full (the target's folder on a small tmpfs,
// the work file beside it or in the cache on another disk): told once with
// the room it needs, not given up, tried again after 1 and then 2 more
// minutes, and at once when the file system shows room.
TEST(DownloadManager, AFullDiskIsToldOnceAndTriedAgainLaterAndWhenThereIsRoom) {
  struct Case {
    const char* name;
    bool cacheOnTheFullDisk;
  } cases[] = {{"work file in the cache on another disk", false}, {"work file on the full disk", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv t;
    ASSERT_TRUE(t.ready());
    const std::string folder = t.env.myFiles() + "/docs";
    platform::makeDirs(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << "): needs mount rights";
    struct Unmount {
      std::string at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    if (c.cacheOnTheFullDisk) t.env.params->setTempDir(folder + "/.cache");
    engine_runtime::setClockForTest(fakeNow, noSleep);
    enginetest::clearNotices();
    const auto files = putFiles(t, 2, 100 * 1024);
    for (const ServerFile& f : files) ASSERT_EQ(dm().addDownloadFileInfo(recordOf(f)), 2);
    auto tick = [] { dm().startDownloads(); };
    ASSERT_TRUE(t.pumpUntil(tick, [] { return dm().isIdle() && dm().waitingForSpace(); }));
    platform::sleepMs(300);  // the second file's report, when it comes after the first
    const auto told = noticesWithId("3");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["msg_errno"].asString().substr(0, 4), "7572");
    EXPECT_NE(told[0]["msg_errno"].asString().find("需要可用空间"), std::string::npos);
    EXPECT_EQ(told[0]["msg"].asString(), "文件下载失败, error code:" + told[0]["msg_errno"].asString());
    // Queued again by a later pass, it is not fetched while it waits.
    EXPECT_EQ(dm().addDownloadFileInfo(recordOf(files[0])), 1);
    const size_t fetched = t.s.server.requests("/files/data").size();
    EXPECT_EQ(fetched, 2u);

    if (!c.cacheOnTheFullDisk) {
      // 1 minute, then 2 more: each try fetches both files again, the
      // seconds between fetch nothing, and the third failure gives nothing up.
      const int64_t start = fakeSeconds;
      size_t expected = fetched;
      for (int64_t at : {30, 59, 60, 120, 179, 180}) {
        fakeSeconds = start + at;
        for (int i = 0; i < 3; ++i) tick();
        if (at == 60 || at == 180) expected += 2;
        ASSERT_TRUE(t.pumpUntil(tick, [] { return dm().isIdle(); }));
        platform::sleepMs(300);
        EXPECT_EQ(t.s.server.requests("/files/data").size(), expected) << "at +" << at << " s";
        EXPECT_TRUE(dm().waitingForSpace());
      }
      EXPECT_EQ(noticesWithId("3").size(), 1u);
    }

    // Room again: the next second's check fetches them, no later than that.
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, "size=4m"), 0);
    fakeSeconds += 1;
    ASSERT_TRUE(t.pumpUntil(tick, [] { return downloadedCount() == 2 && dm().isIdle(); }));
    EXPECT_FALSE(dm().waitingForSpace());
    for (const ServerFile& f : files) EXPECT_EQ(platform::fileSize(f.local), f.size);
    EXPECT_EQ(noticesWithId("3").size(), 1u);
    fakeSeconds += 3600;
  }
}
