// The heap gives a freed peak back to the system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace {

TEST(HeapTest, AFreedPeakLeavesResidentMemoryWhenReleased) {
  const size_t before = platform::residentBytes();
  // 40 MB in blocks, each followed by a small one that stays: the freed
  // blocks cannot merge into the end of the heap, which free() gives back by
  // itself, so the heap keeps them.
  constexpr size_t kBlock = 16 << 10, kBlocks = 2560;
  std::vector<char*> blocks, kept;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(new char[kBlock]);
    std::memset(blocks.back(), 1, kBlock);
    kept.push_back(new char[16]);
  }
  const size_t atPeak = platform::residentBytes();
  // Other work ends while the peak is still in use: there is nothing to give
  // back yet, and the release later must not take this for its start.
  platform::releaseFreedPeak(platform::residentBytes() - (size_t(32) << 20), size_t(16) << 20);
  for (char* b : blocks) delete[] b;
  EXPECT_GT(platform::residentBytes(), atPeak - (size_t(10) << 20)) << "the heap keeps the freed blocks";

  EXPECT_FALSE(platform::releaseFreedPeak(before, SIZE_MAX));
  EXPECT_TRUE(platform::releaseFreedPeak(before, size_t(16) << 20));
  EXPECT_LT(platform::residentBytes(), atPeak - (size_t(30) << 20));
  // Work that left resident memory as it found it: nothing to release.
  EXPECT_FALSE(platform::releaseFreedPeak(platform::residentBytes(), size_t(16) << 20));
  for (char* k : kept) delete[] k;
}

}  // namespace
