/*
 * Gives each handler test a fresh engine state and a clock it controls. The HandlerEnv constructor
 * empties the transfer managers, both handled-action lists, the activity tracker, the cycle state
 * and the running-task list. It then installs a clock read from fakeNow and sets user 1 and the
 * test root in the settings. The destructor removes the clock and clears the stop and trace flags.
 * RecordingTask logs each executor run under its mutex.
 */
#include "handler_env.h"

#include <gtest/gtest.h>

#include "../synccore_transfer/transfer_env.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/sync_completion.h"

namespace handlertest {

std::atomic<int64_t> fakeNow{1000000};

namespace {

int64_t testNow() { return fakeNow.load(); }
// Sleeps only yield, so loops that sleep between ticks keep running with no real delay.
void testSleep(uint32_t) { std::this_thread::yield(); }

}  // namespace

bool RecordingTask::note(const char* name, const SyncAction& a) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    runs_.push_back(std::string(name) + " " + a.file_path);
  }
  // Called after the lock is released, so a callback that calls runs() does not block on the same
  // mutex.
  if (during) during(name);
  return true;
}

std::vector<std::string> RecordingTask::runs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return runs_;
}

void RecordingTask::clearRuns() {
  std::lock_guard<std::mutex> hold(lock_);
  runs_.clear();
}

HandlerEnv::HandlerEnv() {
  transfertest::resetManagers();
  engine_runtime::setClockForTest(testNow, testSleep);
  handledSmallActions.clear();
  handledBigActions.clear();
  syncActivityTracker.resetActivity();
  syncCycle.reset();
  RunningTaskList.clear();
  traceEnabled = false;
  if (env.params) {
    env.params->setUserId(1);
    env.params->setSyncDir(env.root());
  }
}

HandlerEnv::~HandlerEnv() {
  transfertest::resetManagers();
  engine_runtime::setClockForTest(nullptr, nullptr);
  // Cleared here so a stop set in one test does not carry into the next.
  syncStopFlag = false;
  traceEnabled = false;
}

void HandlerEnv::queueSmall(const SyncAction& a) {
  int err = 0;
  ASSERT_TRUE(env.store->addSyncSmallItem(&a, &err)) << err;
}

void HandlerEnv::queueBig(const SyncAction& a) {
  int err = 0;
  ASSERT_TRUE(env.store->addSyncBigItem(&a, &err)) << err;
}

std::vector<Json::Value> eventsWithId(const std::string& eventId) {
  std::vector<Json::Value> out;
  for (const std::string& text : enginetest::notices()) {
    Json::Value v;
    // Notices that do not parse as JSON are skipped.
    if (EncodeUtil::getJsonValue(text, v) && v["type"].asString() == "ui_event" &&
        v["event_id"].asString() == eventId)
      out.push_back(v);
  }
  return out;
}

SyncAction action(const std::string& word, const std::string& position, const std::string& path, int64_t id,
                  const std::string& hash) {
  SyncAction a;
  a.action = word;
  a.position = position;
  a.file_path = path;
  a.file_id = id;
  a.type = 1;
  a.parent_id = 0;
  a.hash = hash;
  a.confilict = 0;
  a.size = 10;
  return a;
}

}  // namespace handlertest
