// This file holds the SimpleIni code itself (its templates are compiled
// here, for the narrow document type only).
#define SI_IMPLEMENTATION
#include "shared/ini_handler.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text.h"
#include "shared/crypt_util.h"
#include "shared/log_writer.h"
#include "shared/ov_err.h"
#include "shared/shared_constants.h"

namespace {

// The RC4 key of the values older versions wrote: the module key's bytes
// followed by zeros, 256 in all.
// False when the module has no key.
bool valueKey(std::vector<unsigned char>& key) {
  const std::string& k = g_crypt_key;
  if (k.empty()) return false;
  // The key is always 256 bytes: a 10-byte module key gives its 10 bytes followed by 246 zero
  // bytes, and any bytes past 256 are ignored.
  key.assign(256, 0);
  for (size_t i = 0; i < k.size() && i < key.size(); ++i) key[i] = static_cast<unsigned char>(k[i]);
  return true;
}

// The whole-file cipher's key: the first 16 bytes of the module key. Marks
// the document as holding secrets; without a key the document's error is set.
bool fileKey(unsigned char key[16], IniHandler& ini) {
  // This is set before the key check, so the document is marked private even when the key is
  // missing and the call fails.
  ini.setPrivate(true);
  const std::string& k = g_crypt_key;
  // A key shorter than 16 bytes fails with ENOKEY; a longer key contributes only its first 16
  // bytes.
  if (k.size() < 16) {
    ini.setLastError(ENOKEY);
    return false;
  }
  for (size_t i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(k[i]);
  return true;
}

// Falls back to EIO, so a failure never records 0 as its error, for example when the INI library
// fails without setting errno.
int lastErrno() { return errno != 0 ? errno : EIO; }

}  // namespace

// ---------------------------------------------------------------------------
// IniHandler

IniHandler::IniHandler() : ini_(false, false, false) {}

IniHandler::~IniHandler() = default;

void IniHandler::failWithErrno() { lastError = lastErrno(); }

// Earlier content is dropped first, so a failed load leaves an empty document rather than the old
// one.
bool IniHandler::loadFile(const std::wstring& path) {
  reset();
  // errno is cleared so that failWithErrno reports this call's error and not one left behind by
  // earlier code.
  errno = 0;
  FILE* f = std::fopen(platform::wideToUtf8(path).c_str(), "rb");
  if (f == nullptr) {
    failWithErrno();
    return false;
  }
  const SI_Error rc = ini_.LoadFile(f);
  std::fclose(f);
  if (rc < 0) {
    failWithErrno();
    return false;
  }
  return true;
}

bool IniHandler::loadData(const std::string& text) {
  reset();
  errno = 0;
  if (ini_.LoadData(text.data(), text.size()) < 0) {
    failWithErrno();
    return false;
  }
  return true;
}

void IniHandler::reset() { ini_.Reset(); }

bool IniHandler::getValue(const std::string& section, const std::string& key, const std::string& def,
                          std::string& out) {
  out = def;
  const char* value = ini_.GetValue(section.c_str(), key.c_str(), def.c_str());
  // GetValue returns def for a missing key, so a non-empty def gives true with out == def; only an
  // empty result is reported as INI_VALUE_EMPTY.
  if (value != nullptr && *value != '\0') {
    out = value;
    return true;
  }
  lastError = OV_ERR::INI_VALUE_EMPTY;
  return false;
}

bool IniHandler::setValue(const std::string& section, const std::string& key, const std::string& value,
                          const std::string& comment) {
  errno = 0;
  // The final true replaces an existing key's value instead of adding a second entry for it.
  const SI_Error rc = ini_.SetValue(section.c_str(), key.c_str(), value.c_str(),
                                    comment.empty() ? nullptr : comment.c_str(), true);
  if (rc < 0) {
    failWithErrno();
    return false;
  }
  return true;
}

bool IniHandler::deleteKey(const std::string& section, const std::string& key) {
  // The final false keeps the section even after its last key is removed.
  if (!ini_.Delete(section.c_str(), key.c_str(), false)) {
    lastError = OV_ERR::INI_DELETE_FAILED;
    return false;
  }
  return true;
}

bool IniHandler::deleteSection(const std::string& section) {
  if (!ini_.Delete(section.c_str(), nullptr)) {
    lastError = OV_ERR::INI_DELETE_FAILED;
    return false;
  }
  return true;
}

bool IniHandler::saveData(std::string& out) {
  out.clear();
  errno = 0;
  // false means no UTF-8 byte order mark is put at the start of the text.
  if (ini_.Save(out, false) < 0) {
    failWithErrno();
    return false;
  }
  return true;
}

bool IniHandler::saveFile(const std::wstring& path) {
  std::string text;
  if (!saveData(text)) return false;
  errno = 0;
  if (!platform::replaceFile(platform::wideToUtf8(path), text, 0600, private_)) {
    failWithErrno();
    return false;
  }
  return true;
}

bool IniHandler::isEmpty() const {
  // Only section names are gathered, so a document holding one empty section does not count as
  // empty.
  CSimpleIniA::TNamesDepend sections;
  ini_.GetAllSections(sections);
  return sections.empty();
}

// ---------------------------------------------------------------------------
// LockedIni

bool LockedIni::loadFile(const std::wstring& path) {
  // Each LockedIni method holds the same recursive mutex for the whole call, so loads, edits and
  // saves on one object never interleave.
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.loadFile(path);
}

bool LockedIni::loadData(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  ini_.reset();
  return ini_.loadData(text);
}

void LockedIni::reset() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  ini_.reset();
}

bool LockedIni::getValue(const std::string& section, const std::string& key, const std::string& def,
                         std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.getValue(section, key, def, out);
}

bool LockedIni::setValue(const std::string& section, const std::string& key, const std::string& value,
                         const std::string& comment) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.setValue(section, key, value, comment);
}

bool LockedIni::deleteKey(const std::string& section, const std::string& key) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.deleteKey(section, key);
}

bool LockedIni::deleteSection(const std::string& section) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.deleteSection(section);
}

bool LockedIni::saveFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.saveFile(path);
}

bool LockedIni::isEmpty() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.isEmpty();
}

int32_t LockedIni::getLastError() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ini_.getLastError();
}

bool LockedIni::getDecryptedValue(const std::string& section, const std::string& key, const std::string& def,
                                  std::string& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out.clear();
  std::string stored;
  // The result is not checked: a missing or empty value leaves stored equal to def, and the next
  // test catches that.
  ini_.getValue(section, key, def, stored);
  // A stored value that happens to equal def is also returned as it is.
  if (stored == def) {
    // Missing or empty: the default comes back as it is, not deciphered.
    out = stored;
    return true;
  }
  // In this case out stays empty and the call still reports success.
  if (g_crypt_key.empty()) return true;  // without the key nothing can be read back
  // Any text that isSealedValue does not recognise takes the RC4 path below.
  if (CryptUtil::isSealedValue(stored)) {
    // A changed or foreign text opens to nothing, never to garbage.
    CryptUtil::openSealedValue(g_crypt_key, stored, out);
    return true;
  }
  // Written by an older version: RC4 under the module key, in hex.
  std::vector<unsigned char> rc4Key;
  // The result is not checked because the module key is known to be non-empty here, so valueKey
  // fills all 256 bytes.
  valueKey(rc4Key);
  std::vector<unsigned char> cipher;
  // The hex text is turned back into bytes; RC4 is a stream cipher, so the plain text has the same
  // length as the cipher bytes.
  CryptUtil::fromHex(cipher, stored);
  CryptUtil crypt;
  crypt.setRc4Key(rc4Key.data(), rc4Key.size());
  std::vector<unsigned char> plain;
  crypt.rc4(plain, cipher.size(), cipher.data());
  out.assign(plain.begin(), plain.end());
  return true;
}

bool LockedIni::setEncryptedValue(const std::string& section, const std::string& key, const std::string& value,
                                  const std::string& comment) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The document is marked private even for an empty value or a failed seal.
  ini_.setPrivate(true);
  std::string stored;
  // An empty value is stored as empty text without sealing, so getDecryptedValue later returns def
  // for it.
  if (!value.empty()) {
    if (g_crypt_key.empty()) {
      // Never store a secret under a key everybody knows.
      ini_.setLastError(ENOKEY);
      return false;
    }
    // Each value with a nonce of its own (no key stream is ever shared).
    if (!CryptUtil::sealValue(g_crypt_key, value, stored)) {
      ini_.setLastError(EIO);
      return false;
    }
  }
  // Only the sealed text is stored; the comment is written as given.
  return ini_.setValue(section, key, stored, comment);
}

bool LockedIni::loadEncryptedFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  unsigned char aesKey[16];
  // Fails with ENOKEY when the module key is under 16 bytes, and in that case the current content
  // is left untouched.
  if (!fileKey(aesKey, ini_)) return false;
  const std::string utf8Path = platform::wideToUtf8(path);
  // The probe turns a path that cannot be opened into a failure carrying fopen's errno, before any
  // decryption happens.
  FILE* probe = std::fopen(utf8Path.c_str(), "rb");
  if (probe == nullptr) {
    // A missing file is a failed load, as for a plain file.
    ini_.setLastError(lastErrno());
    return false;
  }
  std::fclose(probe);
  std::vector<unsigned char> bytes;
  CryptUtil::readFile(bytes, path);
  std::vector<unsigned char> cipher;
  // The file holds the AES cipher text as hex. It is decoded and decrypted, and loadData then
  // replaces the document's content with the result.
  CryptUtil::fromHex(cipher, std::string(bytes.begin(), bytes.end()));
  CryptUtil crypt;
  crypt.setAesKey(aesKey);
  std::vector<unsigned char> plain;
  crypt.aesDecrypt(plain, cipher.data(), cipher.size());
  return ini_.loadData(std::string(plain.begin(), plain.end()));
}

bool LockedIni::saveEncryptedFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  unsigned char aesKey[16];
  if (!fileKey(aesKey, ini_)) return false;
  // The plain text stays in memory: only the cipher text reaches the disk.
  std::string text;
  // The full INI text from saveData is encrypted as a whole.
  if (!ini_.saveData(text)) return false;
  CryptUtil crypt;
  crypt.setAesKey(aesKey);
  std::vector<unsigned char> cipher;
  crypt.aesEncrypt(cipher, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string hex;
  CryptUtil::toHex(hex, cipher);
  errno = 0;
  // The last argument is always true here, whatever the document's private_ flag holds.
  if (!platform::replaceFile(platform::wideToUtf8(path), hex, 0600, true)) {
    ini_.setLastError(lastErrno());
    return false;
  }
  return true;
}

bool writeTextFile(const std::wstring& path, const std::string& text) {
  return platform::replaceFile(platform::wideToUtf8(path), text, 0600, false);
}

// ---------------------------------------------------------------------------
// CLockIniManager

namespace {
// The singleton is created by the first getInstance and freed by releaseInstance; both hold
// g_iniManagerLock.
CLockIniManager* g_iniManager = nullptr;
std::mutex g_iniManagerLock;
}  // namespace

CLockIniManager* CLockIniManager::getInstance() {
  std::lock_guard<std::mutex> g(g_iniManagerLock);
  if (g_iniManager != nullptr) return g_iniManager;
  // With nothrow new, a failed allocation is logged and nullptr is returned, and the next call
  // tries again.
  g_iniManager = new (std::nothrow) CLockIniManager();
  if (g_iniManager == nullptr) LOG_ERROR(g_util_log, "创建CLockIniManager失败");
  return g_iniManager;
}

void CLockIniManager::releaseInstance() {
  std::lock_guard<std::mutex> g(g_iniManagerLock);
  // The destructor clears inis_, so every LockedIni pointer handed out earlier is invalid after
  // this.
  delete g_iniManager;
  g_iniManager = nullptr;
}

CLockIniManager::~CLockIniManager() { clear(); }

// The path is matched as exact text, so "a/b" and "a//b" get separate objects.
LockedIni* CLockIniManager::getIni(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = inis_.find(path);
  if (it != inis_.end()) return it->second.get();
  try {
    // The map owns each object, and the raw pointer stays valid until removeIni, clear or
    // releaseInstance removes it.
    std::unique_ptr<LockedIni> ini(new LockedIni());
    LockedIni* raw = ini.get();
    inis_.emplace(path, std::move(ini));
    return raw;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CLockIniManager::removeIni(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = inis_.find(path);
  if (it == inis_.end()) return false;
  // Erasing destroys the LockedIni, so pointers obtained earlier from getIni must not be used
  // afterwards.
  inis_.erase(it);
  return true;
}

void CLockIniManager::clear() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  inis_.clear();
}
