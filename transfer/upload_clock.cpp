/*
 * Keeps process-wide upload timing in atomics: the pass interval, an optional replacement seconds
 * clock, and an unload flag. Every wait sleeps on one shared condition variable. beginUnload sets
 * the flag under that mutex before waking all waiters, so no waiter can test the flag and then
 * miss the wake.
 */
#include "transfer/upload_clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "transfer/transfer_pacing.h"

namespace upload_clock {
namespace {

std::atomic<uint32_t> tick{transfer_pacing::uploadTickMs()};
std::atomic<SecondsClock> clockFn{nullptr};
std::atomic<bool> unloadBegun{false};

// Never destroyed: threads may still wait on it while static objects go.
struct Waker {
  std::mutex lock;
  std::condition_variable wake;
};
Waker& waker() {
  static Waker* w = new Waker();
  return *w;
}

}  // namespace

uint32_t tickMs() { return tick.load(); }
void setTickMs(uint32_t ms) { tick = ms; }

int64_t nowSeconds() {
  SecondsClock c = clockFn.load();
  return c ? c() : static_cast<int64_t>(std::time(nullptr));
}
void setClock(SecondsClock clock) { clockFn = clock; }

void waitTick() { waitMs(tickMs()); }

void waitMs(uint32_t ms) {
  Waker& w = waker();
  std::unique_lock<std::mutex> hold(w.lock);
  // The predicate is rechecked on every wake, so spurious wake-ups keep waiting and a wait begun
  // after unload returns at once.
  w.wake.wait_for(hold, std::chrono::milliseconds(ms), [] { return unloadBegun.load(); });
}

void beginUnload() {
  Waker& w = waker();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    unloadBegun = true;
  }
  w.wake.notify_all();
}

bool unloading() { return unloadBegun.load(); }

}  // namespace upload_clock
