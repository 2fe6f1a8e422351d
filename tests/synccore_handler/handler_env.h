#pragma once
// What the handler-task tests share: the engine on the real stores with the
// cycle state emptied, a clock the test moves, a task that records which
// executor ran (the database-only ones still do their work), and queue rows.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../engine/engine_env.h"
#include "synccore/sync_handler_task.h"

namespace handlertest {

// The engine's clock: the test sets the seconds; sleeps return at once.
extern std::atomic<int64_t> fakeNow;

// Records "<executor> <file_path>" for every executor run.
class RecordingTask : public SyncHandlerTask {
 public:
  ~RecordingTask() override { stop(); }
  bool addServer(const SyncAction& a) override { return note("addServer", a); }
  bool addLocal(const SyncAction& a) override { return note("addLocal", a); }
  bool modifyServer(const SyncAction& a) override { return note("modifyServer", a); }
  bool modifyLocal(const SyncAction& a) override { return note("modifyLocal", a); }
  bool updateLocalDB(SyncAction a) override { return note("updateLocalDB", a) && SyncHandlerTask::updateLocalDB(a); }
  bool deleteServer(const SyncAction& a) override { return note("deleteServer", a); }
  bool deleteLocal(const SyncAction& a) override { return note("deleteLocal", a); }
  bool deleteLocalDB(const SyncAction& a) override { return note("deleteLocalDB", a) && SyncHandlerTask::deleteLocalDB(a); }
  bool renameServer(const SyncAction& a) override { return note("renameServer", a); }
  bool renameLocal(const SyncAction& a) override { return note("renameLocal", a); }
  bool renameLocalDB(SyncAction a) override { return note("renameLocalDB", a) && SyncHandlerTask::renameLocalDB(a); }

  std::vector<std::string> runs() const;
  void clearRuns();
  // Called inside every recorded executor (on the handler thread).
  std::function<void(const std::string&)> during;

 private:
  bool note(const char* name, const SyncAction& a);
  mutable std::mutex lock_;
  std::vector<std::string> runs_;
};

// One test's engine with the managers, handled lists and tracker emptied and
// the fake clock in place.
class HandlerEnv {
 public:
  HandlerEnv();
  ~HandlerEnv();
  bool ready() const { return env.ready(); }
  void queueSmall(const SyncAction& a);
  void queueBig(const SyncAction& a);
  int64_t count(const std::string& table) { return env.store->getCount(table); }

  enginetest::EngineEnv env;
};

// The recorded "ui_event" notices of one "event_id".
std::vector<Json::Value> eventsWithId(const std::string& eventId);

SyncAction action(const std::string& word, const std::string& position, const std::string& path, int64_t id = 1,
                  const std::string& hash = std::string());

}  // namespace handlertest
