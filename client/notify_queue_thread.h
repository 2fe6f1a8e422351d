#pragma once
// NotifyQueueThread: the client's notification queue and its one worker.
// The sync engine and the file monitor hand every notification text to
// EngineNotifyCallback on their own threads; it only queues a copy. The
// worker takes the texts out one at a time, in arrival order, and gives each
// to the main window's dispatcher (200 ms sleeps while the queue is empty).
// The worker's state is shared with the thread, so a worker that does not
// end within the stop wait can be left behind safely.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class OrvaWindow;

class NotifyQueueThread {
 public:
  NotifyQueueThread();
  ~NotifyQueueThread();
  NotifyQueueThread(const NotifyQueueThread&) = delete;
  NotifyQueueThread& operator=(const NotifyQueueThread&) = delete;

  // The callback the senders are given; the context is the queue object.
  static void EngineNotifyCallback(const std::string& text, intptr_t context);

  void setWindow(OrvaWindow* window);
  void push(const std::string& text);
  void clearQueue();
  size_t queued() const;
  // Starts the worker once; true when it runs.
  bool start();
  void requestStop();
  // Waits at most `seconds` (negative: 0) for the worker to end; true when it has.
  bool waitForEnd(int seconds);
  // Ends the object's hold on the worker: joins an ended one, leaves one
  // still running to finish on its own.
  void terminate();
  bool isRunning() const;

  // For tests: a dispatcher in place of the window's, and a hook run between
  // the worker's emptiness test and its take.
  void setDispatcherForTest(std::function<void(const std::string&)> dispatch);
  void setBetweenTestAndTakeForTest(std::function<void()> hook);

  struct State;

 private:
  static void threadMain(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};
