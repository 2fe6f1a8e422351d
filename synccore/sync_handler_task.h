#pragma once
// SyncHandlerTask: carries out the sync actions that the comparison passes
// queue in the two queue tables, one action a tick on a thread of its own.
//
// At each 50 ms tick it checks whether the sync cycle has ended and reports
// progress, reloads its two in-memory queues from the tables when both are
// empty, takes one action (the small queue first), drops it when the same
// action was already handled in this cycle, else hands it to the executor
// its action word and side name, and lets each transfer manager start one
// more transfer. While paused it only has the download manager pause.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "include/file_info.h"
#include "shared/locker.h"

// The two item descriptions an executor builds from an action.
struct SyncItemPair {
  int64_t file_id = -1;
  std::string file_path;
  uint8_t type = 255;
  int64_t parent_id = -1;
  std::string hash;
  int64_t new_file_id = -1;
  std::string new_file_path;
  uint8_t new_type = 255;
  int64_t new_parent_id = -1;
  std::string new_hash;

  // The action with its halves swapped: the action's item becomes the
  // pair's new item and the action's new item the pair's item.
  static SyncItemPair fromSwappedAction(const SyncAction& action);
};

class SyncHandlerTask {
 public:
  SyncHandlerTask();
  SyncHandlerTask(const SyncHandlerTask&) = delete;
  SyncHandlerTask& operator=(const SyncHandlerTask&) = delete;

  // The thread's three steps.
  virtual bool beforeWork();
  virtual void workProc();
  virtual void afterWork();
  // Stops the thread when it still runs.
  virtual ~SyncHandlerTask();

  // Starts the upload queue every time, and the thread unless it runs.
  bool start();
  // Ends the thread (after the action at hand) and stops the transfers.
  void stop();
  void clearSmallQueue();
  void clearBigQueue();

  // The steps of one tick.
  void loadSyncQueues();
  bool handleNextAction();
  bool handleSmallAction();
  bool handleBigAction();
  void checkTraceSwitch();

  size_t smallQueueSize();
  size_t bigQueueSize();

  // The executors; each returns whether its work was done.
  virtual bool addServer(const SyncAction& action);
  virtual bool addLocal(const SyncAction& action);
  virtual bool modifyServer(const SyncAction& action);
  virtual bool modifyLocal(const SyncAction& action);
  virtual bool updateLocalDB(SyncAction action);
  virtual bool deleteServer(const SyncAction& action);
  virtual bool deleteLocal(const SyncAction& action);
  virtual bool deleteLocalDB(const SyncAction& action);
  virtual bool renameServer(const SyncAction& action);
  virtual bool renameLocal(const SyncAction& action);
  virtual bool renameLocalDB(SyncAction action);

  // Set and cleared by the engine's pause and resume.
  std::atomic<bool> paused{false};
  // A sync cycle is in progress: set when an action is taken, cleared when
  // the cycle ends, by a sync-now run and by stopping.
  std::atomic<bool> syncing{false};
  std::atomic<bool> running{false};
  // Completion checks in a row that found both queue tables empty.
  int idleChecks = 0;
  // Seconds of the last progress report.
  int64_t lastProgressTime = 0;

  static const char* const kTaskName;

 private:
  // Takes the thread's handle, when this thread has not let it go yet, and
  // waits for the thread to end (lets it go when called on it).
  void waitForThread();

  std::deque<SyncAction> smallQueue_;
  CSLocker smallLock_;
  std::deque<SyncAction> bigQueue_;
  CSLocker bigLock_;
  std::string syncRoot_;
  // The thread; taken by exactly one of stop and afterWork.
  std::mutex threadLock_;
  std::thread thread_;
  int64_t lastTraceCheck_ = 0;
};

// Hands the action to the executor of its action word (case-blind) and side
// name (exact); false without an executor.
bool dispatchSyncAction(const SyncAction& action, SyncHandlerTask* task);

// The path of the file whose presence switches the engine's trace texts on.
std::wstring traceSwitchPath();
