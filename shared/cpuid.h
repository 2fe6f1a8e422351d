#pragma once
// Processor identification: the vendor and brand strings of the CPUID
// instruction, and an estimate of the time-stamp counter's rate. On a
// processor without CPUID the texts are empty.
#include <cstdint>
#include <string>

class CPUID {
 public:
  CPUID() = default;
  virtual ~CPUID() = default;

  // Runs the CPUID query for a leaf (no sub-leaf) and keeps the registers.
  void cpuid(uint32_t leaf);
  // The 12 characters of leaf 0 ("GenuineIntel", "AuthenticAMD", ...).
  std::string getVendor();
  // The brand text of the leaves 0x80000002-0x80000004, leading spaces kept.
  std::string getBrand();
  // Ticks of the time-stamp counter per second, measured over `ms`
  // milliseconds; 0 where there is no time-stamp counter.
  static int64_t getClockHz(uint32_t ms);

  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};
