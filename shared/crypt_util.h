#pragma once
// Cipher helpers of the settings store: AES-128 block by block (no chaining,
// no padding) for whole files, sealed single values (below; RC4 for the
// values older versions wrote), a whole-file reader and hexadecimal
// conversion. A CryptUtil is a short-lived local object: set the key you
// need, call one operation, drop it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CryptUtil {
 public:
  // Marks a sealed value ("ov2." and hex digits; never a ':' in it).
  static const char* const kSealedPrefix;

  CryptUtil();
  ~CryptUtil();
  CryptUtil(const CryptUtil&) = delete;
  CryptUtil& operator=(const CryptUtil&) = delete;

  // Copies 16 bytes into the AES key.
  void setAesKey(const unsigned char* key16);
  // Copies the first min(length, 256) bytes into the RC4 key; the rest of the
  // 256 bytes stays zero.
  void setRc4Key(const unsigned char* key, size_t length);

  // Each whole 16-byte block is enciphered on its own; the bytes of a last
  // partial block are each increased by 16 (modulo 256). The result has the
  // length of the data.
  void aesEncrypt(std::vector<unsigned char>& out, const unsigned char* data, size_t length);
  // The inverse: whole blocks deciphered, partial-block bytes decreased by 16.
  void aesDecrypt(std::vector<unsigned char>& out, const unsigned char* data, size_t length);

  // RC4 over the data with the schedule built from all 256 key bytes.
  // Enciphering and deciphering are the same call.
  void rc4(std::vector<unsigned char>& out, size_t length, const unsigned char* data);

  // A single stored secret, sealed with a fresh random nonce per value:
  // AES-256-GCM under SHA-256 of the module key, written as kSealedPrefix
  // followed by the upper-case hex of the 12-byte nonce, the cipher text and
  // the 16-byte tag. No two values share a key stream, and a changed text
  // does not open. False when no cipher or no random bytes are at hand.
  static bool sealValue(const std::string& moduleKey, const std::string& plain, std::string& stored);
  // The plain text of a sealed value; false (out empty) for a text that is
  // not one, or that was changed or sealed under another key.
  static bool openSealedValue(const std::string& moduleKey, const std::string& stored, std::string& plain);
  // True for a text in the sealed form (never for the RC4 hex of older
  // versions, nor for clear "user:password" credentials).
  static bool isSealedValue(const std::string& stored);

  // The whole file; empty when it cannot be opened.
  static void readFile(std::vector<unsigned char>& out, const std::wstring& path);
  // Two upper-case hex digits per byte.
  static void toHex(std::string& out, const std::vector<unsigned char>& bytes);
  // Pairs of hex digits (either case) to bytes; a text of odd length gives
  // no bytes, a character that is not a hex digit counts as 0.
  static void fromHex(std::vector<unsigned char>& out, const std::string& text);

 private:
  unsigned char aesKey_[16];
  unsigned char rc4Key_[256];
};
