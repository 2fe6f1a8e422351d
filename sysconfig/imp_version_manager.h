#pragma once
// The version manager: the installed version from version.ini in the program
// folder ([version] version), the skipped version from version.ini in the
// user's settings folder ([orva] or [ovview] ignore_version), and the
// server's update query.
#include <cstdint>
#include <string>

#include "include/i_version_manager.h"

// Four dot-separated decimal numbers; `valid` is false for any other text.
struct VersionNumber {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
  int32_t revision = 0;
  bool valid = false;
};

VersionNumber parseVersion(const std::string& text);
// 1 when a is older than b, -1 when a is newer, 0 when equal.
int compareVersion(const VersionNumber& a, const VersionNumber& b);
// The part-by-part comparison of the update check: true when `server` is
// newer than `local`; a part that is not a whole number gives false.
bool isNewerVersionText(const std::string& local, const std::string& server);

class ImpVersionManager final : public IVersionManager {
 public:
  ImpVersionManager() = default;

  int getType() override { return type_; }
  void setType(int type) override { type_ = type; }
  void setServerUrl(const std::string& url) override { serverUrl_ = url; }
  std::string getLocalVersion() override;
  std::string getServerVersion() override;
  bool hasNewVersion() override;
  std::string getUpdateUrl() override { return updateUrl_; }
  int freeString(std::string& text) override;
  void setNetUtil(INetUtil* net) override { net_ = net; }
  bool setIgnoreVersion(const char* version) override;
  void getIgnoreVersion(std::string& out) override;
  bool getUnignoredNewVersion(std::string& out) override;
  bool isServerNewer() override;

 private:
  std::wstring versionFilePath() const;
  std::wstring ignoreFilePath() const;
  std::string readIgnoreVersion(const std::wstring& path) const;
  const char* ignoreSection() const { return type_ == 0 ? "orva" : "ovview"; }

  int32_t type_ = 0;
  std::string updateUrl_;
  std::string serverUrl_;
  INetUtil* net_ = nullptr;
};
