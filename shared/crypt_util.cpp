#include "shared/crypt_util.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <openssl/evp.h>

#include "platform/text.h"

namespace {

// AES-128 on whole 16-byte blocks, each on its own (ECB without padding);
// the bytes after the last whole block are shifted by `shift` instead.
void aesBlocks(std::vector<unsigned char>& out, const unsigned char* key, const unsigned char* data,
               size_t length, bool encrypt) {
  out.clear();
  out.resize(length);
  const size_t whole = length - length % 16;
  if (whole > 0) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = ctx != nullptr &&
                    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, data, static_cast<int>(whole)) == 1 &&
                    static_cast<size_t>(n) == whole;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
      // Without a cipher nothing may leave here looking enciphered.
      out.clear();
      return;
    }
  }
  const unsigned char shift = encrypt ? 16 : static_cast<unsigned char>(256 - 16);
  for (size_t i = whole; i < length; ++i) out[i] = static_cast<unsigned char>(data[i] + shift);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

CryptUtil::CryptUtil() {
  std::memset(aesKey_, 0, sizeof aesKey_);
  std::memset(rc4Key_, 0, sizeof rc4Key_);
}

CryptUtil::~CryptUtil() {
  // Keys do not outlive the object in memory.
  OPENSSL_cleanse(aesKey_, sizeof aesKey_);
  OPENSSL_cleanse(rc4Key_, sizeof rc4Key_);
}

void CryptUtil::setAesKey(const unsigned char* key16) { std::memcpy(aesKey_, key16, sizeof aesKey_); }

void CryptUtil::setRc4Key(const unsigned char* key, size_t length) {
  std::memcpy(rc4Key_, key, length < sizeof rc4Key_ ? length : sizeof rc4Key_);
}

void CryptUtil::aesEncrypt(std::vector<unsigned char>& out, const unsigned char* data, size_t length) {
  aesBlocks(out, aesKey_, data, length, true);
}

void CryptUtil::aesDecrypt(std::vector<unsigned char>& out, const unsigned char* data, size_t length) {
  aesBlocks(out, aesKey_, data, length, false);
}

void CryptUtil::rc4(std::vector<unsigned char>& out, size_t length, const unsigned char* data) {
  // The key schedule runs over all 256 key bytes, zeros included.
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  unsigned char j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<unsigned char>(j + s[i] + rc4Key_[i]);
    std::swap(s[i], s[j]);
  }
  out.assign(length, 0);
  unsigned char a = 0;
  unsigned char b = 0;
  for (size_t k = 0; k < length; ++k) {
    a = static_cast<unsigned char>(a + 1);
    b = static_cast<unsigned char>(b + s[a]);
    std::swap(s[a], s[b]);
    out[k] = static_cast<unsigned char>(data[k] ^ s[static_cast<unsigned char>(s[a] + s[b])]);
  }
  OPENSSL_cleanse(s, sizeof s);
}

void CryptUtil::readFile(std::vector<unsigned char>& out, const std::wstring& path) {
  out.clear();
  FILE* f = std::fopen(platform::wideToUtf8(path).c_str(), "rb");
  if (f == nullptr) return;
  unsigned char chunk[8196];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  std::fclose(f);
}

void CryptUtil::toHex(std::string& out, const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  out.clear();
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
}

void CryptUtil::fromHex(std::vector<unsigned char>& out, const std::string& text) {
  out.clear();
  if (text.size() % 2 != 0) return;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>(hexValue(text[i]) << 4 | hexValue(text[i + 1])));
}
