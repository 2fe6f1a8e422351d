#pragma once
// What the facade and the sync-now run drive of the handler task (the task
// that carries out the queued actions on a 50 ms tick, registered as
// "sync_handle_task" while it works).
#include <atomic>

class HandlerTaskControl {
 public:
  virtual ~HandlerTaskControl() = default;
  // Starts the task's thread unless it runs; false when it cannot start.
  virtual bool start() = 0;
  // Stops the task (cancelling downloads and stopping the upload queue) and
  // waits for its thread without a limit.
  virtual void stop() = 0;
  // Empty the in-memory action queues.
  virtual void clearSmallQueue() = 0;
  virtual void clearBigQueue() = 0;

  // While set, the task takes no action and starts no transfer.
  std::atomic<bool> paused{false};
  // Set while the task works through a sync cycle.
  std::atomic<bool> syncing{false};
  // The task's loop ends at its next tick when cleared.
  std::atomic<bool> running{false};
};

// The engine's handler task, made once by the facade.
HandlerTaskControl* createHandlerTask();
