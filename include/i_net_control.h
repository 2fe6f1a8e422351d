#pragma once
// INetControl: the transfer library's interface to the server's API - login
// and logout, creating, deleting and renaming files and folders, listings,
// shares and organisation data.
//
// Every request operation posts a form to the server and returns 0 on
// success or an error code; `reply` receives the server's JSON text, or on
// failure the failure reply {"errno":code,"msg":text,"result":"failure"}.
// Hand every reply text an operation filled back to freeString.
//
// Texts are UTF-8. The virtual operations below are the interface's slots, in
// slot order; do not reorder, insert or remove any. There is no virtual
// destructor: the library owns the object (createINetControl /
// releaseINetControl).
#include <cstdint>
#include <string>

#include "include/file_info.h"

class IParamManager;

class INetControl {
 public:
  // 0: sets the library up for a server from {"domain_host": "host:port",
  // "client_version": "x.y.z.w"}; false when the text does not parse.
  virtual bool init(const std::string& json) = 0;
  // 1
  virtual void unInit() = 0;
  // 2: the parameter store every request reads its settings from (null allowed).
  virtual void setParamManager(IParamManager* manager) = 0;
  // 3: logs in; the reply carries "result" and "userid".
  virtual int login(const std::string& user, std::string password, const std::string& domain,
                    std::string* reply) = 0;
  // 4
  virtual int logout(std::string* reply) = 0;
  // 5..13: file operations.
  virtual int createFolderByPath(const std::string& parentPath, const std::string& name, std::string* reply) = 0;
  virtual int createFolder(int64_t parentId, const std::string& name, std::string* reply) = 0;
  virtual int createFile(int64_t parentId, const std::string& name, std::string* reply) = 0;
  virtual int deleteFileByPath(const std::string& path, std::string* reply) = 0;
  virtual int deleteFile(int64_t fileId, std::string* reply) = 0;
  virtual int deleteFileByInfo(const FileInfo& info, std::string* reply) = 0;
  virtual int renameFileByPath(const std::string& oldPath, const std::string& newName, std::string* reply) = 0;
  virtual int renameFile(int64_t fileId, const std::string& newName, std::string* reply) = 0;
  virtual int renameFileByInfo(const FileInfo& info, const std::string& newName, std::string* reply) = 0;
  // 14..27: listings, shares and organisation queries.
  virtual int getFilesMeta(int64_t userId, int start, int limit, int type, std::string* reply) = 0;
  virtual int getFilesUpdates(int64_t userId, const std::string& lastUpdateTime, std::string* reply) = 0;
  virtual int checkFileExist(int64_t parentId, const std::string& name, std::string* reply) = 0;
  virtual int getOneFileMeta(int64_t fileId, std::string* reply) = 0;
  virtual int getShareReceiveOfFile(const std::string& shareType, int64_t fileId, std::string* reply) = 0;
  virtual int getShareReceive(const std::string& shareType, bool all, std::string* reply) = 0;
  virtual int getShareSend(std::string* reply) = 0;
  virtual int getShareRole(int64_t fileId, std::string* reply) = 0;
  virtual int createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) = 0;
  virtual int deleteShare(int64_t fileId, int64_t userId, std::string* reply) = 0;
  virtual int getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) = 0;
  virtual int getOrgInfo(int64_t orgId, std::string* reply) = 0;
  virtual int getGroupInfo(std::string* reply) = 0;
  virtual int getRoleInfo(int type, int64_t orgId, std::string* reply) = 0;
  // 28: gives a reply text's storage back to the library; the text is empty afterwards.
  virtual void freeString(std::string* text) = 0;
  // 29: ends every transfer of the library for good (the client quits).
  virtual void stopAll() = 0;
  // 30: while set, every running server request aborts with 42; login clears it.
  virtual void setAbort(bool abort) = 0;

 protected:
  ~INetControl() = default;
};

// Exports of libOV_Transfer.so, resolved by name.
extern "C" {
typedef INetControl* (*CreateINetControlFn)();
typedef void (*ReleaseINetControlFn)();
}
