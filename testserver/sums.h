#pragma once
// Block and file checksums as the server computes them. The server keeps its
// own implementation (it does not share the client's code), so that a fault in
// either side shows up as a mismatch in the tests.
#include <cstdint>
#include <string>

namespace testserver {

// Weak block sum over signed bytes: s1 += b, s2 += s1 (32-bit wrapping), the
// sum is (s2 << 16) | (s1 & 0xFFFF). Carried under the protocol key "adler32".
class WeakSum {
 public:
  void update(const void* data, size_t size);
  uint32_t value() const { return (s2_ << 16) | (s1_ & 0xFFFFu); }

 private:
  uint32_t s1_ = 0;
  uint32_t s2_ = 0;
};

// MD5 accumulated piece by piece; hex() gives 32 lower-case hex digits.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const void* data, size_t size);
  std::string hex();

 private:
  void* ctx_;
};

std::string weakHex(const std::string& bytes);  // "%08x" of the weak sum
std::string md5Hex(const std::string& bytes);
// MD5 of a whole file; empty text when it cannot be read.
std::string md5OfFile(const std::string& path);
// Default block length for a file of `size` bytes (256 KiB up to 2 MiB).
int64_t defaultBlockSize(int64_t size);

}  // namespace testserver
