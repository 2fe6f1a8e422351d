// The loop, the interval and the thread life of the comparison tasks.
#include "synccore/comp_task.h"

#include <cstdlib>

#include "include/i_param_manager.h"
#include "platform/memory.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/i_data_info_comp.h"

// ---- StateQueue ----

void StateQueue::push(int state) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  states_.push_back(state);
}

void StateQueue::clear() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  states_.clear();
}

void StateQueue::post(int state) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  states_.clear();
  states_.push_back(state);
}

bool StateQueue::pop(int& state) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (states_.empty()) return false;
  state = states_.front();
  states_.pop_front();
  return true;
}

// ---- CompTask ----

namespace {
// Growth of resident memory that a pass may leave with the allocator.
constexpr size_t kPeakKeptAfterPass = size_t(4) << 20;
}  // namespace

CompTask::CompTask(const char* taskName, int kind, int defaultIntervalSeconds, const char* loopTrace)
    : name(taskName), kind_(kind), defaultInterval_(defaultIntervalSeconds), loopTrace_(loopTrace) {}

CompTask::~CompTask() {
  // A thread that ended on its own is waited for here; one still working
  // runs on (destroying the engine stops nothing).
  if (!running) thread_.join();
}

bool CompTask::start() { return thread_.startTask(running, this); }

bool CompTask::beforeWork() {
  removeRunningTask(name);
  addRunningTask(name);
  return true;
}

void CompTask::afterWork() {
  removeRunningTask(name);
  running = false;
  // The thread itself is waited for by stop, or by the next start.
}

void CompTask::stopWith(const char* debugName, const char* traceText) {
  LOG_DEBUG(fileSyncLog(), debugName);
  running = false;
  thread_.join();
  LOG_DEBUG(fileSyncLog(), debugName << " success");
  engine_runtime::trace(traceText);
}

void CompTask::workProc() {
  running = true;
  int fallback = NONE_SYNC_STATE;
  while (!syncStopFlag) {
    engine_runtime::sleepMs(1000);
    // No pass starts once a stop was asked for during the sleep: its event
    // fold would take the pending events and leave them unfolded.
    if (syncStopFlag) break;
    engine_runtime::trace(loopTrace_);
    int posted = 0;
    if (states.pop(posted)) currentState = posted;
    switch (currentState.load()) {
      case NONE_SYNC_STATE:
      case MANUAL_SYNC_STATE:
        fallback = currentState;
        break;
      case TIMER_SYNC_STATE:
        fallback = TIMER_SYNC_STATE;
        if (isIntervalDue()) currentState = DOING_SYNC_STATE;
        break;
      case DOING_SYNC_STATE: {
        const size_t residentBefore = platform::residentBytes();
        runPass();
        // A pass over many records frees what it built at its end; the heap
        // would keep that memory resident until the next peak.
        platform::releaseFreedPeak(residentBefore, kPeakKeptAfterPass);
        currentState = fallback;
        break;
      }
      default:
        break;
    }
    if (!running) break;
  }
}

bool CompTask::isIntervalDue() {
  const int64_t now = engine_runtime::nowSeconds();
  int64_t interval = defaultInterval_;
  if (m_s_param_manager_i != nullptr) {
    const int value = m_s_param_manager_i->getScanInterval(kind_);
    // The setting is in milliseconds; small values written by hand are
    // taken as seconds.
    if (value >= 1000) {
      interval = value / 1000;
    } else if (value >= 1) {
      interval = value;
    }
  }
  if (std::llabs(now - lastDueTime) > interval) {
    lastDueTime = now;
    return true;
  }
  return false;
}

int runComparerSteps(IDataInfoComp& steps) {
  int result = 0;
  if (!syncStopFlag) result = steps.syncRequest();
  if (result == 0 && !syncStopFlag) result = steps.loadLocalData();
  if (result == 0 && !syncStopFlag) result = steps.folderComp();
  if (result == 0 && !syncStopFlag) result = steps.fileComp();
  if (result == 0 && !syncStopFlag) result = steps.localFolderComp();
  if (result == 0 && !syncStopFlag) result = steps.localFileComp();
  return result;
}
