#pragma once
// What the engine's task threads share: the one thread entry of the task
// classes, the registration of a working task's name in RunningTaskList, and
// a holder that waits on a task's thread exactly once.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "synccore/engine_globals.h"

// Appends the name to RunningTaskList.
inline void addRunningTask(const std::string& name) { RunningTaskList.add(name); }
// Removes every entry equal to the name from RunningTaskList.
inline void removeRunningTask(const std::string& name) { RunningTaskList.removeAll(name); }

// The thread entry of every task class: beforeWork, then workProc only when
// beforeWork said yes, then always afterWork.
template <typename Task>
unsigned taskThreadProc(Task* task) {
  if (task == nullptr) return 0;
  if (task->beforeWork()) task->workProc();
  task->afterWork();
  return 0;
}

// A task run by taskThreadProc through a TaskThread.
class EngineTask {
 public:
  virtual bool beforeWork() = 0;
  virtual void workProc() = 0;
  virtual void afterWork() = 0;

 protected:
  ~EngineTask() = default;
};

// Holds at most one thread of a task. A thread is joined exactly once: by
// join (the task's stop), or, when it ended on its own, by the next start.
class TaskThread {
 public:
  TaskThread() = default;
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  // Lets a thread still held run on (destroying a task stops nothing).
  ~TaskThread();

  // Starts body on a new thread after joining a previous, ended one; false
  // when the thread cannot be created.
  bool start(std::function<void()> body);
  // Unless `running` is set: sets it and starts taskThreadProc with the
  // task; the flag is cleared again when the thread cannot be created.
  bool startTask(std::atomic<bool>& running, EngineTask* task);
  // Waits for the held thread without a limit and releases it; nothing when
  // none is held or when called from the thread itself.
  void join();
  // Lets the held thread run on without anyone waiting for it.
  void detach();
  bool held();

 private:
  std::mutex lock_;
  std::thread thread_;
};
