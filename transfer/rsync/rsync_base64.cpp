/*
 * Encodes bytes as unpadded base64 text and decodes such text in place, six bits per character,
 * high bits first.
 */
#include "transfer/rsync/rsync_base64.h"

#include <cstring>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void rs_base64(const unsigned char* buf, size_t n, char* out) {
  // The bit count is rounded up to whole characters: 2 bytes are 16 bits, which give (16 + 5) / 6
  // = 3 characters.
  const size_t chars = (8 * n + 5) / 6;
  for (size_t k = 0; k < chars; k++) {
    // Character k holds bits 6k .. 6k+5 of the input, high bits first.
    const size_t bit = 6 * k, byte = bit / 8, shift = bit % 8;
    unsigned v = (unsigned)buf[byte] << 8;
    // Past the last byte, zero bits pad the final character.
    if (byte + 1 < n) v |= buf[byte + 1];
    out[k] = kAlphabet[(v >> (10 - shift)) & 0x3F];
  }
  out[chars] = '\0';
}

size_t rs_unbase64(char* s) {
  unsigned char* out = reinterpret_cast<unsigned char*>(s);
  size_t bytes = 0;
  unsigned acc = 0;
  int bits = 0;
  for (const char* p = s; *p; p++) {
    const char* at = strchr(kAlphabet, *p);
    if (!at) break;
    acc = (acc << 6) | (unsigned)(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[bytes++] = (unsigned char)(acc >> bits);
      // Bits left over at the end, fewer than 8, are dropped.
      acc &= (1u << bits) - 1;
    }
  }
  return bytes;
}
