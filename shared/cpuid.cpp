#include "shared/cpuid.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ORVA_HAS_CPUID 1
#else
#define ORVA_HAS_CPUID 0
#endif

namespace {

// The time-stamp counter; 0 where the processor has none.
uint64_t readTsc() {
#if ORVA_HAS_CPUID
  return __rdtsc();
#else
  return 0;
#endif
}

// The performance counter: the monotonic clock in nanoseconds.
constexpr int64_t kCounterHz = 1000000000;

int64_t readCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kCounterHz + ts.tv_nsec;
}

void appendRegister(std::string& text, uint32_t reg) {
  for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((reg >> (8 * i)) & 0xFF));
}

}  // namespace

void CPUID::cpuid(uint32_t leaf) {
#if ORVA_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(leaf, a, b, c, d);
  eax = a;
  ebx = b;
  ecx = c;
  edx = d;
#else
  (void)leaf;
  eax = ebx = ecx = edx = 0;
#endif
}

std::string CPUID::getVendor() {
#if ORVA_HAS_CPUID
  cpuid(0);
  std::string vendor;
  appendRegister(vendor, ebx);
  appendRegister(vendor, edx);
  appendRegister(vendor, ecx);
  return vendor;
#else
  return std::string();
#endif
}

std::string CPUID::getBrand() {
#if ORVA_HAS_CPUID
  char buffer[49];
  std::memset(buffer, 0, sizeof buffer);
  for (uint32_t i = 0; i < 3; ++i) {
    cpuid(0x80000002u + i);
    const uint32_t regs[4] = {eax, ebx, ecx, edx};
    std::memcpy(buffer + 16 * i, regs, sizeof regs);
  }
  return std::string(buffer);  // up to the first zero byte
#else
  return std::string();
#endif
}

int64_t CPUID::getClockHz(uint32_t ms) {
  // Raise the process (nice value) and this thread (real-time policy) for
  // the measurement; each is put back only if it was changed. Without the
  // rights, both raises fail and the measurement runs at normal priority.
  errno = 0;
  const int oldNice = getpriority(PRIO_PROCESS, 0);
  const bool niceKnown = errno == 0;
  const bool niceRaised = niceKnown && setpriority(PRIO_PROCESS, 0, -20) == 0;

  const pthread_t self = pthread_self();
  int oldPolicy = SCHED_OTHER;
  sched_param oldParam{};
  const bool policyKnown = pthread_getschedparam(self, &oldPolicy, &oldParam) == 0;
  sched_param high{};
  high.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const bool policyRaised = policyKnown && pthread_setschedparam(self, SCHED_FIFO, &high) == 0;

  platform::sleepMs(10);
  const int64_t c0 = readCounter();
  const uint64_t t0 = readTsc();
  platform::sleepMs(ms);
  const int64_t c1 = readCounter();
  const uint64_t t1 = readTsc();

  if (niceRaised) setpriority(PRIO_PROCESS, 0, oldNice);
  if (policyRaised) pthread_setschedparam(self, oldPolicy, &oldParam);

  if (c1 <= c0) return 0;
  // 128-bit intermediate: with a nanosecond counter the product of ticks and
  // counter rate overflows 64 bits after a few seconds.
  const __int128 ticks = static_cast<__int128>(static_cast<int64_t>(t1 - t0));
  return static_cast<int64_t>(ticks * kCounterHz / (c1 - c0));
}
