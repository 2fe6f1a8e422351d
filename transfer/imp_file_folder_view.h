#pragma once
// ImpFileFolderView: the process-wide implementation of IFileFolderView, the
// remote browse facade of the viewer edition.
//
// It is the server API cut again for that client: the same endpoints and form
// bodies as ImpNetControl, with the client word "windowstool" at login, a
// user id of its own (viewUserId, for the listing), one HTTP client for all
// its requests, the edition word "ovview", and a request routine that logs
// every failure. It shares ApiBaseUrl, ClientVersion, CookieFilePath,
// LoginCookies and LastErrorInfo with ImpNetControl: in a process that uses
// both, the later init or login wins.
//
// The object takes no lock; its requests share one client, so call it from
// one thread at a time.
#include <cstdint>
#include <string>

#include "include/i_file_folder_view.h"
#include "transfer/curl_http_client.h"
#include "transfer/transfer_globals.h"

// The "userid" of the view's last login that carried one; empty before.
extern LockedValue<std::string> viewUserId;

class ImpFileFolderView final : public IFileFolderView {
 public:
  // The instance, created on the first call (null, with an error line, when
  // it cannot be made).
  static ImpFileFolderView* getInstance();
  // Destroys the instance when there is one.
  static void releaseInstance();

  bool init(const std::string& json) override;
  void unInit() override;
  int login(const std::string& user, const std::string& domain, const std::string& password,
            std::string* reply) override;
  int logout(std::string* reply) override;
  int getFilesMeta(std::string* reply) override;
  int queryFiles(int64_t parentId, std::string* reply) override;
  int getOneFileMeta(int64_t fileId, std::string* reply) override;
  int checkFileExist(int64_t parentId, const std::string& name, std::string* reply) override;
  int createFolder(int64_t parentId, const std::string& name, std::string* reply) override;
  int renameFile(int64_t fileId, const std::string& newName, std::string* reply) override;
  int deleteFile(int64_t fileId, std::string* reply) override;
  int getShareReceiveOfFile(int64_t fileId, std::string* reply) override;
  int getShareReceive(const std::string& shareType, bool all, std::string* reply) override;
  int getShareSend(std::string* reply) override;
  int getShareRole(int64_t fileId, std::string* reply) override;
  int createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) override;
  int deleteShare(int64_t fileId, int64_t userId, std::string* reply) override;
  int getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) override;
  int getOrgInfo(int64_t orgId, std::string* reply) override;
  int getGroupInfo(std::string* reply) override;
  int getRoleInfo(int type, int64_t orgId, std::string* reply) override;
  int reserved1(int32_t a, int32_t b, int32_t c, int32_t d) override;
  int uploadFiles(const std::string& request, TransferCallback callback, int context) override;
  int uploadWithCallback(const std::string& request, TransferCallback callback, int context) override;
  int cancelUpload(const std::string& localPath) override;
  int pauseUpload(const std::string& localPath) override;
  int resumeUpload(const std::string& localPath) override;
  int getUploadCount() override;
  int stopUpload() override;
  int downloadFile(int64_t fileId, const std::string& savePath, TransferCallback callback, int context) override;
  int reserved2(int32_t a, int32_t b, int32_t c) override;
  int cancelDownload(int64_t fileId, const std::string& localPath) override;
  int pauseDownload(int64_t fileId, const std::string& localPath) override;
  int cancelAllDownloads() override;
  int getDownloadCount() override;
  int getLastErrorCode() override;
  void getLastErrorMsg(std::string* message) override;
  int httpGet(const std::string& url, const std::string& params, std::string* reply) override;
  int httpPost(const std::string& url, const std::string& params, std::string* reply) override;
  void freeString(std::string* text) override;
  void freeWString(std::wstring* text) override;

  bool initialised() const { return initialised_; }

  // The common request of every server operation but login: posts `params`
  // to `url` through the view's client and checks the reply. 0 with the
  // server's text in `reply`, or the failure code with the failure reply
  // (empty after an exception). Every failure is logged.
  int request(const std::string& url, const std::string& params, std::string* reply);

 private:
  ImpFileFolderView() = default;
  ~ImpFileFolderView() = default;

  // Posts through the view's client over https or http, as the HTTPS setting says now.
  int post(const std::string& url, const std::string& body, std::string& reply);
  // Records a refused argument (7510): LastErrorInfo, the failure reply, a log line.
  static int refuse(const std::string& message, std::string* reply);

  bool initialised_ = false;
  CurlHttpClient client_;
};
