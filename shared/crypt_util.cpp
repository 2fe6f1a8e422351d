/*
 * Implements the settings store's ciphers with OpenSSL and a hand-written RC4. aesEncrypt and
 * aesDecrypt share aesBlocks, which runs ECB over the whole blocks and shifts the tail bytes.
 * Sealed values take a separate path. sealValue derives an AES-256 key from the module key with
 * SHA-256, encrypts under GCM with a random nonce, and hex-encodes nonce, cipher text and tag
 * behind kSealedPrefix. openSealedValue checks that form with isSealedValue, undoes the hex with
 * fromHex and verifies the tag. Keys held in the object or on the stack are wiped with
 * OPENSSL_cleanse once they are no longer needed.
 */
#include "shared/crypt_util.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/text.h"

namespace {

// AES-128 on whole 16-byte blocks, each on its own (ECB without padding);
// the bytes after the last whole block are shifted by `shift` instead.
void aesBlocks(std::vector<unsigned char>& out, const unsigned char* key, const unsigned char* data,
               size_t length, bool encrypt) {
  out.clear();
  out.resize(length);
  // Example: 37 bytes give 32 bytes of whole blocks and a 5-byte tail that is shifted, not
  // enciphered.
  const size_t whole = length - length % 16;
  if (whole > 0) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // With padding off, every whole block must come out of the single update, so a short count is
    // treated as a failure too.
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
  // Decrypting adds 240, which modulo 256 undoes the encrypting add of 16: byte 250 becomes 10 and
  // then goes back to 250.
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
  // Zeroed keys give rc4 a defined key schedule even with a short key or none set.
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
  // A key longer than 256 bytes is cut to its first 256; a shorter one leaves the rest of the
  // array as it was, which is zero after construction.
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
    // rc4Key_ has exactly 256 bytes, so indexing it with i needs no key-length modulo.
    j = static_cast<unsigned char>(j + s[i] + rc4Key_[i]);
    std::swap(s[i], s[j]);
  }
  out.assign(length, 0);
  unsigned char a = 0;
  unsigned char b = 0;
  // a and b wrap at 256 through the unsigned char casts, as the keystream generator requires.
  for (size_t k = 0; k < length; ++k) {
    a = static_cast<unsigned char>(a + 1);
    b = static_cast<unsigned char>(b + s[a]);
    std::swap(s[a], s[b]);
    out[k] = static_cast<unsigned char>(data[k] ^ s[static_cast<unsigned char>(s[a] + s[b])]);
  }
  OPENSSL_cleanse(s, sizeof s);
}

const char* const CryptUtil::kSealedPrefix = "ov2.";

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

void valueKey(const std::string& moduleKey, unsigned char key[32]) {
  unsigned int length = 0;
  // SHA-256 always yields 32 bytes, exactly the size of an AES-256 key; the returned length is not
  // checked.
  EVP_Digest(moduleKey.data(), moduleKey.size(), key, &length, EVP_sha256(), nullptr);
}

}  // namespace

bool CryptUtil::sealValue(const std::string& moduleKey, const std::string& plain, std::string& stored) {
  stored.clear();
  unsigned char key[32];
  valueKey(moduleKey, key);
  // Layout: the nonce, then cipher text as long as the plain text (GCM adds no padding), then the
  // tag. Example: 5 plain bytes give 33 bytes, which is 66 hex digits and 70 characters with the
  // prefix.
  std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + plain.size();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // A fresh random nonce is drawn for each call. An empty plain text skips the update and leaves n
  // at 0, so the final call writes at the start of the cipher area.
  const bool ok =
      ctx != nullptr && RAND_bytes(nonce, static_cast<int>(kNonceSize)) == 1 &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce) == 1 &&
      (plain.empty() || EVP_EncryptUpdate(ctx, cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                                          static_cast<int>(plain.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx, cipher + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // The derived key is wiped on success and on failure alike.
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return false;
  std::string hex;
  toHex(hex, sealed);
  stored = kSealedPrefix + hex;
  return true;
}

bool CryptUtil::isSealedValue(const std::string& stored) {
  const size_t prefix = std::strlen(kSealedPrefix);
  // The prefix comparison fails for any text shorter than the prefix, so the subtraction after it
  // is only reached when it cannot underflow. At least 56 hex digits are needed to hold the nonce
  // and the tag.
  if (stored.compare(0, prefix, kSealedPrefix) != 0 || (stored.size() - prefix) % 2 != 0 ||
      stored.size() - prefix < 2 * (kNonceSize + kTagSize)) {
    return false;
  }
  for (size_t i = prefix; i < stored.size(); ++i) {
    const char c = stored[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool CryptUtil::openSealedValue(const std::string& moduleKey, const std::string& stored, std::string& plain) {
  plain.clear();
  if (!isSealedValue(stored)) return false;
  std::vector<unsigned char> sealed;
  fromHex(sealed, stored.substr(std::strlen(kSealedPrefix)));
  // isSealedValue guarantees at least 28 bytes here, so this cannot underflow; an empty sealed
  // text gives 0.
  const size_t length = sealed.size() - kNonceSize - kTagSize;
  unsigned char* nonce = sealed.data();
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + length;
  unsigned char key[32];
  valueKey(moduleKey, key);
  // Leaves room beyond the cipher length for whatever the final call writes.
  std::vector<unsigned char> out(length + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int last = 0;
  // The expected tag is set before the final call, which fails when the text, nonce or tag was
  // altered or the key differs.
  const bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce) == 1 &&
                  (length == 0 || EVP_DecryptUpdate(ctx, out.data(), &n, cipher, static_cast<int>(length)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + n, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key, sizeof key);
  // plain is filled only after the tag checks out; on failure it stays empty, as cleared at entry.
  if (ok) plain.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n + last));
  OPENSSL_cleanse(out.data(), out.size());
  return ok;
}

void CryptUtil::readFile(std::vector<unsigned char>& out, const std::wstring& path) {
  out.clear();
  FILE* f = std::fopen(platform::wideToUtf8(path).c_str(), "rb");
  if (f == nullptr) return;
  unsigned char chunk[8196];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    // Reading stops at the first zero count, whether that comes from end of file or from a read
    // error.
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
  // Characters that are not hex come through hexValue as 0, so "G1" gives the byte 0x01 rather
  // than an error.
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>(hexValue(text[i]) << 4 | hexValue(text[i + 1])));
}
