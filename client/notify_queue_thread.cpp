// NotifyQueueThread: queue, worker loop and the bounded stop.
#include "client/notify_queue_thread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "client/client_log.h"
#include "client/orva_window.h"
#include "client/safe_list.h"

// Everything the worker touches is shared between the object and the thread through shared_ptr, so
// a detached worker keeps it alive after the object is gone.
struct NotifyQueueThread::State {
  std::atomic<bool> running{false};
  SafeList<std::string> queue;
  std::mutex hooksMutex;
  OrvaWindow* window = nullptr;
  std::function<void(const std::string&)> dispatch;
  std::function<void()> betweenTestAndTake;
  std::promise<void> ended;
  std::shared_future<void> endedFuture;
};

NotifyQueueThread::NotifyQueueThread() : state_(std::make_shared<State>()) {
  // ended is set once, when threadMain returns; the shared future lets waitForEnd and terminate
  // poll it any number of times.
  state_->endedFuture = state_->ended.get_future().share();
}

NotifyQueueThread::~NotifyQueueThread() {
  state_->queue.clear();
  // A joinable worker is detached rather than joined, so destruction never waits; the worker keeps
  // its own reference to State.
  if (thread_.joinable()) thread_.detach();
}

void NotifyQueueThread::EngineNotifyCallback(const std::string& text, intptr_t context) {
  if (!context) return;
  // The context must be the address of a live NotifyQueueThread; a zero context is dropped.
  reinterpret_cast<NotifyQueueThread*>(context)->push(text);
}

void NotifyQueueThread::setWindow(OrvaWindow* window) {
  std::lock_guard<std::mutex> lock(state_->hooksMutex);
  state_->window = window;
}

void NotifyQueueThread::push(const std::string& text) { state_->queue.pushBack(text); }
void NotifyQueueThread::clearQueue() { state_->queue.clear(); }
size_t NotifyQueueThread::queued() const { return state_->queue.size(); }
bool NotifyQueueThread::isRunning() const { return state_->running; }
void NotifyQueueThread::requestStop() { state_->running = false; }

void NotifyQueueThread::setDispatcherForTest(std::function<void(const std::string&)> dispatch) {
  std::lock_guard<std::mutex> lock(state_->hooksMutex);
  state_->dispatch = std::move(dispatch);
}

void NotifyQueueThread::setBetweenTestAndTakeForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(state_->hooksMutex);
  state_->betweenTestAndTake = std::move(hook);
}

bool NotifyQueueThread::start() {
  if (state_->running) return true;
  // A worker that ended on its own stays joinable until terminate joins it, so start refuses until
  // then.
  if (thread_.joinable()) return false;  // a worker of this object has run already
  state_->running = true;
  try {
    thread_ = std::thread(&NotifyQueueThread::threadMain, state_);
  } catch (const std::system_error&) {
    state_->running = false;
    return false;
  }
  return true;
}

bool NotifyQueueThread::waitForEnd(int seconds) {
  if (!thread_.joinable()) return true;
  if (seconds < 0) seconds = 0;
  return state_->endedFuture.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

void NotifyQueueThread::terminate() {
  state_->running = false;
  if (!thread_.joinable()) return;
  // This only polls: a worker that has set ended is joined, and any other is logged and detached,
  // so the caller never blocks on a handler still running.
  if (state_->endedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    thread_.join();
  } else {
    LOG_ERROR(uiLog(), "消息处理线程未能在限定时间内结束。");
    thread_.detach();
  }
}

void NotifyQueueThread::threadMain(std::shared_ptr<State> state) {
  while (state->running) {
    if (state->queue.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    std::function<void()> between;
    {
      std::lock_guard<std::mutex> lock(state->hooksMutex);
      between = state->betweenTestAndTake;
    }
    if (between) between();
    std::string text;
    // The emptiness test and the take are separate steps; a clearQueue between them makes popFront
    // fail, and the loop starts over.
    if (!state->queue.popFront(text)) continue;
    OrvaWindow* window;
    std::function<void(const std::string&)> dispatch;
    {
      // Hooks and window are copied under hooksMutex and called outside it, so the setters never
      // wait for a running dispatch.
      std::lock_guard<std::mutex> lock(state->hooksMutex);
      window = state->window;
      dispatch = state->dispatch;
    }
    // A notification that throws is logged, and the loop goes on with the next one.
    try {
      if (dispatch)
        dispatch(text);
      else if (window)
        window->dispatchNotification(text);
    } catch (const std::exception& e) {
      LOG_ERROR(uiLog(), "处理通知出错: " << e.what());
    } catch (...) {
      LOG_ERROR(uiLog(), "处理通知出错。");
    }
  }
  state->running = false;
  // This is set last, after running is cleared, so anyone who sees ended also sees isRunning
  // false.
  state->ended.set_value();
}
