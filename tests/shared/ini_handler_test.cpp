/*
 * Tests IniHandler, LockedIni, writeTextFile and CLockIniManager. IniHandler reads and edits INI
 * text with case-blind section and key names. It reports why a call failed through getLastError,
 * and it saves through a path that leaves the old file in place when a write fails. LockedIni adds
 * two things on top of that. It seals single values with a per-value nonce and tag, while still
 * reading values in the older RC4 hex form. It can also store the whole file as AES hex.
 * CLockIniManager hands out one LockedIni per exact path string. Callers lock that object to make
 * a read, change and save into one step across threads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "ini_test_util.h"
#include "platform/text.h"
#include "shared/crypt_util.h"
#include "shared/ini_handler.h"
#include "shared/ov_err.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"

using initest::fileMode;
using initest::listDir;

namespace {

// File paths go to the handlers as wide strings, so UTF-8 test paths are converted here.
std::wstring W(const std::string& s) { return platform::utf8ToWide(s); }

bool isUpperHex(const std::string& s) {
  // An empty string also passes, because find_first_not_of then returns npos.
  return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The value cipher's key built from a 30-character key text: the text, then zeros.
std::string rc4Hex(const std::string& keyText, const std::string& value) {
  // The key text must be at most 256 bytes. With the 30-character module key, bytes 30 to 255 stay
  // zero.
  std::vector<unsigned char> key(256, 0);
  std::copy(keyText.begin(), keyText.end(), key.begin());
  CryptUtil c;
  c.setRc4Key(key.data(), key.size());
  std::vector<unsigned char> out;
  c.rc4(out, value.size(), reinterpret_cast<const unsigned char*>(value.data()));
  std::string hex;
  CryptUtil::toHex(hex, out);
  return hex;
}

}  // namespace

TEST(IniHandler, GetValueCountsEmptyAsFailure) {
  IniHandler ini;
  ASSERT_TRUE(ini.loadData("[s]\nempty =\nk = v\n"));
  struct Case { std::string section, key, def; bool ok; std::string out; int32_t error; };
  const Case cases[] = {
      {"s", "k", "d", true, "v", 0},
      {"S", "K", "", true, "v", 0},  // names are case-blind
      {"s", "missing", "d", true, "d", 0},
      {"s", "missing", "", false, "", OV_ERR::INI_VALUE_EMPTY},
      {"s", "empty", "d", false, "d", OV_ERR::INI_VALUE_EMPTY},
      {"none", "k", "", false, "", OV_ERR::INI_VALUE_EMPTY},
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps getLastError from carrying over an earlier case's code.
    IniHandler fresh;
    fresh.loadData("[s]\nempty =\nk = v\n");
    // "junk" shows that each call overwrites out. A failed lookup leaves the default, or "" when
    // no default is given. A key present with an empty value still counts as a failure, even when
    // a default is given.
    std::string out = "junk";
    EXPECT_EQ(fresh.getValue(c.section, c.key, c.def, out), c.ok) << c.section << "/" << c.key;
    EXPECT_EQ(out, c.out) << c.section << "/" << c.key;
    EXPECT_EQ(fresh.getLastError(), c.error) << c.section << "/" << c.key;
  }
}

TEST(IniHandler, EditsAndSavesInSimpleIniLayout) {
  orvatest::TempDir dir;
  IniHandler ini;
  EXPECT_TRUE(ini.isEmpty());
  ASSERT_TRUE(ini.loadData("[Net]\nHost = a\n[Old]\nx = 1\n"));
  EXPECT_TRUE(ini.setValue("NET", "host", "b"));  // replaces, case-blind
  EXPECT_TRUE(ini.setValue("Net", "port", "80", "; the port"));
  EXPECT_TRUE(ini.setValue("New", "k", "v"));
  EXPECT_TRUE(ini.deleteKey("old", "X"));  // the section left empty stays
  EXPECT_FALSE(ini.deleteKey("Old", "x"));
  // A failed deleteKey records INI_DELETE_FAILED as the last error.
  EXPECT_EQ(ini.getLastError(), OV_ERR::INI_DELETE_FAILED);
  EXPECT_FALSE(ini.deleteSection("nothing"));
  EXPECT_TRUE(ini.setValue("Gone", "k", "v"));
  EXPECT_TRUE(ini.deleteSection("GONE"));

  ASSERT_TRUE(ini.saveFile(W(dir / "a.ini")));
  // Names keep the case they were first written with ("Net", "Host"). Sections stay in the order
  // they were added, not name order. Entries are written as "key = value" with blank lines between
  // sections. The emptied [Old] section stays, while the deleted [Gone] section is absent.
  EXPECT_EQ(orvatest::readFile(dir / "a.ini"),
            "[Net]\nHost = b\n\n; the port\nport = 80\n\n\n[Old]\n\n\n[New]\nk = v\n");
  EXPECT_EQ(fileMode(dir / "a.ini"), 0600u);  // a new settings file is the user's only

  IniHandler back;
  ASSERT_TRUE(back.loadFile(W(dir / "a.ini")));
  std::string v;
  EXPECT_TRUE(back.getValue("net", "PORT", "", v));
  EXPECT_EQ(v, "80");
  // reset drops every loaded section.
  back.reset();
  EXPECT_TRUE(back.isEmpty());
}

TEST(IniHandler, FailedLoadAndSaveReportTheSystemError) {
  orvatest::TempDir dir;
  IniHandler ini;
  EXPECT_FALSE(ini.loadFile(W(dir / "missing.ini")));
  EXPECT_EQ(ini.getLastError(), ENOENT);  // 2, as on Windows

  ini.loadData("[s]\nk = v\n");
  // Saving into a folder that does not exist fails and records ENOENT.
  EXPECT_FALSE(ini.saveFile(W(dir / "no/such/folder/a.ini")));
  EXPECT_EQ(ini.getLastError(), ENOENT);
}

TEST(IniHandler, FullDiskLeavesTheOldFile) {
  orvatest::TempDir dir;
  const std::string path = dir / "a.ini";
  orvatest::writeFile(path, "[s]\nk = old\n");
  ::chmod(path.c_str(), 0644);
  IniHandler ini;
  ASSERT_TRUE(ini.loadFile(W(path)));
  ini.setValue("s", "k", std::string(4000, 'x'));
  {
    // The 100-byte limit holds only inside this scope, so the 4000-byte value cannot be written.
    initest::FileSizeLimit limit(100);
    EXPECT_FALSE(ini.saveFile(W(path)));
  }
  EXPECT_EQ(ini.getLastError(), EFBIG);
  EXPECT_EQ(orvatest::readFile(path), "[s]\nk = old\n");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"a.ini"});  // no temporary file left

  // With the limit gone, the same data saves over the old file.
  ASSERT_TRUE(ini.saveFile(W(path)));
  EXPECT_EQ(fileMode(path), 0644u);  // a plain settings file keeps its mode
}

namespace {
// The sealed form: the prefix, then upper-case hex of nonce, cipher text and tag.
std::vector<unsigned char> sealedBytes(const std::string& stored) {
  std::vector<unsigned char> bytes;
  // The prefix is cut off by its length, and the rest is decoded from hex.
  CryptUtil::fromHex(bytes, stored.substr(std::strlen(CryptUtil::kSealedPrefix)));
  return bytes;
}
}  // namespace

TEST(LockedIni, SecretsAreSealedWithANonceOfTheirOwnAndOldOnesStillRead) {
  orvatest::TempDir dir;
  const std::string path = dir / "orva.ini";
  const std::string password = "pa55 wörd=;[x]";
  const std::string& key = g_crypt_key;
  // rc4Hex and the older stored form both rely on this 30-byte key.
  ASSERT_EQ(key.size(), 30u);

  orvatest::writeFile(path, "[user]\nname = ann\n");
  ::chmod(path.c_str(), 0644);
  LockedIni ini;
  ASSERT_TRUE(ini.loadFile(W(path)));
  ASSERT_TRUE(ini.setEncryptedValue("user", "password", password));
  ASSERT_TRUE(ini.setEncryptedValue("user", "again", password));
  ASSERT_TRUE(ini.setEncryptedValue("user", "other", std::string(password.size(), 'z')));
  // An empty secret is stored as an empty value, not sealed (see the check below).
  ASSERT_TRUE(ini.setEncryptedValue("user", "empty", ""));
  ASSERT_TRUE(ini.saveFile(W(path)));
  EXPECT_EQ(fileMode(path), 0600u);  // it holds a secret now

  // On disk: the sealed form, 12 bytes of nonce and 16 of tag around the
  // cipher text; the same secret twice gives two texts, and two secrets of
  // one length share no key stream (the old RC4 form gave XOR(c1, c2) =
  // XOR(p1, p2)).
  IniHandler raw;
  ASSERT_TRUE(raw.loadFile(W(path)));
  std::string stored, again, other;
  ASSERT_TRUE(raw.getValue("user", "password", "", stored));
  ASSERT_TRUE(raw.getValue("user", "again", "", again));
  ASSERT_TRUE(raw.getValue("user", "other", "", other));
  ASSERT_EQ(0u, stored.find(CryptUtil::kSealedPrefix)) << stored;
  EXPECT_TRUE(isUpperHex(stored.substr(std::strlen(CryptUtil::kSealedPrefix)))) << stored;
  // Sealing adds 28 bytes around the cipher text: 12 of nonce before it and 16 of tag after it.
  EXPECT_EQ(sealedBytes(stored).size(), 12 + password.size() + 16);
  EXPECT_NE(stored, again);
  // Only the first 12 bytes, the nonce, are compared.
  EXPECT_NE(0, std::memcmp(sealedBytes(stored).data(), sealedBytes(again).data(), 12)) << "one nonce, twice";
  const std::vector<unsigned char> c1 = sealedBytes(stored), c2 = sealedBytes(other);
  bool sameStream = true;
  // The loop starts at byte 12 to skip the nonce. It is true only if every cipher byte pair XORs
  // to the same value as the matching plain byte pair.
  for (size_t i = 0; i < password.size(); ++i)
    sameStream = sameStream && (c1[12 + i] ^ c2[12 + i]) == (static_cast<unsigned char>(password[i]) ^ 'z');
  EXPECT_FALSE(sameStream);
  // The plain password must not appear anywhere in the saved file.
  EXPECT_EQ(orvatest::readFile(path).find(password), std::string::npos);
  // "x" is preset so the check shows the read writes an empty string into it.
  std::string emptyStored = "x";
  raw.getValue("user", "empty", "", emptyStored);
  EXPECT_EQ(emptyStored, "");

  // Read back through a fresh object.
  LockedIni back;
  ASSERT_TRUE(back.loadFile(W(path)));
  std::string out;
  EXPECT_TRUE(back.getDecryptedValue("user", "password", "", out));
  EXPECT_EQ(out, password);
  EXPECT_TRUE(back.getDecryptedValue("user", "again", "", out));
  EXPECT_EQ(out, password);
  EXPECT_TRUE(back.getDecryptedValue("user", "empty", "", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(back.getDecryptedValue("user", "missing", "dflt", out));
  EXPECT_EQ(out, "dflt");
  // A stored text equal to the default comes back as it is, not deciphered.
  EXPECT_TRUE(back.getDecryptedValue("user", "password", stored, out));
  EXPECT_EQ(out, stored);
  // A changed text, or one sealed under another key, opens to nothing.
  std::string changed = stored;
  // Changing the last hex digit alters the last byte of the tag.
  changed.back() = changed.back() == '0' ? '1' : '0';
  std::string foreign;
  ASSERT_TRUE(CryptUtil::sealValue(std::string(30, 'k'), password, foreign));
  for (const std::string& bad : {changed, foreign}) {
    back.setValue("user", "bad", bad);
    // A text that fails to open still returns true, but with an empty result.
    EXPECT_TRUE(back.getDecryptedValue("user", "bad", "", out));
    EXPECT_EQ(out, "");
  }

  // What older versions wrote (RC4 hex under the module key, either case)
  // still reads; broken texts give something, never a failure.
  back.setValue("user", "old", rc4Hex(key, password));
  EXPECT_TRUE(back.getDecryptedValue("user", "old", "", out));
  EXPECT_EQ(out, password);
  std::string lower = rc4Hex(key, "abc");
  // The hex is lower-cased to show that old values read in either case.
  for (auto& c : lower) c = static_cast<char>(tolower(c));
  back.setValue("user", "lower", lower);
  EXPECT_TRUE(back.getDecryptedValue("user", "lower", "", out));
  EXPECT_EQ(out, "abc");
  // These are an odd-length hex string, a non-hex string, a lone '+', the prefix alone, and the
  // prefix with a single byte. Each still returns true.
  for (const char* broken : {"ABC", "ZZZZ", "+", "ov2.", "ov2.00"}) {
    back.setValue("user", "broken", broken);
    EXPECT_TRUE(back.getDecryptedValue("user", "broken", "", out)) << broken;
  }
}

TEST(LockedIni, EncryptedWholeFileRoundTrips) {
  orvatest::TempDir dir;
  const std::string path = dir / "secret.ini";
  LockedIni ini;
  // Values can be set on an object that never loaded a file.
  ini.setValue("a", "k", "v");
  ini.setValue("b", "long", std::string(37, 'q'));
  ASSERT_TRUE(ini.saveEncryptedFile(W(path)));
  EXPECT_EQ(fileMode(path), 0600u);

  const std::string onDisk = orvatest::readFile(path);
  EXPECT_TRUE(isUpperHex(onDisk));
  EXPECT_EQ(onDisk.find("long"), std::string::npos);
  // The bytes are the AES text (first 16 key bytes) of exactly the INI text.
  IniHandler plain;
  plain.setValue("a", "k", "v");
  plain.setValue("b", "long", std::string(37, 'q'));
  std::string text;
  // saveData gives the INI text that is expected to match the file's plaintext.
  plain.saveData(text);
  std::vector<unsigned char> cipher, deciphered;
  CryptUtil::fromHex(cipher, onDisk);
  CryptUtil c;
  // The comment above says only the first 16 key bytes are used.
  c.setAesKey(reinterpret_cast<const unsigned char*>(g_crypt_key.data()));
  c.aesDecrypt(deciphered, cipher.data(), cipher.size());
  EXPECT_EQ(initest::bytesOf(deciphered), text);

  LockedIni back;
  ASSERT_TRUE(back.loadEncryptedFile(W(path)));
  std::string v;
  EXPECT_TRUE(back.getValue("b", "long", "", v));
  EXPECT_EQ(v, std::string(37, 'q'));
  // A missing file fails with ENOENT, just as a plain load does.
  EXPECT_FALSE(back.loadEncryptedFile(W(dir / "missing.ini")));
  EXPECT_EQ(back.getLastError(), ENOENT);

  // An empty document gives an empty file, which loads as an empty document.
  LockedIni empty;
  ASSERT_TRUE(empty.saveEncryptedFile(W(dir / "empty.ini")));
  EXPECT_EQ(orvatest::readFile(dir / "empty.ini"), "");
  EXPECT_TRUE(back.loadEncryptedFile(W(dir / "empty.ini")));
  EXPECT_TRUE(back.isEmpty());

  // writeTextFile writes the string as given. It fails when the folder does not exist.
  EXPECT_TRUE(writeTextFile(W(dir / "t.txt"), "abc"));
  EXPECT_EQ(orvatest::readFile(dir / "t.txt"), "abc");
  EXPECT_FALSE(writeTextFile(W(dir / "no/t.txt"), "abc"));
}

TEST(CLockIniManager, OneObjectPerPath) {
  CLockIniManager* m = CLockIniManager::getInstance();
  ASSERT_NE(m, nullptr);
  // getInstance returns the same object on every call until it is released.
  EXPECT_EQ(CLockIniManager::getInstance(), m);
  LockedIni* a = m->getIni("C:\\a.ini");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(m->getIni("C:\\a.ini"), a);
  EXPECT_NE(m->getIni("c:\\A.ini"), a);  // paths compare byte for byte
  EXPECT_TRUE(a->isEmpty());             // nothing is loaded for the caller
  // removeIni reports false for a path it does not hold, including one it has already removed.
  EXPECT_FALSE(m->removeIni("never"));
  EXPECT_TRUE(m->removeIni("C:\\a.ini"));
  EXPECT_FALSE(m->removeIni("C:\\a.ini"));
  m->clear();
  CLockIniManager::releaseInstance();
  // After releaseInstance, getInstance builds a new manager that works again.
  CLockIniManager* again = CLockIniManager::getInstance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->getIni("x"), nullptr);
  CLockIniManager::releaseInstance();
}

TEST(CLockIniManager, TwoThreadsLoseNoUpdate) {
  orvatest::TempDir dir;
  const std::string path = dir / "count.ini";
  CLockIniManager* m = CLockIniManager::getInstance();
  ASSERT_NE(m, nullptr);
  // Both threads start from a saved counter of 0.
  ASSERT_TRUE(m->getIni(path)->setValue("c", "n", "0"));
  ASSERT_TRUE(m->getIni(path)->saveFile(W(path)));

  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  auto worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      LockedIni* ini = m->getIni(path);
      std::lock_guard<LockedIni> hold(*ini);  // read, change and save as one step
      std::string n;
      // A missing key reads as "0", so stoi always gets a number.
      ini->getValue("c", "n", "0", n);
      // A failed set or a failed save counts as a failure.
      if (!ini->setValue("c", "n", std::to_string(std::stoi(n) + 1)) || !ini->saveFile(W(path))) ++failures;
    }
  };
  std::thread t1(worker), t2(worker);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);

  IniHandler file;
  ASSERT_TRUE(file.loadFile(W(path)));
  std::string n;
  file.getValue("c", "n", "", n);
  // 2 × 200 = 400 increments show that neither thread overwrote the other's count.
  EXPECT_EQ(n, std::to_string(2 * kRounds));
  CLockIniManager::releaseInstance();
}
