// The handler task's queues, its dispatch, its thread and its pause, on the
// real store with recording stand-ins for the executors of other sides.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "include/i_download.h"
#include "platform/clock.h"
#include "synccore/engine_globals.h"
#include "synccore/file_download_manager.h"
#include "synccore/task_thread.h"
#include "../synccore_transfer/transfer_env.h"
#include "handler_env.h"

using namespace handlertest;

namespace {

// Polls the predicate every 5 ms until ms milliseconds have passed. With the default 20000 that is
// about 4000 polls. It checks once more after the last sleep, so a condition that turns true right
// at the deadline still counts.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    platform::sleepMs(5);
  }
  return done();
}

// Looks for the exact name in a snapshot of RunningTaskList. The thread tests use it to see the
// handler task register while it runs and leave when it ends.
bool isRunning(const char* name) {
  for (const std::string& n : RunningTaskList.snapshot())
    if (n == name) return true;
  return false;
}

}  // namespace

// One loadSyncQueues call reads both tables into memory and empties them, which the two zero
// counts show. The small queue's rows are then handled before any big row.
TEST(HandlerQueues, OneReloadTakesBothTablesAndTheSmallQueueGoesFirst) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  const std::string my = h.env.myFiles();
  h.queueBig(action("create", "server", my + "/b1"));
  h.queueSmall(action("create", "server", my + "/s1"));
  h.queueBig(action("create", "server", my + "/b2"));
  h.queueSmall(action("create", "server", my + "/s2"));
  RecordingTask task;
  task.loadSyncQueues();
  EXPECT_EQ(task.smallQueueSize(), 2u);
  EXPECT_EQ(task.bigQueueSize(), 2u);
  EXPECT_EQ(h.count("ov_cm_sync_small"), 0);
  EXPECT_EQ(h.count("ov_cm_sync_big"), 0);
  // A row queued now waits until both queues are worked through.
  h.queueSmall(action("create", "server", my + "/s3"));
  // Each tick reloads and then handles one action. Ticks 1 to 4 run s1, s2, b1 and b2 from memory.
  // The expected order shows that the reloads during those ticks do not bring s3 in ahead of b1,
  // so s3 runs only at tick 5.
  for (int tick = 0; tick < 5; ++tick) {
    task.loadSyncQueues();
    task.handleNextAction();
  }
  EXPECT_EQ(task.runs(), (std::vector<std::string>{"addServer " + my + "/s1", "addServer " + my + "/s2",
                                                    "addServer " + my + "/b1", "addServer " + my + "/b2",
                                                    "addServer " + my + "/s3"}));
  // After five handled actions nothing is left in memory or in either table, so the call reports
  // false.
  EXPECT_FALSE(task.handleNextAction());
}

// Every path gets a file record with id i + 1, and the localDB modify action on that path runs
// updateLocalDB. The table check afterwards shows each row was written with the action's hash and
// a cleared changed flag.
TEST(HandlerQueues, AThousandActionsOnTheThreadEachOnceInOrderThenTheCycleEnds) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  const int n = 1000;
  std::vector<std::string> expected;
  for (int i = 0; i < n; ++i) {
    const std::string path = h.env.myFiles() + "/f" + std::to_string(i);
    h.env.addFile(enginetest::EngineEnv::record(path, i + 1, 1));
    SyncAction a = action("modify", "localDB", path, i + 1, "0123456789abcdef0123456789abcdef");
    h.queueSmall(a);
    expected.push_back("updateLocalDB " + path);
  }
  RecordingTask task;
  ASSERT_TRUE(task.start());
  // The runs can reach n before the cycle has finished. The test also waits for syncing to drop,
  // so that the notice check below sees the end of the cycle.
  ASSERT_TRUE(waitFor([&] { return task.runs().size() == static_cast<size_t>(n) && !task.syncing; }));
  task.stop();
  EXPECT_EQ(task.runs(), expected);
  for (const Json::Value& row : h.env.rows("ov_cm_file")) {
    EXPECT_EQ(row["hash_old"].asString(), "0123456789abcdef0123456789abcdef") << row["file_path"];
    EXPECT_EQ(row["changed"].asString(), "0");
  }
  // Exactly one notice with id "1" arrives for the whole cycle of 1000 actions, not one per
  // action.
  EXPECT_EQ(transfertest::noticesWithId("1").size(), 1u);
  EXPECT_FALSE(isRunning(SyncHandlerTask::kTaskName));
}

// The second row differs from the first only in the letter case of its word, side, path and hash.
// It is still dropped as already handled in this cycle: runs stays at 1, but the call returns true
// and sets syncing again.
TEST(HandlerQueues, AnActionHandledInThisCycleIsDroppedButMarksTheCycle) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  RecordingTask task;
  const std::string path = h.env.myFiles() + "/Docs/a.txt";
  h.queueSmall(action("delete", "server", path, 4, "ABCDEF"));
  task.loadSyncQueues();
  ASSERT_TRUE(task.handleNextAction());
  task.syncing = false;
  h.queueSmall(action("DELETE", "Server", h.env.myFiles() + "/docs/A.TXT", 4, "abcdef"));
  task.loadSyncQueues();
  EXPECT_TRUE(task.handleNextAction());
  EXPECT_TRUE(task.syncing);
  EXPECT_EQ(task.runs().size(), 1u);
  // Another id is another action.
  h.queueSmall(action("delete", "server", path, 5, "ABCDEF"));
  task.loadSyncQueues();
  task.handleNextAction();
  EXPECT_EQ(task.runs().size(), 2u);
}

// The action word is matched without regard to case ("CREATE", "Rename"), but the side is matched
// exactly: "Server" and "LOCALDB" reach no executor. create on localDB, an unknown word and empty
// strings also run nothing and return false. For rows that reach an executor the result is not
// checked.
TEST(HandlerDispatch, ActionWordAndSideChooseTheExecutor) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  struct Case {
    const char* word;
    const char* position;
    const char* executor;  // empty: none
  } cases[] = {
      {"create", "server", "addServer"},     {"create", "local", "addLocal"},       {"create", "localDB", ""},
      {"modify", "server", "modifyServer"},  {"modify", "local", "modifyLocal"},    {"modify", "localDB", "updateLocalDB"},
      {"delete", "server", "deleteServer"},  {"delete", "local", "deleteLocal"},    {"delete", "localDB", "deleteLocalDB"},
      {"rename", "server", "renameServer"},  {"rename", "local", "renameLocal"},    {"rename", "localDB", "renameLocalDB"},
      {"CREATE", "server", "addServer"},     {"Rename", "local", "renameLocal"},    {"create", "Server", ""},
      {"modify", "LOCALDB", ""},             {"conflict", "server", ""},            {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + "/" + c.position);
    RecordingTask task;
    const std::string path = h.env.myFiles() + "/x";
    const bool result = dispatchSyncAction(action(c.word, c.position, path), &task);
    // RecordingTask records each run as the executor name, a space and the path, so the expected
    // entry is built the same way.
    const std::string want = *c.executor ? std::string(c.executor) + " " + path : std::string();
    EXPECT_EQ(task.runs(), want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want});
    if (!*c.executor) EXPECT_FALSE(result);
  }
  // The executors of the other sides are not carried out here.
  SyncHandlerTask plain;
  EXPECT_FALSE(dispatchSyncAction(action("create", "server", h.env.myFiles() + "/x"), &plain));
}

// The during hook holds the executor for 300 ms. stop has to wait for it, because finished is
// already true when stop returns. After that, running is false and the task is gone from
// RunningTaskList.
TEST(HandlerThread, StopDuringASlowExecutorReturnsAfterIt) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  RecordingTask task;
  std::atomic<bool> inside{false}, finished{false};
  task.during = [&](const std::string&) {
    inside = true;
    platform::sleepMs(300);
    finished = true;
  };
  h.queueSmall(action("create", "server", h.env.myFiles() + "/slow"));
  ASSERT_TRUE(task.start());
  // Calling start on a task that is already running returns true, and the single run counted later
  // shows no second thread took the row.
  ASSERT_TRUE(task.start());  // a second start keeps the one thread
  ASSERT_TRUE(waitFor([&] { return inside.load(); }));
  EXPECT_TRUE(isRunning(SyncHandlerTask::kTaskName));
  task.stop();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(task.running);
  EXPECT_FALSE(isRunning(SyncHandlerTask::kTaskName));
  task.stop();  // nothing left to wait for
  EXPECT_EQ(task.runs().size(), 1u);

  // The thread ends on its own at the stop flag; a later stop and start work.
  ASSERT_TRUE(task.start());
  syncStopFlag = true;
  ASSERT_TRUE(waitFor([&] { return !task.running; }));
  task.stop();
  syncStopFlag = false;
  ASSERT_TRUE(task.start());
  task.stop();
}

// With an empty sync folder, start still returns true, but the thread ends without handling
// anything. The one queued row stays in the small table.
TEST(HandlerThread, WithoutASyncFolderTheThreadEndsAtOnce) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  h.env.params->setSyncDir("");
  h.queueSmall(action("create", "server", h.env.myFiles() + "/x"));
  RecordingTask task;
  EXPECT_TRUE(task.start());
  ASSERT_TRUE(waitFor([&] { return !task.running; }));
  EXPECT_FALSE(isRunning(SyncHandlerTask::kTaskName));
  EXPECT_TRUE(task.runs().empty());
  EXPECT_EQ(h.count("ov_cm_sync_small"), 1);
}

namespace {

// A download service whose orders run until paused.
class HoldingDownload : public IDownload {
 public:
  bool init() override { return true; }
  void unInit() override {}
  int taskCount() override { return 0; }
  bool cancelDownload(const int64_t&, const std::wstring&, int*) override { return true; }
  // Each pause request is counted, so the test can see how many times the handler paused the
  // downloads.
  bool pauseDownload(const int64_t&, const std::wstring&, int*) override {
    ++pauses;
    return true;
  }
  bool cancelAllDownloads(int*) override { return true; }
  bool resumeDownloads() override { return true; }
  // Returns true without ever calling the callback, so an order started here stays running.
  bool downloadFile(int64_t, const std::wstring&, int*, TransferCallback) override { return true; }
  void setDownloadContext(int) override {}
  void setFileMonitor(IFileMonitor*) override {}
  std::atomic<int> pauses{0};
};

}  // namespace

// m_s_download_i is pointed at a local object and set back to nullptr at the end, before that
// object goes out of scope. The test requires the return value 2 and exactly one running download
// before it starts the task.
TEST(HandlerThread, WhilePausedOnlyTheDownloadsArePaused) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  HoldingDownload download;
  m_s_download_i = &download;
  FileInfo f = enginetest::EngineEnv::record(h.env.myFiles() + "/d.bin", 9, 1);
  f.size = 100;
  ASSERT_EQ(FileDownloadManager::getInstance()->addDownloadFileInfo(f), 2);
  FileDownloadManager::getInstance()->startDownloads();
  ASSERT_EQ(FileDownloadManager::getInstance()->runningCount(), 1u);
  h.queueSmall(action("create", "server", h.env.myFiles() + "/x"));

  RecordingTask task;
  task.paused = true;
  enginetest::clearNotices();
  ASSERT_TRUE(task.start());
  // Let the paused loop go round many times while the clock moves.
  for (int i = 0; i < 50; ++i) {
    // The loop advances fakeNow on every round so the paused loop sees time passing. Even so, the
    // checks below show the downloads were paused exactly once, no action ran, no notice was sent
    // and the row stayed queued.
    fakeNow += 1;
    platform::sleepMs(2);
  }
  EXPECT_EQ(download.pauses.load(), 1);
  EXPECT_TRUE(task.runs().empty());
  EXPECT_TRUE(enginetest::notices().empty());
  EXPECT_EQ(h.count("ov_cm_sync_small"), 1);
  task.paused = false;
  // Once the pause is lifted, the queued row runs and an event with id "3" appears.
  ASSERT_TRUE(waitFor([&] { return task.runs().size() == 1 && !eventsWithId("3").empty(); }));
  task.stop();
  m_s_download_i = nullptr;
}
