#pragma once
// The version manager of OV_SysConfig: the client's own version (version.ini
// in the program folder), the newest version the server offers, and the
// version the user chose to skip.
//
// The virtual operations are the interface's slots, in slot order. There is
// no virtual destructor: objects are destroyed by del_version_manager.
#include <string>

class INetUtil;

class IVersionManager {
 public:
  // slot 0: 0 the desktop client ("windows"), 1 the browse tool ("windowstool").
  virtual int getType() = 0;
  // slot 1
  virtual void setType(int type) = 0;
  // slot 2: the base ("http://host:port") the update query path is appended to.
  virtual void setServerUrl(const std::string& url) = 0;
  // slot 3
  virtual std::string getLocalVersion() = 0;
  // slot 4: asks the server; the local version when the query fails.
  virtual std::string getServerVersion() = 0;
  // slot 5
  virtual bool hasNewVersion() = 0;
  // slot 6: the http(s) URL of the last good update reply; empty before one.
  virtual std::string getUpdateUrl() = 0;
  // slot 7: releases a string the library filled; returns 0.
  virtual int freeString(std::string& text) = 0;
  // slot 8
  virtual void setNetUtil(INetUtil* net) = 0;
  // slot 9: stores the version to skip; false for a text that is not a version.
  virtual bool setIgnoreVersion(const char* version) = 0;
  // slot 10
  virtual void getIgnoreVersion(std::string& out) = 0;
  // slot 11: the server's version when it is newer than both the local and the skipped one.
  virtual bool getUnignoredNewVersion(std::string& out) = 0;
  // slot 12
  virtual bool isServerNewer() = 0;
};

extern "C" {
IVersionManager* create_version_manager();
void del_version_manager(IVersionManager** manager);
}
