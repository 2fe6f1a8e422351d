#pragma once
// ImpParamManager: the parameter store behind IParamManager, over three INI
// files below the user's configuration folder:
//   <config>/halvern/orvanta/<edition>/orva.conf              global settings
//   <config>/halvern/orvanta/<edition>/<HEX(ip_port)>/orva.ini per-server settings
//   <server folder>/<id>/<id>.ini                              per-user settings
// (the viewer edition "ovview" uses orva_view.conf, orva_view.ini and
// <id>_view.ini). Every setter writes its key and saves its file at once.
//
// One process-wide instance is handed out by createIParamManager; the object
// is used from many threads, so every operation runs under the store's lock.
#include <cstdint>
#include <mutex>
#include <string>

#include "include/i_param_manager.h"
#include "shared/ini_handler.h"
#include "shared/log_writer.h"

class ImpParamManager final : public IParamManager {
 public:
  ImpParamManager();
  ~ImpParamManager();
  ImpParamManager(const ImpParamManager&) = delete;
  ImpParamManager& operator=(const ImpParamManager&) = delete;

  // The library's instance, made on first use; null when it cannot be made.
  static ImpParamManager* getInstance();
  // Destroys the instance, if any; the next getInstance makes a new one.
  static void releaseInstance();

  int freeString(std::string& text) override;
  void freeWString(std::wstring& text) override;
  bool setUserId(int64_t id) override;
  void reset() override;
  int64_t getUserId() override;
  bool setParam(ParamId id, ...) override;
  void getParamString(ParamId id, std::string& out) override;
  std::string getParamString(ParamId id) override;
  int64_t getParamInt(ParamId id) override;
  bool setSyncDir(const std::string& dir) override;
  bool getSyncDir(std::string& out) override;
  std::string getSyncDir() override;
  void setTempDir(const std::string& dir) override;
  int getTempDir(std::string& out) override;
  bool setAutoSync(bool on) override;
  bool getAutoSync() override;
  bool reserved16() override;
  bool reserved16(int unused) override;
  bool setMaxScanFileSize(int size) override;
  int getMaxScanFileSize() override;
  bool setCompBigSize(int size) override;
  int getCompBigSize() override;
  int getScanInterval(int kind) override;
  bool setServerIpPort(const std::string& ip, const std::string& port) override;
  std::string getServerIp() override;
  std::string getServerPort() override;
  bool setLanguage(const std::string& language) override;
  std::string getLanguage() override;
  bool setLastUser(const std::string& name) override;
  void getLastUser(std::string& out) override;
  bool setAutoLogin(const std::string& value) override;
  std::string getAutoLogin() override;
  bool setUserPwdDomain(const std::string& user, const std::string& password, const std::string& domain) override;
  void getUserPassword(const std::string& user, std::string& out) override;
  bool getUserDomain(const std::string& user, std::string& out) override;
  void getServerIniPath(std::string& out) override;
  std::string getServerIniPath() override;
  void getServerIniPathW(std::wstring& out) override;
  std::wstring getServerIniPathW() override;
  void getUserIniPath(std::string& out) override;
  std::string getUserIniPath() override;
  void getUserIniPathW(std::wstring& out) override;
  std::wstring getUserIniPathW() override;
  void getServerDir(std::string& out) override;
  std::string getServerDir() override;
  void getServerDirW(std::wstring& out) override;
  std::wstring getServerDirW() override;
  void getUserDir(std::string& out) override;
  void getUserDirW(std::wstring& out) override;
  bool setEdition(const std::string& edition) override;
  void setLastSyncTime(const std::string& time) override;
  void getLastSyncTime(std::string& out) override;
  bool setServerValue(const std::string& section, const std::string& key, const std::string& value) override;
  bool getServerValue(const std::string& section, const std::string& key, const std::string& def,
                      std::string& out) override;
  bool setUserValue(const std::string& section, const std::string& key, const std::string& value) override;
  bool getUserValue(const std::string& section, const std::string& key, const std::string& def,
                    std::string& out) override;
  bool getLastDbPath(std::string& out) override;
  bool getLastDbPathW(std::wstring& out) override;
  bool setServerIp(const std::string& ip) override;
  bool setServerPort(const std::string& port) override;
  std::string queryUserDomain(const std::string& user) override;

 public:
  // The product's settings folder below $XDG_CONFIG_HOME (the user's own).
  static std::wstring productDir();
  // Creates a settings folder; every level from $XDG_CONFIG_HOME/halvern
  // down to it is made the user's alone (0700), except one the user keeps
  // behind a link or that is not his, which stays as it is.
  static bool makeSettingsFolder(const std::wstring& dir);

 private:
  // ---- folders and the three locate/load steps ----
  bool isViewer() const;
  std::wstring editionDir() const;
  std::wstring computeServerDir();
  std::wstring computeUserDir();
  bool globalStep();
  bool serverStep();
  bool userStep();
  bool saveGlobal();
  bool saveServer();
  bool saveUser();
  bool hasUser() const { return userId_ > 0; }
  // Writes one key of the global or per-server file and saves that file,
  // logging the given line (followed by the file's error code) on failure.
  bool setAndSave(LockedIni& ini, const std::string& section, const std::string& key, const std::string& value,
                  const char* storeFailure, const char* saveFailure);

  // ---- numbered parameters ----
  bool storeParamNumber(ParamId id, int64_t value);
  bool storeParamText(ParamId id, const char* text);
  int32_t proxyType();
  std::string readProxyUserPwd();
  void logParamFailure(ParamId id, const std::string& valueText);
  bool setScanInterval(int kind, int milliseconds);

  // ---- value access with the store's read rule (missing or empty gives def) ----
  std::string readGlobal(const std::string& section, const std::string& key, const std::string& def) {
    return readValue(globalIni_, section, key, def);
  }
  std::string readServer(const std::string& section, const std::string& key, const std::string& def) {
    return readValue(serverIni_, section, key, def);
  }
  std::string readUser(const std::string& section, const std::string& key, const std::string& def) {
    return readValue(userIni_, section, key, def);
  }
  template <typename IniT>
  static std::string readValue(IniT& ini, const std::string& section, const std::string& key,
                               const std::string& def) {
    std::string out;
    ini.getValue(section, key, std::string(), out);
    return out.empty() ? def : out;
  }

  std::recursive_mutex lock_;
  std::wstring userIniPath_;
  std::wstring serverIniPath_;
  IniHandler userIni_;
  LockedIni serverIni_;
  std::wstring globalIniPath_;
  LockedIni globalIni_;
  // A file that exists but could not be read is never saved over: the save
  // would keep only the values set since, and lose the rest.
  bool globalUnreadable_ = false;
  bool serverUnreadable_ = false;
  bool userUnreadable_ = false;
  LogWriter ownLog_{"param_manager"};
  int64_t userId_ = 0;
  std::string edition_ = "orva";
};

// The library's writer for the logger "SystemManager".
LogWriter& systemLog();
