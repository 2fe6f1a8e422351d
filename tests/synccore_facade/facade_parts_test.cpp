// The facade's pieces linked into the test: the sync root it keeps, the
// comparison tasks' interval, and the tag writer, on the real stores.
#include <gtest/gtest.h>

#include "../engine/engine_env.h"
#include "platform/text.h"
#include "synccore/comp_task.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/imp_file_folder_sync.h"

namespace {

int64_t fakeNow = 1000000;
int64_t testNow() { return fakeNow; }

TEST(FacadeParts, SetSyncRootTrimsEndsAndKeepsTheRoot) {
  struct Case {
    const wchar_t* given;
    const wchar_t* kept;
  };
  const Case cases[] = {
      {L" /home/ann/sync/\r\n", L"/home/ann/sync"},
      {L"/home/ann/sync///", L"/home/ann/sync"},
      {L"/home/ann/同步 盘/", L"/home/ann/同步 盘"},
      {L"/home/ann/a\\b", L"/home/ann/a\\b"},
      {L"/", L"/"},
      {L" \r\n", L""},
  };
  ImpFileFolderSync* facade = ImpFileFolderSync::getInstance();
  ASSERT_NE(facade, nullptr);
  const std::wstring before = engineSyncRoot;
  for (const Case& c : cases) {
    facade->setSyncRoot(c.given);
    EXPECT_EQ(engineSyncRoot, std::wstring(c.kept)) << platform::wideToUtf8(c.given);
  }
  engineSyncRoot = before;
  ImpFileFolderSync::releaseInstance();
}

TEST(FacadeParts, IntervalSettingInMillisecondsWithDefaults) {
  enginetest::EngineEnv env;
  ASSERT_TRUE(env.ready());
  ASSERT_TRUE(env.params->setServerIpPort("127.0.0.1", "80"));
  ASSERT_TRUE(env.params->setUserId(7));
  engine_runtime::setClockForTest(testNow, nullptr);
  struct Case {
    const char* setting;  // null: no parameter store
    int ownSeconds;
    int shareSeconds;
  };
  const Case cases[] = {
      {"1000", 1, 1}, {"1001", 1, 1}, {"5000", 5, 5},  {"30000", 30, 30},
      {"999", 999, 999},
      // The settings library answers its own defaults (5000, 30000 ms) for
      // values below 1; the engine's own (5 s, 60 s) hold without it.
      {"0", 5, 30}, {"-1", 5, 30}, {nullptr, 5, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "no parameter store");
    m_s_param_manager_i = c.setting ? env.params : nullptr;
    if (c.setting) {
      ASSERT_TRUE(env.params->setUserValue("SCAN_PARAMS", "P_SCAN_INTERVAL", c.setting));
      ASSERT_TRUE(env.params->setUserValue("SCAN_PARAMS", "S_SCAN_INTERVAL", c.setting));
    }
    CPersonDataCompTask own;
    CShareDataCompTask shares;
    struct Probe {
      CompTask& task;
      int seconds;
    };
    for (Probe p : {Probe{own, c.ownSeconds}, Probe{shares, c.shareSeconds}}) {
      SCOPED_TRACE(p.task.name);
      fakeNow = 1000000;
      // The first check of a new task is due at once.
      EXPECT_TRUE(p.task.isIntervalDue());
      fakeNow += p.seconds;
      EXPECT_FALSE(p.task.isIntervalDue());
      // Measured from the last due decision, in both directions.
      fakeNow += 1;
      EXPECT_TRUE(p.task.isIntervalDue());
      fakeNow -= p.seconds + 1;
      EXPECT_TRUE(p.task.isIntervalDue());
    }
  }
  m_s_param_manager_i = env.params;
  engine_runtime::setClockForTest(nullptr, nullptr);
}

TEST(FacadeParts, ApplyTagJsonWritesTheRowOfIdAndPath) {
  enginetest::EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string path = env.myFiles() + "/a.txt";
  env.addFile(enginetest::EngineEnv::record(path, 5, 1));
  const std::string other = env.myFiles() + "/b.txt";
  env.addFile(enginetest::EngineEnv::record(other, 6, 1));
  struct Case {
    std::string text;
    int flag;
    std::string tagOfA;
  };
  const Case cases[] = {
      {"{\"file_id\":\"5\",\"file_path\":\"" + path + "\",\"tag\":\"delete\"}", 1, "delete"},
      {"{\"file_id\":\"6\",\"file_path\":\"" + path + "\",\"tag\":\"rename\"}", 1, "delete"},  // id of another row
      {"{\"file_id\":\"5\",\"file_path\":\"" + path + "\",\"tag\":\"modify\"}", 0, "delete"},  // flag off
      {"{\"file_id\":\"5\",\"file_path\":", 1, "delete"},                                     // does not parse
      {"[1,2]", 1, "delete"},
      {"{\"file_id\":\"5\",\"file_path\":\"" + path + "\"}", 1, ""},  // no tag: the empty text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    applyTagJson(c.text, c.flag);
    EXPECT_EQ(env.fileRow(path)["tag"].asString(), c.tagOfA);
    EXPECT_EQ(env.fileRow(other)["tag"].asString(), "");
  }
}

void noSleep(uint32_t) {}

TEST(FacadeParts, ASyncNowForgetsTheActionsTheUnfinishedCycleHandled) {
  enginetest::EngineEnv env;
  ASSERT_TRUE(env.ready());
  engine_runtime::setClockForTest(nullptr, noSleep);
  // A download the cycle took and that failed: the run's own pass queues the
  // same action again, and the handler must not drop it as handled.
  SyncAction fetch;
  fetch.action = "create";
  fetch.position = "local";
  fetch.file_id = 7;
  fetch.file_path = env.myFiles() + "/big.bin";
  fetch.type = 1;
  fetch.hash = "cbf8b000acdb5a3ab84a8ff4505d327d";
  fetch.size = 3158073;
  SyncAction remove = fetch;
  remove.action = "delete";
  remove.size = 0;
  handledBigActions.add(fetch);
  handledSmallActions.add(remove);
  ImpFileFolderSync* facade = ImpFileFolderSync::getInstance();
  ASSERT_NE(facade, nullptr);
  facade->HandleSyncAtOnce();
  EXPECT_FALSE(handledBigActions.contains(fetch));
  EXPECT_FALSE(handledSmallActions.contains(remove));
  ImpFileFolderSync::releaseInstance();
  engine_runtime::setClockForTest(nullptr, nullptr);
}

}  // namespace
