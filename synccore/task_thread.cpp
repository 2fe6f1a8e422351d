/*
 * Keeps at most one task thread behind a mutex. Each step swaps the handle out under the lock and
 * joins outside it, so no lock is held while waiting. start first joins a previous thread before
 * creating the next, and startTask adds the running-flag guard around start.
 */
#include "synccore/task_thread.h"

#include <system_error>


TaskThread::~TaskThread() { detach(); }

bool TaskThread::start(std::function<void()> body) {
  std::thread previous;
  {
    std::lock_guard<std::mutex> hold(lock_);
    previous.swap(thread_);
  }
  if (previous.joinable()) {
    // A task restarted from its own thread cannot join itself, so its old handle is detached
    // instead.
    if (previous.get_id() == std::this_thread::get_id()) {
      previous.detach();
    } else {
      previous.join();
    }
  }
  try {
    // The std::thread constructor throws std::system_error when no thread can be created.
    std::thread next(std::move(body));
    std::lock_guard<std::mutex> hold(lock_);
    thread_.swap(next);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool TaskThread::startTask(std::atomic<bool>& running, EngineTask* task) {
  if (running) return true;
  running = true;
  if (!start([task] { taskThreadProc(task); })) {
    running = false;
    return false;
  }
  return true;
}

void TaskThread::join() {
  std::thread held;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    held.swap(thread_);
  }
  held.join();
}

void TaskThread::detach() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable()) thread_.detach();
}

bool TaskThread::held() {
  std::lock_guard<std::mutex> hold(lock_);
  return thread_.joinable();
}
