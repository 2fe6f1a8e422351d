#pragma once
// What the engine's three long-running tasks (the own-files and the shares
// comparison tasks, the handler task) and the sync-now thread share: the
// thread entry with its three-step protocol, the list of task names at work,
// and the thread holder that waits on a thread exactly once.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A task run by taskThreadProc: beforeWork, then workProc only when
// beforeWork said yes, then always afterWork.
class EngineTask {
 public:
  virtual bool beforeWork() = 0;
  virtual void workProc() = 0;
  virtual void afterWork() = 0;

 protected:
  ~EngineTask() = default;
};

// The one thread entry of the tasks; returns 0.
int taskThreadProc(EngineTask* task);

// Registers and unregisters a task name in RunningTaskList (removal takes
// every entry of the name).
void addRunningTask(const std::string& name);
void removeRunningTask(const std::string& name);

// Holds at most one thread of a task. A thread is joined exactly once: by
// join (the task's stop), or, when it ended on its own, by the next start or
// the holder's destruction.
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
