#pragma once
// What the engine's task threads share: the one thread entry of the task
// classes and the registration of a working task's name in RunningTaskList.
#include <string>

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
