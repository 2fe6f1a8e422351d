/*
 * Computes the weak and strong block checksums and keeps the weak one over a moving window.
 * rs_rolling_update adds bytes the same way rs_weak_sum does, so from a reset sum both give the
 * same digest for the same bytes.
 */
#include "transfer/rsync/rsync_sums.h"

#include <openssl/evp.h>

uint32_t rs_weak_sum(const void* buf, int len) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t s1 = 0, s2 = 0;
  int i = 0;
  for (; i + 4 < len; i += 4) {
    const uint32_t b0 = rs_signed_byte(p[i]), b1 = rs_signed_byte(p[i + 1]);
    const uint32_t b2 = rs_signed_byte(p[i + 2]), b3 = rs_signed_byte(p[i + 3]);
    // Four per-byte steps folded into one: s2 gains 4*s1 + 4*b0 + 3*b1 + 2*b2 + b3.
    s2 += 4 * (s1 + b0) + 3 * b1 + 2 * b2 + b3;
    s1 += b0 + b1 + b2 + b3;
  }
  for (; i < len; i++) {
    s1 += rs_signed_byte(p[i]);
    s2 += s1;
  }
  return (s2 << 16) | (s1 & 0xFFFFu);
}

void rs_strong_sum(const void* buf, int len, unsigned char sum[16]) {
  unsigned int n = 0;
  EVP_Digest(buf, len > 0 ? (size_t)len : 0, sum, &n, EVP_md5(), nullptr);
}

void rs_rolling_update(rs_rolling_sum_t* sum, const void* buf, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t s1 = sum->s1, s2 = sum->s2;
  size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    for (int k = 0; k < 16; k++) {
      s1 += rs_signed_byte(p[i + k]);
      s2 += s1;
    }
  }
  for (; i < len; i++) {
    s1 += rs_signed_byte(p[i]);
    s2 += s1;
  }
  sum->s1 = s1;
  sum->s2 = s2;
  sum->count += (uint32_t)len;
}
