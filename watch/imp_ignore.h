#pragma once
// ImpIgnore: the ignore rules of the program folder's orva.ini and the
// share-permission check. The rules are one set per loaded library, read
// once; the current path and the local store belong to each object.
#include <cstdint>
#include <mutex>
#include <string>

#include "include/i_ignore.h"

class ImpIgnore final : public IIgnore {
 public:
  explicit ImpIgnore(const std::string& path);
  ~ImpIgnore() = default;

  bool isIgnore(int& reason) override;
  bool isIgnore() override;
  bool checkOperation(int oper) override;
  ILocalStore* getLocalStore() override { return store_; }
  void setPath(const std::string& path) override;
  void setLocalStore(ILocalStore* store) override { store_ = store; }

  // Reads the rules from the file and writes missing keys back (see the
  // source), once per loaded library: a later call does nothing. The rules
  // stay unloaded when the file cannot be read.
  static void loadIgnoreRules(const std::wstring& file);
  // Forgets the loaded rules, so that the next object reads the file again.
  static void resetRulesForTest();

 private:
  std::string path() const;

  mutable std::mutex pathLock_;
  std::string path_;
  ILocalStore* store_ = nullptr;
};

// The size limit when the settings give none or no number.
constexpr int64_t DEFAULT_IGNORE_SIZE_LIMIT = 102400000000LL;
