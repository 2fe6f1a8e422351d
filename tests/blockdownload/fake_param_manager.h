/*
 * Tests build one, change single numbered values with set() or both folders with setDirs(), and
 * the download code reads them back through the IParamManager getters. Numbered values live in one
 * map that the constructor seeds. An id that is neither seeded nor set reads as -1, and the string
 * getters return only its decimal text. Per-user values live in their own map under their own
 * mutex.
 */
#pragma once
// A parameter store for the download tests: the numbered parameters, the
// temp folder and the sync folder, settable by the test and readable from
// any thread. Everything else answers with an empty or default value.
#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

#include "include/i_param_manager.h"

class FakeParamManager : public IParamManager {
 public:
  // Seeds the values the download code may read before any test calls set(). A test that needs
  // another value overwrites the entry after construction, as the download fixture does with 20
  // transfers and a 300000 small-file limit.
  FakeParamManager() {
    params_[PARAM_MAX_TRANS_COUNT] = 5;
    params_[PARAM_MAX_TRANS_BLOCK_NUM] = 5;
    params_[PARAM_MAX_TRANS_RETRY_NUM] = 3;
    params_[PARAM_LIMIT_SPEED] = 0;
    params_[PARAM_MAX_UPLOAD_SPEED] = 102400;
    params_[PARAM_MAX_DOWNLOAD_SPEED] = 102400;
    params_[PARAM_HTTPS] = 0;
    params_[PARAM_PROXY_TYPE] = -1;
    params_[PARAM_PROXYAUTH] = 0;
    // At this default, the test files of about 524 KB fall below the limit, so the download
    // fixture lowers it to 300000.
    params_[PARAM_IF_SMALL_BLOCK_SIZE] = 1048576;
    // 2147483648 is one past the largest int32, so the literal needs the LL suffix; it is stored
    // as int64_t.
    params_[PARAM_IF_BIG_BLOCK_SIZE] = 2147483648LL;
  }
  virtual ~FakeParamManager() = default;

  // Adds or overwrites the entry under the same lock that getParamInt takes, so the next read on a
  // download thread sees a value set while downloads run.
  void set(ParamId id, int64_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    params_[id] = value;
  }
  // Sets both folders under one lock, so no reader sees the new temp folder paired with the old
  // sync folder.
  void setDirs(const std::string& tempDir, const std::string& syncDir) {
    std::lock_guard<std::mutex> hold(lock_);
    tempDir_ = tempDir;
    syncDir_ = syncDir;
  }

  int freeString(std::string& text) override {
    text.clear();
    return 0;
  }
  void freeWString(std::wstring& text) override { text.clear(); }
  bool setUserId(int64_t) override { return true; }
  void reset() override {}
  int64_t getUserId() override { return 1; }
  // Ignores the variadic value and reports failure; tests change numbered values only through
  // set().
  bool setParam(ParamId id, ...) override { return false; }
  // An unknown id gives "-1", because getParamInt returns -1 for it.
  void getParamString(ParamId id, std::string& out) override { out = std::to_string(getParamInt(id)); }
  std::string getParamString(ParamId id) override { return std::to_string(getParamInt(id)); }
  // For example, an id that the constructor did not seed and no set() call touched reads as -1,
  // not 0.
  int64_t getParamInt(ParamId id) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = params_.find(id);
    return it == params_.end() ? -1 : it->second;
  }
  bool setSyncDir(const std::string& dir) override {
    std::lock_guard<std::mutex> hold(lock_);
    syncDir_ = dir;
    return true;
  }
  bool getSyncDir(std::string& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    out = syncDir_;
    return true;
  }
  std::string getSyncDir() override {
    std::lock_guard<std::mutex> hold(lock_);
    return syncDir_;
  }
  void setTempDir(const std::string& dir) override {
    std::lock_guard<std::mutex> hold(lock_);
    tempDir_ = dir;
  }
  // Always returns 0 and copies whatever setDirs or setTempDir last stored; the result is empty if
  // neither ran.
  int getTempDir(std::string& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    out = tempDir_;
    return 0;
  }
  bool setAutoSync(bool) override { return true; }
  bool getAutoSync() override { return false; }
  bool reserved16() override { return false; }
  bool reserved16(int) override { return false; }
  bool setMaxScanFileSize(int) override { return true; }
  int getMaxScanFileSize() override { return 0; }
  bool setCompBigSize(int) override { return true; }
  int getCompBigSize() override { return 0; }
  int getScanInterval(int) override { return 0; }
  bool setServerIpPort(const std::string&, const std::string&) override { return true; }
  std::string getServerIp() override { return std::string(); }
  std::string getServerPort() override { return std::string(); }
  bool setLanguage(const std::string&) override { return true; }
  std::string getLanguage() override { return std::string(); }
  bool setLastUser(const std::string&) override { return true; }
  void getLastUser(std::string& out) override { out.clear(); }
  bool setAutoLogin(const std::string&) override { return true; }
  std::string getAutoLogin() override { return std::string(); }
  bool setUserPwdDomain(const std::string&, const std::string&, const std::string&) override { return true; }
  void getUserPassword(const std::string&, std::string& out) override { out.clear(); }
  bool getUserDomain(const std::string&, std::string& out) override {
    out.clear();
    return false;
  }
  void getServerIniPath(std::string& out) override { out.clear(); }
  std::string getServerIniPath() override { return std::string(); }
  void getServerIniPathW(std::wstring& out) override { out.clear(); }
  std::wstring getServerIniPathW() override { return std::wstring(); }
  void getUserIniPath(std::string& out) override { out.clear(); }
  std::string getUserIniPath() override { return std::string(); }
  void getUserIniPathW(std::wstring& out) override { out.clear(); }
  std::wstring getUserIniPathW() override { return std::wstring(); }
  void getServerDir(std::string& out) override { out.clear(); }
  std::string getServerDir() override { return std::string(); }
  void getServerDirW(std::wstring& out) override { out.clear(); }
  std::wstring getServerDirW() override { return std::wstring(); }
  void getUserDir(std::string& out) override { out.clear(); }
  void getUserDirW(std::wstring& out) override { out.clear(); }
  bool setEdition(const std::string&) override { return true; }
  void setLastSyncTime(const std::string&) override {}
  void getLastSyncTime(std::string& out) override { out.clear(); }
  bool setServerValue(const std::string&, const std::string&, const std::string&) override { return true; }
  // Stores nothing, so out is always the given default and the result is always false.
  bool getServerValue(const std::string&, const std::string&, const std::string& def, std::string& out) override {
    out = def;
    return false;
  }
  // The per-user values are kept, as the settings file keeps them.
  bool setUserValue(const std::string& section, const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> hold(userValuesLock_);
    // Joining with "/" makes section "a/b" with key "c" and section "a" with key "b/c" share one
    // entry.
    userValues_[section + "/" + key] = value;
    return true;
  }
  bool getUserValue(const std::string& section, const std::string& key, const std::string& def,
                    std::string& out) override {
    std::lock_guard<std::mutex> hold(userValuesLock_);
    const auto it = userValues_.find(section + "/" + key);
    // On a miss, out gets def and the result is false, so the return says whether a value was
    // stored, not whether out is empty.
    out = it != userValues_.end() ? it->second : def;
    return it != userValues_.end();
  }
  bool getLastDbPath(std::string& out) override {
    out.clear();
    return false;
  }
  bool getLastDbPathW(std::wstring& out) override {
    out.clear();
    return false;
  }
  bool setServerIp(const std::string&) override { return true; }
  bool setServerPort(const std::string&) override { return true; }
  std::string queryUserDomain(const std::string&) override { return std::string(); }

 private:
  // Guards params_, tempDir_ and syncDir_, but not the user values.
  std::mutex lock_;
  // Keyed by int32_t, so each ParamId is stored as its integer value.
  std::map<int32_t, int64_t> params_;
  // A separate lock, so reading user values never waits on the numbered parameters.
  std::mutex userValuesLock_;
  std::map<std::string, std::string> userValues_;
  std::string tempDir_;
  std::string syncDir_;
};
