// The notification queue on its own: order across sender threads, a clear
// between the emptiness test and the take, handlers that throw or hang.
#include <gtest/gtest.h>

#include "client/qt_support.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "client/notify_queue_thread.h"
#include "client/safe_list.h"
#include "window_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(NotifyQueue, TextsFromThreeThreadsGoOutInPushOrderOnOneWorker) {
  NotifyQueueThread queue;
  std::mutex m;
  std::vector<std::string> pushed, got;
  std::vector<std::thread::id> workers;
  // The dispatcher takes m too, so it cannot append while a sender is between its callback and its
  // push into pushed.
  queue.setDispatcherForTest([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(text);
    workers.push_back(std::this_thread::get_id());
  });
  ASSERT_TRUE(queue.start());
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Holding m across both the callback and the append makes the order of pushed the order in
        // which texts entered the queue.
        std::lock_guard<std::mutex> lock(m);  // the push order is the order under this lock
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        // The queue's own address is the context, given as an integer, the same way an engine
        // hands back the context it was given with its callback.
        NotifyQueueThread::EngineNotifyCallback(text, reinterpret_cast<intptr_t>(&queue));
        pushed.push_back(text);
      }
    });
  for (auto& s : senders) s.join();
  ASSERT_TRUE(wintest::waitUntil([&] {
    std::lock_guard<std::mutex> lock(m);
    // 3 senders × 40 texts: the wait ends once all 120 texts have reached the dispatcher.
    return got.size() == pushed.size();
  }));
  EXPECT_EQ(got, pushed);
  for (auto id : workers) EXPECT_EQ(id, workers[0]);
  EXPECT_NE(workers[0], std::this_thread::get_id());
  // A null context queues nothing.
  NotifyQueueThread::EngineNotifyCallback("x", 0);
  // After the drain, "x" with context 0 leaves the count at zero.
  EXPECT_EQ(queue.queued(), 0u);
  // The shutdown order used in every test: ask the worker to stop, wait a bounded time for it to
  // end, then terminate.
  queue.requestStop();
  EXPECT_TRUE(queue.waitForEnd(2));
  queue.terminate();
}

TEST(NotifyQueue, AClearBetweenTestAndTakeLeavesTheWorkerIdle) {
  NotifyQueueThread queue;
  std::atomic<int> hooks{0};
  std::atomic<int> dispatched{0};
  // The hook runs between the worker's emptiness check and its take. On the first run it empties
  // the queue, so the worker finds nothing to take for "lost".
  queue.setBetweenTestAndTakeForTest([&] {
    if (hooks++ == 0) queue.clearQueue();
  });
  queue.setDispatcherForTest([&](const std::string&) { ++dispatched; });
  ASSERT_TRUE(queue.start());
  queue.push("lost");
  ASSERT_TRUE(wintest::waitUntil([&] { return hooks >= 1; }));
  // The empty take did not end the worker.
  EXPECT_TRUE(queue.isRunning());
  queue.push("served");
  // The count reaching 1 shows "served" still reaches the dispatcher after the empty take.
  ASSERT_TRUE(wintest::waitUntil([&] { return dispatched == 1; }));
  EXPECT_TRUE(queue.isRunning());
  queue.requestStop();
  EXPECT_TRUE(queue.waitForEnd(2));
  queue.terminate();
}

// served can only reach 1 if "good" is dispatched after "bad" threw, so the exception costs just
// that one text.
TEST(NotifyQueue, AThrowingHandlerLosesOnlyItsText) {
  NotifyQueueThread queue;
  std::atomic<int> served{0};
  queue.setDispatcherForTest([&](const std::string& text) {
    if (text == "bad") throw std::runtime_error("not a number");
    ++served;
  });
  ASSERT_TRUE(queue.start());
  queue.push("bad");
  queue.push("good");
  ASSERT_TRUE(wintest::waitUntil([&] { return served == 1; }));
  queue.requestStop();
  EXPECT_TRUE(queue.waitForEnd(2));
  queue.terminate();
}

TEST(NotifyQueue, StopReturnsWithinItsBoundWhileAHandlerHangs) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto left = std::make_shared<std::atomic<bool>>(false);
  {
    NotifyQueueThread queue;
    // Shared pointers and a shared future are captured by value, so the worker thread left behind
    // can still use them after queue is destroyed.
    queue.setDispatcherForTest([released, entered, left](const std::string&) {
      *entered = true;
      released.wait();
      *left = true;
    });
    ASSERT_TRUE(queue.start());
    queue.push("stuck");
    ASSERT_TRUE(wintest::waitUntil([&] { return entered->load(); }));
    queue.requestStop();
    const auto t0 = Clock::now();
    // The handler is blocked on released, so the bounded wait gives up and returns false.
    EXPECT_FALSE(queue.waitForEnd(1));
    queue.terminate();
    // The failed wait, terminate and the destructor at the block's end all finish within 3 seconds
    // even though the handler never returned.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  }
  // The worker left behind ends on its own once its handler returns.
  release->set_value();
  EXPECT_TRUE(wintest::waitUntil([&] { return left->load(); }));
}

TEST(NotifyQueue, StoppingAnEndedWorkerReturnsAtOnce) {
  NotifyQueueThread queue;
  ASSERT_TRUE(queue.start());
  // start on a running queue reports success without starting a second worker.
  EXPECT_TRUE(queue.start());  // running: nothing more
  queue.requestStop();
  ASSERT_TRUE(queue.waitForEnd(2));
  const auto t0 = Clock::now();
  EXPECT_TRUE(queue.waitForEnd(2));
  queue.terminate();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
}

TEST(SafeListOps, PredicatesFindAndRemoveTheFirstMatchOnly) {
  SafeList<int> list;
  for (int v : {1, 4, 6, 4}) list.pushBack(v);
  std::vector<int> evens;
  // The predicate gets each value plus the extra argument 0; all even values are copied in order.
  list.copyIf<int>([](const int& v, int) { return v % 2 == 0; }, 0, evens);
  EXPECT_EQ(evens, (std::vector<int>{4, 6, 4}));
  int out = 0;
  // Only the first 4 (at index 1) is removed and written to out, leaving {1, 6, 4}.
  EXPECT_TRUE(list.removeFirstIf<int>([](const int& v, int want) { return v == want; }, 4, out));
  std::vector<int> all;
  list.copyAll(all);
  EXPECT_EQ(all, (std::vector<int>{1, 6, 4}));
  // With no match, the call returns false and out keeps 4.
  EXPECT_FALSE(list.removeFirstIf<int>([](const int& v, int want) { return v == want; }, 9, out));
  EXPECT_EQ(out, 4);
  list.clear();
  // popFront on an empty list returns false and leaves out untouched.
  EXPECT_FALSE(list.popFront(out));
  EXPECT_EQ(out, 4);
}

}  // namespace
