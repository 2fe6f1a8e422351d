#pragma once
// The two block checksums the client and the server exchange.
//
// Weak sum: bytes taken as signed 8-bit values; s1 += b, then s2 += s1, in
// wrapping 32-bit arithmetic; the sum is (s2 << 16) | (s1 & 0xFFFF). No
// per-byte offset, no initial 1, no modulus (it travels under "adler32" all
// the same). Strong sum: MD5.
#include <cstddef>
#include <cstdint>

uint32_t rs_weak_sum(const void* buf, int len);
void rs_strong_sum(const void* buf, int len, unsigned char sum[16]);

// The weak sum over a sliding window.
struct rs_rolling_sum_t {
  uint32_t count;  // bytes covered
  uint32_t s1;
  uint32_t s2;
};

inline void rs_rolling_reset(rs_rolling_sum_t* sum) { sum->count = sum->s1 = sum->s2 = 0; }
void rs_rolling_update(rs_rolling_sum_t* sum, const void* buf, size_t len);

inline uint32_t rs_signed_byte(unsigned char b) { return (uint32_t)(int32_t)(int8_t)b; }

// The oldest byte leaves the window and a new one enters; the count stays.
inline void rs_rolling_rotate(rs_rolling_sum_t* sum, unsigned char out, unsigned char in) {
  const uint32_t o = rs_signed_byte(out);
  sum->s1 += rs_signed_byte(in) - o;
  sum->s2 += sum->s1 - sum->count * o;
}

// The oldest byte leaves the window at the end of the input.
inline void rs_rolling_rollout(rs_rolling_sum_t* sum, unsigned char out) {
  const uint32_t o = rs_signed_byte(out);
  sum->s1 -= o;
  sum->s2 -= sum->count * o;
  sum->count -= 1;
}

inline uint32_t rs_rolling_digest(const rs_rolling_sum_t* sum) {
  return (sum->s2 << 16) | (sum->s1 & 0xFFFFu);
}
