#pragma once
// IFileFolderView: the remote browse facade of the viewer edition ("ovview").
// One object serves a separate browsing client: login and logout, folder
// listings and queries, one file's record, folder creation, rename and delete
// by id, shares, organisation queries, uploads and downloads through the
// library's own services, plain URL requests and the library's last error.
//
// Every server operation fills `reply` with the server's JSON text on success
// or with the failure reply {"errno":code,"msg":text,"result":"failure"} and
// returns 0 or the failure code. Hand every text the library filled back to
// freeString / freeWString. Texts are UTF-8; ids are signed 64-bit.
//
// The object's requests share one HTTP client: call it from one thread at a
// time.
//
// The virtual operations below are the interface's slots, in slot order; do
// not reorder, insert or remove any. There is no virtual destructor: the
// library owns the object (createIFileFolderView / releaseIFileFolderView).
#include <cstdint>
#include <string>

#include "include/transfer_callback.h"

class IFileFolderView {
 public:
  // 0: sets the library up for a server from {"domain_host": "host:port",
  // "client_version": "x.y.z.w"} and switches it to the viewer edition;
  // false when the text does not parse.
  virtual bool init(const std::string& json) = 0;
  // 1: stops the upload and download services and releases the parameter store.
  virtual void unInit() = 0;
  // 2: logs in (client "windowstool"); the reply carries "result" and "userid".
  virtual int login(const std::string& user, const std::string& domain, const std::string& password,
                    std::string* reply) = 0;
  // 3
  virtual int logout(std::string* reply) = 0;
  // 4: the listing of the logged-in user's files.
  virtual int getFilesMeta(std::string* reply) = 0;
  // 5: the entries of one folder, as the server sends them.
  virtual int queryFiles(int64_t parentId, std::string* reply) = 0;
  // 6
  virtual int getOneFileMeta(int64_t fileId, std::string* reply) = 0;
  // 7
  virtual int checkFileExist(int64_t parentId, const std::string& name, std::string* reply) = 0;
  // 8: 7510 for a name that is empty once trimmed of blanks, line ends and separators.
  virtual int createFolder(int64_t parentId, const std::string& name, std::string* reply) = 0;
  // 9: 7510 for a name that is empty once trimmed of blanks and line ends.
  virtual int renameFile(int64_t fileId, const std::string& newName, std::string* reply) = 0;
  // 10
  virtual int deleteFile(int64_t fileId, std::string* reply) = 0;
  // 11..20: shares and organisation queries.
  virtual int getShareReceiveOfFile(int64_t fileId, std::string* reply) = 0;
  virtual int getShareReceive(const std::string& shareType, bool all, std::string* reply) = 0;
  virtual int getShareSend(std::string* reply) = 0;
  virtual int getShareRole(int64_t fileId, std::string* reply) = 0;
  virtual int createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) = 0;
  virtual int deleteShare(int64_t fileId, int64_t userId, std::string* reply) = 0;
  virtual int getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) = 0;
  virtual int getOrgInfo(int64_t orgId, std::string* reply) = 0;
  virtual int getGroupInfo(std::string* reply) = 0;
  virtual int getRoleInfo(int type, int64_t orgId, std::string* reply) = 0;
  // 21: reserved; returns 1.
  virtual int reserved1(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
  // 22: queues an upload; 0 queued, 7569 refused.
  virtual int uploadFiles(const std::string& request, TransferCallback callback, int context) = 0;
  // 23: not supported; 7511.
  virtual int uploadWithCallback(const std::string& request, TransferCallback callback, int context) = 0;
  // 24..28: the upload service; 0.
  virtual int cancelUpload(const std::string& localPath) = 0;
  virtual int pauseUpload(const std::string& localPath) = 0;
  virtual int resumeUpload(const std::string& localPath) = 0;
  // 27: always 0.
  virtual int getUploadCount() = 0;
  virtual int stopUpload() = 0;
  // 29: starts a download of the file into the save path; 0 or the service's code.
  virtual int downloadFile(int64_t fileId, const std::string& savePath, TransferCallback callback, int context) = 0;
  // 30: reserved; returns 1.
  virtual int reserved2(int32_t a, int32_t b, int32_t c) = 0;
  // 31..33: 0 or the download service's code.
  virtual int cancelDownload(int64_t fileId, const std::string& localPath) = 0;
  virtual int pauseDownload(int64_t fileId, const std::string& localPath) = 0;
  virtual int cancelAllDownloads() = 0;
  // 34: the number of registered downloads.
  virtual int getDownloadCount() = 0;
  // 35, 36: the library's last failure.
  virtual int getLastErrorCode() = 0;
  virtual void getLastErrorMsg(std::string* message) = 0;
  // 37, 38: plain URL requests (as INetUtil).
  virtual int httpGet(const std::string& url, const std::string& params, std::string* reply) = 0;
  virtual int httpPost(const std::string& url, const std::string& params, std::string* reply) = 0;
  // 39, 40: give a text's storage back to the library; the text is empty afterwards.
  virtual void freeString(std::string* text) = 0;
  virtual void freeWString(std::wstring* text) = 0;

 protected:
  ~IFileFolderView() = default;
};

// Exports of libOV_Transfer.so, resolved by name.
extern "C" {
typedef IFileFolderView* (*CreateIFileFolderViewFn)();
typedef void (*ReleaseIFileFolderViewFn)();
}
