#pragma once
// ImpNetControl: the process-wide implementation of INetControl.
//
// Every request operation checks its arguments, builds a form body (names,
// paths and every other text value URL-encoded, ids in decimal) and hands it
// to request(), which posts it to ApiBaseUrl + the endpoint path through a
// CurlHttpClient and checks the server's JSON reply. The object has no state
// of its own beyond `initialised_`; everything it shares with the rest of the
// library lives in transfer_globals.h (and ClientVersion below).
//
// The sources are split by area: imp_net_control.cpp (instance, init, login,
// the common request), imp_net_control_files.cpp (create, delete, rename) and
// imp_net_control_lists.cpp (listings, shares, organisation queries).
#include <cstdint>
#include <string>

#include <json/json.h>

#include "include/i_net_control.h"
#include "transfer/transfer_globals.h"

class IUpload;
class IDownload;

namespace OV_ERR {

// An argument of a file operation was refused before anything was sent.
constexpr int ARGUMENT_INVALID = 7510;
// An exception ended a server request.
constexpr int REQUEST_EXCEPTION = 7527;
// A request body came out empty (guard; the empty body is sent as "empty_data = 1").
constexpr int POST_BODY_EMPTY = 7804;

}  // namespace OV_ERR

// The client version the login requests send ("version="); "0.0.0.0" until
// an init names one.
extern LockedValue<std::string> ClientVersion;

// What every init of the library does first: CookieFilePath becomes the
// program folder + "/orva_cookie.txt" (returned).
std::string setCookieFilePath();
// Sets ApiBaseUrl and ClientVersion from the members "domain_host" and
// "client_version" of an init text (https when the HTTPS setting reads "1");
// returns ApiBaseUrl.
std::string setServerAddress(const Json::Value& settings);
// The upload service's init text: {"cookie_file", "url"}.
std::string uploadServiceConfig(const std::string& cookieFile, const std::string& apiBase);
// The login form: user, password, domain, the client word and ClientVersion,
// every value URL-encoded. It holds the password: never logged.
std::string loginBody(const std::string& user, const std::string& password, const std::string& domain,
                      const std::string& client);
// A reply that failed the check: LastErrorInfo and the reply become the
// failure pair (the UTF-8 message kept as ANSI text); returns the code.
int replaceWithFailure(int code, const std::string& message, std::string* reply);

class ImpNetControl final : public INetControl {
 public:
  // The instance, created on the first call (null, with an error line, when
  // it cannot be made).
  static ImpNetControl* getInstance();
  // Destroys the instance when there is one.
  static void releaseInstance();

  // The transfer services that init starts: by default the library's upload
  // and download singletons. Tests put their own in place; a null function
  // restores the default.
  typedef IUpload* (*UploadServiceFn)();
  typedef IDownload* (*DownloadServiceFn)();
  static void setTransferServices(UploadServiceFn upload, DownloadServiceFn download);

  bool init(const std::string& json) override;
  void unInit() override;
  void setParamManager(IParamManager* manager) override;
  int login(const std::string& user, std::string password, const std::string& domain, std::string* reply) override;
  int logout(std::string* reply) override;

  int createFolderByPath(const std::string& parentPath, const std::string& name, std::string* reply) override;
  int createFolder(int64_t parentId, const std::string& name, std::string* reply) override;
  int createFile(int64_t parentId, const std::string& name, std::string* reply) override;
  int deleteFileByPath(const std::string& path, std::string* reply) override;
  int deleteFile(int64_t fileId, std::string* reply) override;
  int deleteFileByInfo(const FileInfo& info, std::string* reply) override;
  int renameFileByPath(const std::string& oldPath, const std::string& newName, std::string* reply) override;
  int renameFile(int64_t fileId, const std::string& newName, std::string* reply) override;
  int renameFileByInfo(const FileInfo& info, const std::string& newName, std::string* reply) override;

  int getFilesMeta(int64_t userId, int start, int limit, int type, std::string* reply) override;
  int getFilesUpdates(int64_t userId, const std::string& lastUpdateTime, std::string* reply) override;
  int checkFileExist(int64_t parentId, const std::string& name, std::string* reply) override;
  int getOneFileMeta(int64_t fileId, std::string* reply) override;
  int getShareReceiveOfFile(const std::string& shareType, int64_t fileId, std::string* reply) override;
  int getShareReceive(const std::string& shareType, bool all, std::string* reply) override;
  int getShareSend(std::string* reply) override;
  int getShareRole(int64_t fileId, std::string* reply) override;
  int createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) override;
  int deleteShare(int64_t fileId, int64_t userId, std::string* reply) override;
  int getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) override;
  int getOrgInfo(int64_t orgId, std::string* reply) override;
  int getGroupInfo(std::string* reply) override;
  int getRoleInfo(int type, int64_t orgId, std::string* reply) override;

  void freeString(std::string* text) override;
  void stopAll() override;
  void setAbort(bool abort) override;

  bool initialised() const { return initialised_; }

  // The common request of every operation but login: posts `params` (trimmed
  // of " \r\n"; "empty_data = 1" when nothing is left) to `url` and checks the
  // reply. 0 with the server's text in `reply`, or the failure code with the
  // failure reply (empty after an exception). Without `heedAbort` the
  // engine's abort flag does not cut the request short.
  static int request(const std::string& url, const std::string& params, std::string* reply, bool heedAbort = true);
  // Records a refused argument (7510) in LastErrorInfo and the log; returns 7510.
  static int refuse(const std::string& message);

 private:
  ImpNetControl() = default;
  ~ImpNetControl() = default;

  bool initialised_ = false;
};
