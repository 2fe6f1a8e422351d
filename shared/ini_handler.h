#pragma once
// The settings store over SimpleIni: one INI document in memory with the code
// of its last failure (IniHandler), the same behind a recursive lock with
// enciphered values (LockedIni), and the module's registry of one LockedIni
// per file path (CLockIniManager).
//
// Texts are narrow (UTF-8 on this system), file paths are wide. Saving
// replaces the file in one step (temporary file, flush, rename): a failed
// save reports false and leaves the old file as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Narrow text only: SimpleIni's wide-character converter is not needed (and
// its helper header is not installed). Its code is compiled in ini_handler.cpp.
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

class IniHandler {
 public:
  IniHandler();
  ~IniHandler();
  IniHandler(const IniHandler&) = delete;
  IniHandler& operator=(const IniHandler&) = delete;

  // Replaces the document with the file; false (lastError = errno, 2 for a
  // missing file) when it cannot be read.
  bool loadFile(const std::wstring& path);
  // Replaces the document with the text.
  bool loadData(const std::string& text);
  // Empties the document.
  void reset();
  // out = the stored value, or `def` when the key is missing. An empty result
  // gives false and lastError 7301 (out stays `def`).
  bool getValue(const std::string& section, const std::string& key, const std::string& def,
                std::string& out);
  // Sets or replaces a value; an empty comment means no comment.
  bool setValue(const std::string& section, const std::string& key, const std::string& value,
                const std::string& comment = std::string());
  // False with lastError 7302 when nothing was deleted. A section left empty stays.
  bool deleteKey(const std::string& section, const std::string& key);
  bool deleteSection(const std::string& section);
  // Writes the document to the path (SimpleIni's layout). A new file is
  // created readable only by the user.
  bool saveFile(const std::wstring& path);
  // True when the document has no section.
  bool isEmpty() const;
  int32_t getLastError() const { return lastError; }
  void setLastError(int32_t code) { lastError = code; }

  // The document as the text saveFile writes.
  bool saveData(std::string& out);
  // Marks the document as holding secrets: its saves then always leave the
  // file readable only by the user, even a file that was readable by others.
  void setPrivate(bool on) { private_ = on; }
  bool isPrivate() const { return private_; }

 private:
  void failWithErrno();

  CSimpleIniA ini_;
  int32_t lastError = 0;
  bool private_ = false;
};

// An IniHandler behind a recursive mutex: every operation holds the lock for
// its whole run. A read-modify-save sequence is made atomic by holding the
// lock around it (LockedIni is Lockable: std::lock_guard<LockedIni>).
class LockedIni {
 public:
  LockedIni() = default;
  ~LockedIni() = default;
  LockedIni(const LockedIni&) = delete;
  LockedIni& operator=(const LockedIni&) = delete;

  bool loadFile(const std::wstring& path);
  // Empties the document, then loads the text.
  bool loadData(const std::string& text);
  void reset();
  bool getValue(const std::string& section, const std::string& key, const std::string& def,
                std::string& out);
  bool setValue(const std::string& section, const std::string& key, const std::string& value,
                const std::string& comment = std::string());
  bool deleteKey(const std::string& section, const std::string& key);
  bool deleteSection(const std::string& section);
  bool saveFile(const std::wstring& path);
  bool isEmpty();
  int32_t getLastError();

  // out = the deciphered stored value, sealed (CryptUtil::sealValue) or, as
  // older versions wrote it, RC4 hex; a sealed text that was changed gives
  // an empty value. A missing or empty value, or a stored text equal to
  // `def`, gives `def` unchanged. Always true.
  bool getDecryptedValue(const std::string& section, const std::string& key, const std::string& def,
                         std::string& out);
  // Stores the value sealed under the module key with a fresh random nonce
  // (CryptUtil::sealValue; an empty value as an empty text). False when no
  // key is available.
  bool setEncryptedValue(const std::string& section, const std::string& key, const std::string& value,
                         const std::string& comment = std::string());
  // Loads a file whose bytes are the hex text of the AES-enciphered INI text.
  bool loadEncryptedFile(const std::wstring& path);
  // Writes the document AES-enciphered as hex text.
  bool saveEncryptedFile(const std::wstring& path);

  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  bool try_lock() { return lock_.try_lock(); }

 private:
  std::recursive_mutex lock_;
  IniHandler ini_;
};

// Replaces the file at `path` with `text` in one step; true when every byte
// was written. New files are readable only by the user.
bool writeTextFile(const std::wstring& path, const std::string& text);

// The module's registry of one LockedIni per file path (paths compared byte
// for byte). It owns the objects; callers borrow the pointers and load them.
class CLockIniManager {
 public:
  static CLockIniManager* getInstance();
  static void releaseInstance();

  // The LockedIni of the path, made (empty, not loaded) on first request;
  // null when it cannot be made.
  LockedIni* getIni(const std::string& path);
  // False when the path is not listed.
  bool removeIni(const std::string& path);
  // Deletes every LockedIni.
  void clear();

 private:
  CLockIniManager() = default;
  ~CLockIniManager();
  CLockIniManager(const CLockIniManager&) = delete;
  CLockIniManager& operator=(const CLockIniManager&) = delete;

  std::map<std::string, std::unique_ptr<LockedIni>> inis_;
  std::recursive_mutex lock_;
};
