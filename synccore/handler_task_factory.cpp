// The handler task the facade drives. Until the action handler is built into
// the engine, this task keeps the handler's thread life (its name in the
// running-task list, its 50 ms tick, its stop) and carries out no action.
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/handler_task_control.h"
#include "synccore/task_thread.h"

namespace {

class IdleHandlerTask : public HandlerTaskControl, public EngineTask {
 public:
  ~IdleHandlerTask() override {
    if (!running) thread_.join();
  }
  bool start() override { return thread_.startTask(running, this); }
  void stop() override {
    running = false;
    thread_.join();
  }
  void clearSmallQueue() override {}
  void clearBigQueue() override {}

  bool beforeWork() override {
    addRunningTask("sync_handle_task");
    return true;
  }
  void workProc() override {
    while (running && !syncStopFlag) engine_runtime::sleepMs(50);
  }
  void afterWork() override {
    removeRunningTask("sync_handle_task");
    running = false;
  }

 private:
  TaskThread thread_;
};

}  // namespace

HandlerTaskControl* createHandlerTask() { return new IdleHandlerTask(); }
