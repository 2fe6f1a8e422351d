#pragma once
// Blocks the calling thread until SIGINT or SIGTERM arrives.
#include <signal.h>

namespace testserver {
inline void blockStopSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts, so all inherit it
}
inline void waitForStopSignal(const sigset_t& set) {
  int sig = 0;
  sigwait(&set, &sig);
}
}  // namespace testserver
