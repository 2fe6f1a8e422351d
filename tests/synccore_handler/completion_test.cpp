// The end of a sync cycle, the progress notice, the activity of the
// comparison passes and the trace switch.
#include <gtest/gtest.h>

#include <algorithm>

#include "../synccore_transfer/transfer_env.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_completion.h"
#include "handler_env.h"

using namespace handlertest;

namespace {

const char* const kTrayDone =
    "{\"msg\":\"同步完成\",\"msg_id\":\"1\",\"msg_time\":\"@T@\",\"type\":\"tray_msg\"}\n";
const char* const kWindowDone =
    "{\"event_id\":\"2\",\"msg\":\"同步完成\",\"msg_time\":\"@T@\",\"msg_val\":\"{\\\"result\\\":\\\"success\\\","
    "\\\"sync_state\\\":\\\"completed\\\"}\\n\",\"type\":\"ui_event\"}\n";

// The notice texts with their "msg_time" values put back to "@T@".
std::vector<std::string> noticeShapes() {
  std::vector<std::string> out;
  for (std::string text : enginetest::notices()) {
    Json::Value v;
    EncodeUtil::getJsonValue(text, v);
    const std::string time = v["msg_time"].asString();
    const size_t at = text.find(time);
    if (!time.empty() && at != std::string::npos) text.replace(at, time.size(), "@T@");
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST(Completion, TheFourthIdleCheckInARowEndsTheCycle) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  SyncHandlerTask task;
  handledSmallActions.add(action("create", "server", "/x"));
  FileInfo queued = enginetest::EngineEnv::record(h.env.myFiles() + "/d", 3, 1);
  queued.size = 500;
  FileDownloadManager& dm = *FileDownloadManager::getInstance();

  // Not syncing: nothing counts.
  for (int i = 0; i < 6; ++i) checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 0);
  task.syncing = true;
  checkSyncCompleted(&task);
  checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 2);
  // A busy transfer manager holds the count; a queued row starts it again.
  ASSERT_EQ(dm.addDownloadFileInfo(queued), 2);
  checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 2);
  transfertest::resetManagers();
  ASSERT_EQ(dm.addDownloadFileInfo(queued), 2);
  dm.cancelAll();  // the cycle's files stay
  h.queueBig(action("create", "server", h.env.myFiles() + "/y"));
  checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 0);
  std::vector<SyncAction> rows;
  FileSyncUtil::readSyncBigRows(rows);
  // A pass in progress holds the count too.
  syncActivityTracker.noteActivity(2);
  checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 0);
  syncActivityTracker.noteActivity(3);
  for (int i = 0; i < 3; ++i) checkSyncCompleted(&task);
  EXPECT_TRUE(enginetest::notices().empty());
  EXPECT_EQ(dm.getTotalBytes(), 500u);
  checkSyncCompleted(&task);
  EXPECT_EQ(noticeShapes(), (std::vector<std::string>{kTrayDone, kWindowDone}));
  EXPECT_FALSE(task.syncing);
  EXPECT_EQ(handledSmallActions.size(), 0u);
  EXPECT_EQ(dm.getTotalBytes(), 0u);
  checkSyncCompleted(&task);
  EXPECT_EQ(task.idleChecks, 0);
  EXPECT_EQ(enginetest::notices().size(), 2u);
}

TEST(Completion, ActivitySequencesOfTheComparisonPasses) {
  struct Case {
    std::vector<int> codes;
    bool idle;
  } cases[] = {
      {{}, true},
      {{0, 1, 2, 3}, true},
      {{0, 2, 3, 1}, true},  // the shares pass ended during the own-files pass
      {{2, 0, 3, 1}, true},
      {{0, 0, 1, 2, 3, 1}, true},
      {{0, 1}, false},          // no shares pass after the own-files pass
      {{2, 3, 0, 1}, false},
      {{0, 2, 1}, false},       // a shares pass still runs
      {{0, 2, 3}, false},       // an own-files pass still runs
      {{0, 2, 3, 0, 1, 1}, false},  // the second own-files pass began after it
      {{2, 3}, true},
  };
  for (const Case& c : cases) {
    std::string seq;
    for (int code : c.codes) seq += std::to_string(code) + " ";
    SCOPED_TRACE(seq);
    syncActivityTracker.resetActivity();
    for (int code : c.codes) syncActivityTracker.noteActivity(code);
    EXPECT_EQ(syncActivityTracker.isSyncIdle(), c.idle);
  }
  syncActivityTracker.resetActivity();
  EXPECT_TRUE(syncActivityTracker.isSyncIdle());
}

// What lets a cycle end besides the queues and the transfers: the passes a
// sync-now asked for, in whatever order they ran, a pass that failed (its
// listing or a request, for example a lost session), and holds. Steps: "post"
// a sync-now; "b0"/"b1" an own-files/shares pass begins; "ok0", "fail0",
// "skip0" (and the shares forms) it ends so; "act" the handler takes an
// action; "hold", "release"; "failed" a request failed outside the passes.
TEST(Completion, PassesFailuresAndHoldsDecideTheEndOfACycle) {
  struct Case {
    std::vector<std::string> steps;
    bool ends;
  } cases[] = {
      {{"post"}, false},                                   // its passes have not run
      {{"post", "b0", "ok0", "b1", "ok1"}, true},          // a sync-now with nothing to do
      {{"post", "b1", "ok1", "b0", "ok0"}, true},          // shares first, as in manual mode
      {{"b0", "post", "ok0", "b1", "ok1"}, false},         // that own-files pass began before it
      {{"post", "b0", "fail0", "b1", "ok1"}, false},       // its listing failed
      {{"post", "b0", "fail0", "b1", "ok1", "b0", "ok0"}, true},
      {{"post", "b0", "ok0", "b1", "skip1"}, false},        // paused: no pass
      {{"post", "b0", "b1", "ok1"}, false},                 // a pass still runs
      {{"post", "b0", "ok0", "b1", "ok1", "hold"}, false},
      {{"post", "b0", "ok0", "b1", "ok1", "hold", "release"}, true},
      {{"act", "b0", "ok0", "b1", "ok1"}, true},            // a timed cycle
      {{"act", "b0", "fail0", "b1", "ok1"}, false},
      {{"act", "b0", "ok0", "failed", "b1", "ok1"}, false},
      {{"act", "b0", "ok0", "failed", "b0", "ok0", "b1", "ok1"}, true},
      {{"act", "b1", "ok1", "b0", "ok0"}, false},           // no shares pass after the own-files pass
  };
  for (const Case& c : cases) {
    std::string seq;
    for (const std::string& step : c.steps) seq += step + " ";
    SCOPED_TRACE(seq);
    HandlerEnv h;
    ASSERT_TRUE(h.ready());
    enginetest::clearNotices();
    SyncHandlerTask task;
    uint64_t tickets[2] = {0, 0};
    for (const std::string& step : c.steps) {
      const int kind = step.back() == '1' ? 1 : 0;
      const SyncCycle::PassKind pass = kind == 0 ? SyncCycle::kOwnFiles : SyncCycle::kShares;
      if (step == "post") {
        syncCycle.syncNowPosted();
      } else if (step == "act") {
        task.syncing = true;
      } else if (step == "hold") {
        syncCycle.hold();
      } else if (step == "release") {
        syncCycle.release();
      } else if (step == "failed") {
        syncCycle.requestFailed();
      } else if (step[0] == 'b') {
        syncActivityTracker.noteActivity(kind == 0 ? 0 : 2);
        tickets[kind] = syncCycle.passBegins(pass);
      } else {
        const SyncCycle::PassResult result = step.compare(0, 2, "ok") == 0     ? SyncCycle::kPassDone
                                             : step.compare(0, 4, "fail") == 0 ? SyncCycle::kPassFailed
                                                                               : SyncCycle::kPassSkipped;
        syncCycle.passEnded(pass, tickets[kind], result);
        syncActivityTracker.noteActivity(kind == 0 ? 1 : 3);
      }
    }
    for (int i = 0; i < 4; ++i) checkSyncCompleted(&task);
    EXPECT_EQ(eventsWithId("2").size(), c.ends ? 1u : 0u);
    const bool posted = std::find(c.steps.begin(), c.steps.end(), "post") != c.steps.end();
    EXPECT_EQ(syncCycle.completionAsked(), posted && !c.ends) << "a sync-now's notices are still owed";
  }
}

TEST(Progress, OnceASecondWithTheManagersTotals) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  SyncHandlerTask task;
  FileInfo f = enginetest::EngineEnv::record(h.env.myFiles() + "/d", 3, 1);
  f.size = 1000;
  ASSERT_EQ(FileDownloadManager::getInstance()->addDownloadFileInfo(f), 2);
  fakeNow = 5000;
  reportSyncProgress(&task);
  reportSyncProgress(&task);
  EXPECT_EQ(noticeShapes(),
            std::vector<std::string>{"{\"event_id\":\"3\",\"msg\":\"正在同步\",\"msg_time\":\"@T@\",\"msg_val\":"
                                     "\"{\\\"all_sync_filesize\\\":\\\"1000\\\",\\\"completed_sync_filesize\\\":"
                                     "\\\"0\\\",\\\"result\\\":\\\"success\\\",\\\"sync_state\\\":\\\"syncing\\\"}\\n\","
                                     "\"type\":\"ui_event\"}\n"});
  fakeNow = 5001;
  reportSyncProgress(&task);
  EXPECT_EQ(eventsWithId("3").size(), 2u);
  // A clock set back by a second or more counts as well.
  fakeNow = 4000;
  reportSyncProgress(&task);
  EXPECT_EQ(eventsWithId("3").size(), 3u);
}

TEST(TraceSwitch, FollowsTheSwitchFileWithinTwoMinutes) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  const std::string file = EncodeUtil::wideToUtf8(traceSwitchPath());
  SyncHandlerTask task;
  struct Step {
    int64_t now;
    bool fileThere;
    bool traced;
  } steps[] = {{10000, false, false}, {10001, true, false}, {10119, true, false}, {10120, true, true},
               {10130, false, true},  {10239, false, true}, {10240, false, false}, {10100, true, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    if (s.fileThere) {
      orvatest::writeFile(file, "");
    } else {
      FileFolderUtil::deleteFile(EncodeUtil::utf8ToWide(file));
    }
    fakeNow = s.now;
    task.checkTraceSwitch();
    EXPECT_EQ(traceEnabled.load(), s.traced);
  }
  FileFolderUtil::deleteFile(EncodeUtil::utf8ToWide(file));
}
