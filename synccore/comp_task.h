#pragma once
// The two comparison tasks: CPersonDataCompTask (the user's own files) and
// CShareDataCompTask (received shares and group files). Each wakes once a
// second on its own thread, takes the state the facade posted to it and runs
// one comparison pass when the state asks for one: in timed mode whenever its
// interval has passed, in any mode when a sync-now posts DOING_SYNC_STATE.
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "synccore/sync_completion.h"
#include "synccore/task_thread.h"

class IDataInfoComp;

// The six steps of one pass in their order, each only while the previous one
// returned 0 and no stop was asked for; the first non-zero result.
int runComparerSteps(IDataInfoComp& steps);

// The state posted to a comparison task.
enum CompTaskState {
  NONE_SYNC_STATE = 0,    // idle, no passes
  MANUAL_SYNC_STATE = 1,  // passes only on DOING_SYNC_STATE
  TIMER_SYNC_STATE = 2,   // a pass whenever the interval is due
  DOING_SYNC_STATE = 3,   // one pass now, then back to the last of 0, 1, 2
};

// The states posted to a task and not taken yet: at most one, since posting
// drops the waiting value.
class StateQueue {
 public:
  void push(int state);
  void clear();
  // Drops the waiting value and appends the new one, in one locked step.
  void post(int state);
  // Takes the front value when there is one, in one locked step.
  bool pop(int& state);

 private:
  std::recursive_mutex lock_;
  std::list<int> states_;
};

// The loop and the thread life both comparison tasks share.
class CompTask : public EngineTask {
 public:
  // kind: 0 own files, 1 shares (the parameter store's interval kind).
  CompTask(const char* name, int kind, int defaultIntervalSeconds, const char* loopTrace);
  virtual ~CompTask();

  bool beforeWork() override;
  void workProc() override;
  void afterWork() override;

  // Sets the running flag and starts the thread unless the flag is set
  // already; false (flag cleared) when the thread cannot be created.
  bool start();
  // Clears the running flag and waits for the thread without a limit.
  virtual void stop() = 0;

  // Replaces a state not taken yet.
  void postState(int state) { states.post(state); }
  // True when the interval has passed since the last due decision (which
  // then moves to now).
  bool isIntervalDue();

  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
  std::atomic<int> currentState{NONE_SYNC_STATE};
  int64_t lastDueTime = 0;
  StateQueue states;
  const std::string name;

 protected:
  // One pass at state 3, with the activity codes around it.
  virtual void runPass() = 0;
  void stopWith(const char* debugName, const char* traceText);

 private:
  const int kind_;
  const int defaultInterval_;
  const char* const loopTrace_;
  TaskThread thread_;
};

class CPersonDataCompTask : public CompTask {
 public:
  CPersonDataCompTask();
  void stop() override;
  // One own-files pass: a comparer for this pass alone through its six
  // steps; the first non-zero step result.
  int runPersonPass();

  // The next pass asks the server for the full listing.
  std::atomic<bool> fullListing{false};

 protected:
  void runPass() override;
};

class CShareDataCompTask : public CompTask {
 public:
  CShareDataCompTask();
  void stop() override;
  // The pass unless paused, with its debug lines.
  SyncCycle::PassResult onTimerShareDataComp();
  int runSharePass();

 protected:
  void runPass() override;
};
