// The sync engine driven only through libOV_SyncCore.so's exports, on the
// real settings, store and server-request libraries and the test server.
// The engine's ticks take a few milliseconds and its clock moves only when a
// test moves it, so every "no pass" below spans many ticks.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

#include "facade_env.h"
#include "platform/text.h"

namespace facadetest {
namespace {

// Lets the tasks tick a good number of times at the present clock.
void idleTicks() {
  const int until = secondSleeps + 40;
  waitFor([&] { return secondSleeps >= until; });
}

int syncNowNotices() {
  int n = 0;
  for (const std::string& text : notices()) {
    if (text.find("\"event_id\":\"1\"") != std::string::npos &&
        text.find("\"msg\":\"立刻同步一次\"") != std::string::npos && text.find("\"ui_event\"") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

TEST(Facade, InitClearsTheLastSyncTimeAndTheNextPassTakesTheFullListing) {
  FacadeEnv env;
  ASSERT_TRUE(env.ready());
  env.params->setLastSyncTime("2026-01-01 10:00:00");
  EXPECT_TRUE(env.engine->init(std::string()));
  std::string last = "x";
  env.params->getLastSyncTime(last);
  EXPECT_EQ(last, "");

  env.scan.open();
  ASSERT_TRUE(env.engine->start());
  env.engine->enableAutoSync();
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() >= 1; }));
  EXPECT_EQ(env.server.requests("/files/meta").size(), 1u);
  // Without an interval setting from a settings file the default is 5 s: no
  // second pass at the same clock.
  idleTicks();
  EXPECT_EQ(env.ownPasses(), 1);
}

struct ModeCase {
  const char* name;
  bool timed;          // the mode posted last
  bool postBoth;       // timed then manual posted back to back
  bool syncNow;        // a sync-now after the first ticks
  int passesAtFirst;   // own passes before the clock moves
  int passesLater;     // own passes after the clock moved 6 s
  int sharePasses;     // shares passes in the end (30 s interval)
};

TEST(Facade, ModesAndSyncNow) {
  const ModeCase cases[] = {
      {"timed then manual before a tick: manual", false, true, false, 0, 0, 0},
      {"manual alone: no pass", false, false, false, 0, 0, 0},
      {"manual and sync-now: one pass, back to manual", false, false, true, 1, 1, 1},
      {"timed: due at once, then every interval", true, false, false, 1, 2, 1},
      {"timed and sync-now: one more pass, due time unchanged", true, false, true, 2, 3, 2},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FacadeEnv env;
    ASSERT_TRUE(env.ready());
    env.setOwnInterval("5000");
    env.scan.open();
    env.engine->init(std::string());
    ASSERT_TRUE(env.engine->start());
    if (c.postBoth) {
      env.engine->enableAutoSync();
      env.engine->disableAutoSync();
    } else if (c.timed) {
      env.engine->enableAutoSync();
    } else {
      env.engine->disableAutoSync();
    }
    if (c.timed) ASSERT_TRUE(waitFor([&] { return env.ownPasses() >= 1; }));
    idleTicks();
    // 3 s later (below the interval) a sync-now runs one pass.
    clockNow += 3;
    if (c.syncNow) {
      env.engine->syncNow();
      ASSERT_TRUE(waitFor([&] { return env.ownPasses() >= c.passesAtFirst; }));
      EXPECT_EQ(syncNowNotices(), 1);
    }
    idleTicks();
    EXPECT_EQ(env.ownPasses(), c.passesAtFirst);
    // 6 s after the first due decision: the next timed pass, whether or not
    // a sync-now ran in between.
    clockNow += 3;
    if (c.passesLater > c.passesAtFirst) ASSERT_TRUE(waitFor([&] { return env.ownPasses() >= c.passesLater; }));
    idleTicks();
    EXPECT_EQ(env.ownPasses(), c.passesLater);
    EXPECT_EQ(env.sharePasses(), c.sharePasses);
    clockNow += 100;
  }
}

TEST(Facade, PausedTasksTakeTheirDuePassesWithoutRunningThem) {
  FacadeEnv env;
  ASSERT_TRUE(env.ready());
  env.setOwnInterval("5000");
  env.engine->init(std::string());
  ASSERT_TRUE(env.engine->start());
  env.engine->pause();
  env.engine->enableAutoSync();
  idleTicks();
  EXPECT_EQ(env.ownPasses(), 0);
  // The due pass was used up while paused: resuming runs nothing until the
  // interval has passed again.
  env.engine->resume();
  idleTicks();
  EXPECT_EQ(env.ownPasses(), 0);
  clockNow += 6;
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 1; }));
  clockNow += 100;
}

TEST(Facade, TwoSyncNowsInARowMakeOneRunWhosePassIsNotSkipped) {
  FacadeEnv env;
  ASSERT_TRUE(env.ready());
  env.engine->init(std::string());
  ASSERT_TRUE(env.engine->start());
  env.engine->disableAutoSync();
  env.engine->syncNow();
  ASSERT_TRUE(waitFor([&] { return env.scan.scans() == 1; }));
  env.engine->syncNow();  // dropped: a run is in progress
  env.scan.open();
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 1 && syncNowNotices() == 1; }));
  idleTicks();
  EXPECT_EQ(env.scan.scans(), 1);
  EXPECT_EQ(syncNowNotices(), 1);
  EXPECT_EQ(env.ownPasses(), 1);
  // After the run a new request starts a new run.
  env.engine->syncNow();
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 2 && syncNowNotices() == 2; }));
  EXPECT_EQ(env.scan.scans(), 2);
}

TEST(Facade, StopWaitsForASyncNowAtMostThirtySeconds) {
  struct Case {
    const char* name;
    bool syncNow;     // a sync-now is blocked in its scan when stopping
    int openAfter;    // one-second waits of the stop before the scan ends (-1 never)
    int minWaits, maxWaits;
  };
  const Case cases[] = {
      {"idle tasks: at most two waits", false, -1, 0, 2},
      {"a sync-now that ends after three waits", true, 3, 3, 10},
      {"a sync-now that never ends: thirty waits", true, -1, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FacadeEnv env;
    ASSERT_TRUE(env.ready());
    env.engine->init(std::string());
    ASSERT_TRUE(env.engine->start());
    env.engine->disableAutoSync();
    idleTicks();
    if (c.syncNow) {
      env.engine->syncNow();
      ASSERT_TRUE(waitFor([&] { return env.scan.scans() == 1; }));
    }
    std::atomic<bool> stopped{false};
    watchedSleeps = 0;
    std::thread stopper([&] {
      watchedThread = std::this_thread::get_id();
      env.engine->stopAll();
      stopped = true;
    });
    if (c.openAfter >= 0) {
      waitFor([&] { return watchedSleeps >= c.openAfter; });
      env.scan.open();
    }
    ASSERT_TRUE(waitFor([&] { return stopped.load(); }));
    stopper.join();
    watchedThread = std::thread::id();
    const int waits = watchedSleeps;
    EXPECT_GE(waits, c.minWaits);
    EXPECT_LE(waits, c.maxWaits);
    env.scan.open();
  }
}

// Without its rows the engine would take every file for new: with no open
// store it starts nothing, and starts once the store is open.
TEST(Facade, WithoutAnOpenStoreTheEngineDoesNotStart) {
  FacadeEnv env;
  ASSERT_TRUE(env.ready());
  env.scan.open();
  env.engine->init(std::string());
  int err = 0;
  const std::wstring file = platform::utf8ToWide(env.dir.path() + "/1.db");
  ASSERT_TRUE(env.store->closeDatabase(file, &err));
  EXPECT_FALSE(env.engine->start());
  env.engine->enableAutoSync();
  clockNow += 10;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(env.ownPasses(), 0);
  ASSERT_TRUE(env.store->openDatabase(file, &err));
  clockNow += 10;
  ASSERT_TRUE(env.engine->start());
  env.engine->enableAutoSync();
  EXPECT_TRUE(waitFor([&] { return env.ownPasses() == 1; }));
  clockNow += 100;
}

TEST(Facade, StartAfterStopRunsAgainAndASecondStartStartsNothing) {
  FacadeEnv env;
  ASSERT_TRUE(env.ready());
  env.scan.open();
  env.engine->init(std::string());
  ASSERT_TRUE(env.engine->start());
  EXPECT_TRUE(env.engine->start());
  env.engine->enableAutoSync();
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 1; }));
  env.engine->stopAll();
  env.engine->stopHandler();
  // Stopping left the abort flag set; starting clears it, so the new pass's
  // request reaches the server. The task kept its timed state.
  clockNow += 10;
  ASSERT_TRUE(env.engine->start());
  ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 2; }));
  idleTicks();
  EXPECT_EQ(env.ownPasses(), 2);
  clockNow += 100;
}

int threadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

bool engineMapped() {
  return orvatest::readFile("/proc/self/maps").find("libOV_SyncCore.so") != std::string::npos;
}

// Last: the engine is released and the library closed.
TEST(Facade, StopReleaseAndCloseLeaveNoThread) {
  FacadeEnv::engineLibrary();
  const int before = threadCount();
  {
    FacadeEnv env;
    ASSERT_TRUE(env.ready());
    env.scan.open();
    env.engine->init(std::string());
    ASSERT_TRUE(env.engine->start());
    env.engine->enableAutoSync();
    ASSERT_TRUE(waitFor([&] { return env.ownPasses() == 1; }));
    env.engine->syncNow();
    ASSERT_TRUE(waitFor([&] { return syncNowNotices() == 1 && env.ownPasses() == 2; }));
    EXPECT_GE(threadCount(), before + 3);
  }
  EXPECT_EQ(threadCount(), before);
  FacadeEnv::engineLibrary().close();
  EXPECT_FALSE(engineMapped());
  // A task thread left behind would crash at its next tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace facadetest
