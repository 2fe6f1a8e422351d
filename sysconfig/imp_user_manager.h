#pragma once
// The user manager: logs a user in and out through the transfer library's
// INetControl and keeps the logged-in user's id (one per process).
#include <cstdint>
#include <string>

#include "include/i_user_manager.h"

class ImpUserManager final : public IUserManager {
 public:
  ImpUserManager() = default;

  int freeString(std::string& text) override;
  void freeWString(std::wstring& text) override;
  bool login(const std::string& domain, const std::string& user, const std::string& password) override;
  bool logout() override;
  int setUserSyncDir(const std::string& folder) override;
  int getSyncDir(std::string& out) override;
  int getUserId(std::string& out) override;
  int setNetControl(INetControl* net) override;
  int getLastError() override { return lastError_; }

 private:
  int32_t lastError_ = 0;
  INetControl* net_ = nullptr;
};
