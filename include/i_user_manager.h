#pragma once
// The user manager of OV_SysConfig: logs a user in to the server and out again
// through the transfer library's INetControl, and keeps the user id.
//
// The virtual operations are the interface's slots, in slot order. There is
// no virtual destructor: objects are destroyed by del_user_manager.
#include <string>

class INetControl;

class IUserManager {
 public:
  // slot 0: releases a narrow string the library filled; returns 0.
  virtual int freeString(std::string& text) = 0;
  // slot 1
  virtual void freeWString(std::wstring& text) = 0;
  // slot 2: true when the server accepted the login; getLastError tells why not.
  virtual bool login(const std::string& domain, const std::string& user, const std::string& password) = 0;
  // slot 3
  virtual bool logout() = 0;
  // slot 4: 0 stored, 1 file not loadable, 3 not stored or saved, 4 no user or empty folder.
  virtual int setUserSyncDir(const std::string& folder) = 0;
  // slot 5: the current user's sync folder (UTF-8); always 0.
  virtual int getSyncDir(std::string& out) = 0;
  // slot 6: always 0.
  virtual int getUserId(std::string& out) = 0;
  // slot 7: the server-request object to use (not owned); returns 0.
  virtual int setNetControl(INetControl* net) = 0;
  // slot 8: the "errno" of the last refused login, -1 for an unusable reply.
  virtual int getLastError() = 0;
};

extern "C" {
IUserManager* create_user_manager();
void del_user_manager(IUserManager** manager);
}
