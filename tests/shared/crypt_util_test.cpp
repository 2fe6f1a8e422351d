/*
 * Checks CryptUtil's AES, RC4, hex and file helpers against fixed values and OpenSSL. On x86 it
 * also checks CPUID's vendor and brand against /proc/cpuinfo and checks that its clock estimate
 * leaves the process's priorities as they were. OpenSSL serves only as a reference: raw
 * single-block AES-128 ECB, and RC4 from the legacy provider. The tests expect AES to encipher
 * whole 16-byte blocks independently and to shift a shorter tail by 16 without enciphering it.
 * They expect a short RC4 key to be treated as zero-padded to 256 bytes.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "ini_test_util.h"
#include "platform/text.h"
#include "shared/cpuid.h"
#include "shared/crypt_util.h"
#include "support/test_env.h"

using initest::bytesOf;
using initest::vec;

namespace {

// The fixed seed gives the same bytes on every run; each byte is the low 8 bits of one draw.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

std::vector<unsigned char> fromHexText(const std::string& hex) {
  std::vector<unsigned char> v;
  CryptUtil::fromHex(v, hex);
  return v;
}

// OpenSSL's own AES-128 of one block, as the reference.
std::vector<unsigned char> opensslAesBlock(const unsigned char* key, const unsigned char* block) {
  // The 32-byte buffer leaves headroom for the update; with padding off and one 16-byte input, the
  // update writes 16 bytes and the vector is trimmed to that.
  std::vector<unsigned char> out(32);
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
  // Padding is off, so the single block comes out as exactly 16 bytes, comparable with CryptUtil's
  // output.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, block, 16);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(16);
  return out;
}

// OpenSSL's RC4 (legacy provider) with a 256-byte key, when it is available.
bool opensslRc4(const std::vector<unsigned char>& key, const std::vector<unsigned char>& in,
                std::vector<unsigned char>& out) {
  // The function-local statics load each provider once per process. Once a provider is loaded
  // explicitly, OpenSSL no longer loads the default provider on its own, so "default" is loaded
  // too.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  (void)deflt;
  if (legacy == nullptr) return false;
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  if (rc4 == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The output is sized to the input plus 16 as headroom and later trimmed to the count actually
  // written.
  out.assign(in.size() + 16, 0);
  int n = 0;
  // The cipher is first initialised without a key, so that the key length can be set to key.size()
  // (256 in the padded case) before the key is supplied.
  bool ok = EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) == 1 &&
            EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1;
  // If a step failed, n may still be 0 and out ends up empty; callers look at the returned flag.
  out.resize(static_cast<size_t>(n));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  return ok;
}

}  // namespace

TEST(CryptUtil, AesWholeBlocksMatchStandardAndOpenSsl) {
  // The FIPS-197 example block.
  const auto key = fromHexText("000102030405060708090A0B0C0D0E0F");
  const auto plain = fromHexText("00112233445566778899AABBCCDDEEFF");
  CryptUtil c;
  c.setAesKey(key.data());
  std::vector<unsigned char> out;
  c.aesEncrypt(out, plain.data(), plain.size());
  std::string hex;
  CryptUtil::toHex(hex, out);
  EXPECT_EQ(hex, "69C4E0D86A7B0430D8CDB78070B4C55A");

  // 32 bytes: each half enciphered on its own, no chaining.
  const auto key2 = randomBytes(16, 1);
  const auto data = randomBytes(32, 2);
  CryptUtil c2;
  c2.setAesKey(key2.data());
  c2.aesEncrypt(out, data.data(), data.size());
  ASSERT_EQ(out.size(), 32u);
  // Each half equals OpenSSL's ECB of that half alone, which shows no chaining between blocks.
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 16), opensslAesBlock(key2.data(), data.data()));
  EXPECT_EQ(std::vector<unsigned char>(out.begin() + 16, out.end()), opensslAesBlock(key2.data(), data.data() + 16));
}

TEST(CryptUtil, AesPartialBlockIsShiftedAndEveryLengthRoundTrips) {
  const auto key = randomBytes(16, 3);
  CryptUtil c;
  c.setAesKey(key.data());
  std::vector<unsigned char> out;

  // 20 bytes: one cipher block, then the last 4 bytes each plus 16.
  const auto twenty = randomBytes(20, 4);
  c.aesEncrypt(out, twenty.data(), twenty.size());
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 16), opensslAesBlock(key.data(), twenty.data()));
  // The 4 bytes after the last whole block are each plus 16, modulo 256.
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(out[i], static_cast<unsigned char>(twenty[i] + 16));

  // 15 bytes F0..FE: nothing enciphered, each byte plus 16, wrapping to 00..0E.
  std::vector<unsigned char> fifteen;
  // 15 bytes are less than one block, so all of them are the shifted tail, and 0xF0 + 16 wraps to
  // 0x00.
  for (int b = 0xF0; b < 0xFF; ++b) fifteen.push_back(static_cast<unsigned char>(b));
  c.aesEncrypt(out, fifteen.data(), fifteen.size());
  std::string hex;
  CryptUtil::toHex(hex, out);
  EXPECT_EQ(hex, "000102030405060708090A0B0C0D0E");

  // The lengths cover empty input, lengths just below, at and just past multiples of 16, and a
  // long input. Each must round-trip and keep its length.
  for (size_t len : {0, 1, 15, 16, 17, 20, 31, 32, 33, 1000}) {
    const auto data = randomBytes(len, static_cast<unsigned>(len) + 10);
    std::vector<unsigned char> enc, dec;
    c.aesEncrypt(enc, data.data(), data.size());
    c.aesDecrypt(dec, enc.data(), enc.size());
    EXPECT_EQ(enc.size(), len);
    EXPECT_EQ(dec, data) << "length " << len;
  }
}

TEST(CryptUtil, Rc4UsesAll256KeyBytes) {
  // A key that repeats "Wiki" over all 256 bytes schedules exactly like the
  // 4-byte key "Wiki", whose published vector is "pedia" -> 1021BF0420.
  std::string wiki;
  while (wiki.size() < 256) wiki += "Wiki";
  CryptUtil c;
  // The key is the 4-byte text repeated 64 times.
  c.setRc4Key(reinterpret_cast<const unsigned char*>(wiki.data()), wiki.size());
  std::vector<unsigned char> out;
  const std::string pedia = "pedia";
  c.rc4(out, pedia.size(), reinterpret_cast<const unsigned char*>(pedia.data()));
  std::string hex;
  CryptUtil::toHex(hex, out);
  EXPECT_EQ(hex, "1021BF0420");

  // A short key is padded with zeros to 256 bytes, and the zeros count.
  const std::string key30 = "0123456789abcdefghijABCDEFGHIJ";
  // The reference key is the 30 key bytes followed by 226 zeros.
  std::vector<unsigned char> padded(256, 0);
  std::copy(key30.begin(), key30.end(), padded.begin());
  const auto data = randomBytes(300, 5);
  CryptUtil shortKey;
  shortKey.setRc4Key(reinterpret_cast<const unsigned char*>(key30.data()), key30.size());
  std::vector<unsigned char> enc;
  shortKey.rc4(enc, data.size(), data.data());
  std::vector<unsigned char> reference;
  // Without the legacy provider there is no reference, so the test reports a failure instead of
  // passing silently.
  if (opensslRc4(padded, data, reference)) {
    EXPECT_EQ(enc, reference);
  } else {
    ADD_FAILURE() << "OpenSSL's legacy provider (RC4) is not available";
  }
  // The same 30 bytes as a plain 30-byte RC4 key give another stream.
  std::vector<unsigned char> key30v(key30.begin(), key30.end()), short30;
  // This check is skipped quietly, because a missing provider has already been reported above.
  if (opensslRc4(key30v, data, short30)) {
    EXPECT_NE(enc, short30);
  }

  // Same key twice gives back the input; zero bytes give zero bytes.
  std::vector<unsigned char> back;
  // Running the ciphertext through the same object must give the input back, so each rc4 call has
  // to start the keystream from the key anew.
  shortKey.rc4(back, enc.size(), enc.data());
  EXPECT_EQ(back, data);
  // A zero length with a null input yields an empty output.
  shortKey.rc4(back, 0, nullptr);
  EXPECT_TRUE(back.empty());
}

TEST(CryptUtil, HexConversions) {
  // The string starts with junk to show that toHex replaces its output instead of appending; the
  // digits come out in upper case.
  std::string hex = "junk";
  CryptUtil::toHex(hex, {0x0A, 0xFF});
  EXPECT_EQ(hex, "0AFF");
  CryptUtil::toHex(hex, {});
  EXPECT_EQ(hex, "");

  struct Case { std::string text; std::vector<unsigned char> bytes; };
  const Case cases[] = {
      {"0aff", {0x0A, 0xFF}}, {"0AFF", {0x0A, 0xFF}}, {"aB09", {0xAB, 0x09}},
      {"ABC", {}},  // odd length
      {"", {}},
  };
  for (const auto& c : cases) {
    // out starts non-empty to show that fromHex clears it. Either case of digit is accepted, and
    // odd-length or empty text yields no bytes.
    std::vector<unsigned char> out = {1, 2, 3};
    CryptUtil::fromHex(out, c.text);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(CryptUtil, ReadFileReadsEveryByte) {
  orvatest::TempDir dir;
  // A non-empty output is emptied when the file does not exist.
  std::vector<unsigned char> out = {1};
  CryptUtil::readFile(out, platform::utf8ToWide(dir / "missing.bin"));
  EXPECT_TRUE(out.empty());

  // 20000 bytes: more than two 8196-byte chunks, ending in a partial one.
  const auto data = randomBytes(20000, 6);
  // 20000 = 2 × 8196 + 3608, so the last read is partial. The non-ASCII name checks the wide-path
  // conversion.
  orvatest::writeFile(dir / "文件.bin", bytesOf(data));
  CryptUtil::readFile(out, platform::utf8ToWide(dir / "文件.bin"));
  EXPECT_EQ(out, data);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(CPUID, VendorMatchesTheKernelsViewAndBrandIsText) {
  std::ifstream info("/proc/cpuinfo");
  std::string line, vendor;
  // The search stops at the first vendor_id line. The value after the colon has its leading blanks
  // and tabs removed.
  while (vendor.empty() && std::getline(info, line)) {
    if (line.rfind("vendor_id", 0) == 0) {
      vendor = line.substr(line.find(':') + 1);
      vendor.erase(0, vendor.find_first_not_of(" \t"));
    }
  }
  CPUID id;
  const std::string v = id.getVendor();
  // The vendor must be 12 characters even when /proc/cpuinfo has no vendor line to compare with.
  EXPECT_EQ(v.size(), 12u);
  if (!vendor.empty()) {
    EXPECT_EQ(v, vendor);
  }
  // The brand is what the processor reports (a hypervisor may show the kernel
  // another model name): up to 48 printable characters.
  const std::string brand = id.getBrand();
  EXPECT_FALSE(brand.empty());
  EXPECT_LE(brand.size(), 48u);
  // Each character must be printable ASCII, from 0x20 to 0x7E.
  for (char c : brand) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << brand;
}

TEST(CPUID, ClockEstimateRestoresPriorities) {
  errno = 0;
  // The estimate is bracketed by reads of the nice value and of the thread's scheduling policy and
  // priority. All three must match afterwards.
  const int niceBefore = getpriority(PRIO_PROCESS, 0);
  int policyBefore = -1;
  sched_param paramBefore{};
  pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore);

  const int64_t hz = CPUID::getClockHz(50);
  // Any real time-stamp counter ticks between 100 MHz and 100 GHz.
  EXPECT_GT(hz, 100000000LL);
  EXPECT_LT(hz, 100000000000LL);

  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
  int policyAfter = -1;
  sched_param paramAfter{};
  pthread_getschedparam(pthread_self(), &policyAfter, &paramAfter);
  EXPECT_EQ(policyAfter, policyBefore);
  EXPECT_EQ(paramAfter.sched_priority, paramBefore.sched_priority);
}
#endif
