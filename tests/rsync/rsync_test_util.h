#pragma once
// Helpers of the rsync tests: the server's block list of some bytes (made with
// the test server's own sums), a reader of delta streams that shares nothing
// with the engine, and a view of the engine's log file.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace rsynctest {

// "blocksize" and one "blockinfo" element per block of `basis`.
std::string signatureJson(const std::string& basis, int block_len);

struct DeltaCmd {
  unsigned char byte;
  char kind;  // 'L' literal, 'C' copy
  uint64_t a;  // literal: length; copy: basis position
  uint64_t b;  // copy: length
};
// Commands of a delta stream; false when it is not one (bad magic, no END,
// bytes after END).
bool parseDelta(const std::string& delta, std::vector<DeltaCmd>* cmds);

std::string randomBytes(size_t n, uint32_t seed);
std::wstring wide(const std::string& path);

// The rsync code's own log, "rdiff.log" in the log folder; log() is what the
// test added to it.
class LogDir {
 public:
  LogDir();
  ~LogDir();
  std::string log() const;

 private:
  size_t start_;
};

}  // namespace rsynctest
