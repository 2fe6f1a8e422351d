#pragma once
// Base64 in the standard alphabet (A-Z, a-z, 0-9, '+', '/'), without '='
// padding.
#include <cstddef>

// The text of n bytes: (8 * n + 5) / 6 characters and a terminating zero in
// `out`, which has room for them.
void rs_base64(const unsigned char* buf, size_t n, char* out);
// Decodes `s` in place up to its first character outside the alphabet and
// returns the number of bytes decoded.
size_t rs_unbase64(char* s);
