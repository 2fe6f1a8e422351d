/*
 * Computes the weak block sum and MD5 digests the server uses to check blocks and whole files, and
 * picks the default block length for a file size. WeakSum and Md5 both accumulate across any
 * number of update() calls. Md5 wraps an OpenSSL EVP context that is created in the constructor
 * and freed in the destructor. The free functions build a one-shot sum over a string or a file.
 */
#include "testserver/sums.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace testserver {

void WeakSum::update(const void* data, size_t size) {
  const signed char* p = static_cast<const signed char*>(data);
  for (size_t i = 0; i < size; ++i) {
    // Each byte is taken as signed, so 0xFF adds -1 (0xFFFFFFFF). Both sums then wrap modulo 2^32.
    s1_ += static_cast<uint32_t>(static_cast<int32_t>(p[i]));
    s2_ += s1_;
  }
}

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr);
}

Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5::update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

std::string Md5::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends the digest, so call hex() only after the last update().
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &len);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

std::string weakHex(const std::string& bytes) {
  WeakSum w;
  w.update(bytes.data(), bytes.size());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", w.value());
  return buf;
}

std::string md5Hex(const std::string& bytes) {
  Md5 m;
  m.update(bytes.data(), bytes.size());
  return m.hex();
}

std::string md5OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Md5 m;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) m.update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  return m.hex();
}

// A 629145600-byte file is at least 512 MiB and under 1 GiB, so it gets 524288-byte blocks.
int64_t defaultBlockSize(int64_t size) {
  if (size < 536870912LL) return 262144;
  if (size < 1073741824LL) return 524288;
  if (size < 2147483648LL) return 1048576;
  return 2097152;
}

}  // namespace testserver
