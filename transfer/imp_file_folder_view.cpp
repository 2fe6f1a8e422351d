// ImpFileFolderView: the instance, init and login, the common request, the
// server operations and the forwards to the upload, download and plain URL
// services.
#include "transfer/imp_file_folder_view.h"

#include <json/json.h>

#include <mutex>
#include <new>
#include <vector>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/ov_err.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/download_errors.h"
#include "transfer/download_task.h"
#include "transfer/imp_download.h"
#include "transfer/imp_net_control.h"
#include "transfer/imp_upload.h"
#include "transfer/net_util.h"
#include "transfer/setting.h"

// Written only by login, and only with text that passed the decimal-id check; getFilesMeta sends
// it url-encoded as the "userid" field.
LockedValue<std::string> viewUserId;

namespace {


// Guards only the creation and deletion of `instance`; callers use the returned pointer after the
// lock is released.
std::mutex instanceLock;
ImpFileFolderView* instance = nullptr;

// Decimal text for the form bodies; getRoleInfo's int type is widened to int64 on the way in.
std::string id(int64_t value) { return StringUtil::int64ToString(value); }

// ApiBaseUrl is read on every call, so a later init by this view or by ImpNetControl changes the
// target of every later request, e.g. a base B with "/files/query" gives B/files/query.
std::string url(const char* path) { return ApiBaseUrl.get() + path; }


}  // namespace

// The nothrow new leaves `instance` null on failure, so the next call tries again instead of
// returning a half-made object.
ImpFileFolderView* ImpFileFolderView::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  if (!instance) {
    instance = new (std::nothrow) ImpFileFolderView();
    if (!instance) LOG_ERROR(transferLog(), "创建IFileFolderView失败");
  }
  return instance;
}

// Deleting null does nothing, so a second release is harmless; a later getInstance builds a fresh
// object with initialised_ false.
void ImpFileFolderView::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

// The edition word, the parameter manager and the cookie path are set before the JSON is parsed,
// so they stay set after a parse failure, while initialised_ stays false and the upload service is
// not initialised. The download service is initialised by login, not here.
bool ImpFileFolderView::init(const std::string& json) {
  loadParamManager();
  editionWord.set("ovview");
  // The same set-up as the server API's init: cookie file, base URL, client version.
  const std::string cookieFile = setCookieFilePath();
  LastErrorInfo.clear();

  Json::Value settings;
  if (!EncodeUtil::getJsonValue(json, settings)) {
    LastErrorInfo.set(OV_ERR::JSON_INVALID, "failed to parse json string");
    LOG_ERROR(transferLog(), "failed to parse json string");
    return false;
  }
  // The API base returned here is handed, with the cookie file, to the upload service's
  // configuration.
  const std::string apiBase = setServerAddress(settings);

  initialised_ = true;

  // init returns true whatever the upload service's own init reports, and also when there is no
  // upload instance.
  if (IUpload* upload = ImpUpload::getInstance()) upload->init(uploadServiceConfig(cookieFile, apiBase));
  return true;
}

// The upload service is stopped before its unInit, and both services are shut before the parameter
// manager is released.
void ImpFileFolderView::unInit() {
  initialised_ = false;
  if (IUpload* upload = ImpUpload::getInstance()) {
    upload->stop();
    upload->unInit();
  }
  if (IDownload* download = ImpDownload::getInstance()) download->unInit();
  releaseParamManager();
}

// Headers are rebuilt from this body's size and proxy options reloaded on every call, so a changed
// proxy setting applies from the next request on.
int ImpFileFolderView::post(const std::string& target, const std::string& body, std::string& reply) {
  std::vector<std::string> headers;
  buildRequestHeaders(body.size(), headers);
  loadProxyOptions(client_);
  return postBySetting(client_, target, body, headers, reply);
}

// Session cookies are forgotten before the null-reply check, so even a refused call drops them.
// Cookie mode is on only around the login post and is turned off again on the exception path too.
int ImpFileFolderView::login(const std::string& user, const std::string& domain, const std::string& password,
                             std::string* reply) {
  LastErrorInfo.clear();
  forgetSessionCookies(false);
  if (!reply) return OV_ERR::ARGUMENT_INVALID;
  try {
    // Neither the body nor the password is ever logged.
    const std::string body = loginBody(user, password, domain, "windowstool");
    client_.setCookieMode(true);
    const int result = post(url("/user/login"), body, *reply);
    client_.setCookieMode(false);
    // On a transport failure the server's text is replaced by the client's error as JSON.
    if (result != 0) {
      *reply = client_.getError().toJson();
      return result;
    }

    Json::Value root;
    int errorNumber = 0;
    std::string errorMessage;
    if (!EncodeUtil::checkJsonResult(*reply, root, errorNumber, errorMessage)) {
      return replaceWithFailure(errorNumber, errorMessage, reply);
    }
    const std::string responseHeaders = client_.getResponseHeaders();
    // Without response headers the stored LoginCookies keep their earlier value.
    if (!responseHeaders.empty()) LoginCookies.set(parseSetCookie(responseHeaders));

    // The user id is optional: when the root is not an object or has no "userid", login succeeds
    // with viewUserId unchanged and the download service not initialised.
    const Json::Value userId = root.isObject() ? root["userid"] : Json::Value();
    if (!userId.isNull()) {
      const std::string text = EncodeUtil::trimOrDefault(EncodeUtil::jsonToString(userId), "");
      // A text such as "12a" fails the check and turns a successful login into a JSON_RESULT_ERROR
      // reply, although the cookies from this reply are already stored.
      if (!StringUtil::isDecimalId(text)) return replaceWithFailure(OV_ERR::JSON_RESULT_ERROR, "userid is invalid", reply);
      viewUserId.set(text);
      // The id reaches the parameter manager before the download service's init runs; with no
      // parameter manager, neither happens.
      if (IParamManager* pm = paramManager) {
        pm->setUserId(StringUtil::toInt64(text));
        if (IDownload* download = ImpDownload::getInstance()) download->init();
      }
    }
    return 0;
  } catch (...) {
    client_.setCookieMode(false);
    reply->clear();
    return OV_ERR::REQUEST_EXCEPTION;
  }
}

// An empty params string is sent as EMPTY_POST_DATA, but the failure log shows the caller's params
// as given. On a transport failure the raw reply is logged before it is replaced by the client's
// error.
int ImpFileFolderView::request(const std::string& target, const std::string& params, std::string* reply) {
  if (!reply) return OV_ERR::ARGUMENT_INVALID;
  try {
    const std::string body = params.empty() ? EMPTY_POST_DATA : params;
    const int result = post(target, body, *reply);
    if (result != 0) {
      LOG_ERROR(transferLog(), "request url:" << target << ",body:" << params << "\r\n"
                                              << "response: " << *reply);
      *reply = client_.getError().toJson();
      return result;
    }
    Json::Value root;
    int errorNumber = 0;
    std::string errorMessage;
    if (!EncodeUtil::checkJsonResult(*reply, root, errorNumber, errorMessage)) {
      LOG_ERROR(transferLog(), "request url:" << target << ",body:" << params << "\r\n"
                                              << "response: " << *reply);
      return replaceWithFailure(errorNumber, errorMessage, reply);
    }
    return 0;
  } catch (...) {
    reply->clear();
    return OV_ERR::REQUEST_EXCEPTION;
  }
}

// Static: it writes the shared LastErrorInfo, so getLastErrorCode reports 7510 afterwards; a null
// reply just skips the copy.
int ImpFileFolderView::refuse(const std::string& message, std::string* reply) {
  LastErrorInfo.set(OV_ERR::ARGUMENT_INVALID, message);
  if (reply) *reply = LastErrorInfo.toJson();
  LOG_ERROR(transferLog(), message);
  return OV_ERR::ARGUMENT_INVALID;
}

int ImpFileFolderView::logout(std::string* reply) { return request(url("/user/logout"), EMPTY_POST_DATA, reply); }

// Sends the view's own login id, not the one ImpNetControl keeps.
int ImpFileFolderView::getFilesMeta(std::string* reply) {
  return request(url("/files/meta"), "userid=" + EncodeUtil::urlEncode(viewUserId.get()), reply);
}

int ImpFileFolderView::queryFiles(int64_t parentId, std::string* reply) {
  return request(url("/files/query"), "parentid=" + id(parentId), reply);
}

int ImpFileFolderView::getOneFileMeta(int64_t fileId, std::string* reply) {
  return request(url("/files/onemeta"), "fileid=" + id(fileId), reply);
}

// The name is url-encoded, so characters such as "&" or "=" in it cannot split the form body.
int ImpFileFolderView::checkFileExist(int64_t parentId, const std::string& name, std::string* reply) {
  return request(url("/files/exist"), "parentid=" + id(parentId) + "&" + "name=" + EncodeUtil::urlEncode(name),
                 reply);
}

// Spaces, CR, LF and both slashes are trimmed from both ends, then inner backslashes become "/": "
// a\b/ " is sent as "a/b". A name that trims to nothing is refused without a request.
int ImpFileFolderView::createFolder(int64_t parentId, const std::string& name, std::string* reply) {
  LastErrorInfo.clear();
  std::wstring wide = StringUtil::trim(EncodeUtil::utf8ToWide(name), std::wstring(L" \r\n\\/"));
  wide = StringUtil::replaceAll(wide, L"\\", L"/");
  const std::string folder = EncodeUtil::wideToUtf8(wide);
  if (folder.empty()) return refuse("dir is empty", reply);
  return request(url("/files/create"),
                 "name=" + EncodeUtil::urlEncode(folder) + "&" + "type=0" + "&" + "parentid=" + id(parentId), reply);
}

// The reply is cleared first, so a refused call leaves no stale text in it. The empty check
// follows the whitespace trim only; slashes are trimmed after it.
int ImpFileFolderView::renameFile(int64_t fileId, const std::string& newName, std::string* reply) {
  if (reply) reply->clear();
  LastErrorInfo.clear();
  std::string trimmed = StringUtil::trim(newName, " \r\n");
  if (trimmed.empty()) return refuse("new name is empty", reply);
  trimmed = StringUtil::trim(trimmed, " \r\n\\/");
  return request(url("/files/rename"), "fileid=" + id(fileId) + "&" + "newname=" + EncodeUtil::urlEncode(trimmed),
                 reply);
}

int ImpFileFolderView::deleteFile(int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/files/delete"), "fileid=" + id(fileId), reply);
}

int ImpFileFolderView::getShareReceiveOfFile(int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/receive"), "fileid=" + id(fileId), reply);
}

// The sharetype field is added only when non-empty: ("x", true) gives "sharetype=x&all=true", ("",
// false) gives "all=false".
int ImpFileFolderView::getShareReceive(const std::string& shareType, bool all, std::string* reply) {
  LastErrorInfo.clear();
  std::string body;
  if (!shareType.empty()) body = "sharetype=" + EncodeUtil::urlEncode(shareType) + "&";
  body += all ? "all=true" : "all=false";
  return request(url("/share/receive"), body, reply);
}

int ImpFileFolderView::getShareSend(std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/send"), EMPTY_POST_DATA, reply);
}

int ImpFileFolderView::getShareRole(int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/role"), "fileid=" + id(fileId), reply);
}

int ImpFileFolderView::createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/create"),
                 "fileid=" + id(fileId) + "&" + "userid=" + id(userId) + "&" + "roleid=" + id(roleId), reply);
}

int ImpFileFolderView::deleteShare(int64_t fileId, int64_t userId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/delete"), "fileid=" + id(fileId) + "&" + "userid=" + id(userId), reply);
}

int ImpFileFolderView::getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/user/info"), "groupid=" + id(groupId) + "&" + "orgid=" + id(orgId), reply);
}

int ImpFileFolderView::getOrgInfo(int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/org/info"), "orgid=" + id(orgId), reply);
}

int ImpFileFolderView::getGroupInfo(std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/group/info"), EMPTY_POST_DATA, reply);
}

// orgid is sent only when positive: type 2 with orgId 0 gives "type=2".
int ImpFileFolderView::getRoleInfo(int type, int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  std::string body = "type=" + id(type);
  if (orgId > 0) body += "&orgid=" + id(orgId);
  return request(url("/role/info"), body, reply);
}

// Ignores its arguments and always returns 1.
int ImpFileFolderView::reserved1(int32_t, int32_t, int32_t, int32_t) { return 1; }

// The context is set on the upload service before prepareUpload reads the order. Without an
// instance this returns UPLOAD_REFUSED, whereas uploadWithCallback returns UPLOAD_NOT_SUPPORTED.
int ImpFileFolderView::uploadFiles(const std::string& request, TransferCallback callback, int context) {
  IUpload* upload = ImpUpload::getInstance();
  if (!upload) return OV_ERR::UPLOAD_REFUSED;
  upload->setUploadContext(context);
  return upload->prepareUpload(request, callback);
}

int ImpFileFolderView::uploadWithCallback(const std::string& request, TransferCallback callback, int context) {
  IUpload* upload = ImpUpload::getInstance();
  if (!upload) return OV_ERR::UPLOAD_NOT_SUPPORTED;
  upload->setUploadCallback(callback, context);
  return upload->uploadOther(request);
}

// Returns 0 whether or not there is an upload instance; the service's own outcome is not passed
// on.
int ImpFileFolderView::cancelUpload(const std::string& localPath) {
  if (IUpload* upload = ImpUpload::getInstance()) upload->cancelUpload(localPath);
  return 0;
}

int ImpFileFolderView::pauseUpload(const std::string& localPath) {
  if (IUpload* upload = ImpUpload::getInstance()) upload->pauseUpload(localPath);
  return 0;
}

int ImpFileFolderView::resumeUpload(const std::string& localPath) {
  if (IUpload* upload = ImpUpload::getInstance()) upload->resumeUpload(localPath);
  return 0;
}

// Static count from ImpUpload, so it needs no upload instance.
int ImpFileFolderView::getUploadCount() { return ImpUpload::uploadRecordCount(); }

int ImpFileFolderView::stopUpload() {
  if (IUpload* upload = ImpUpload::getInstance()) upload->stop();
  return 0;
}

// downloadContext is stored before the instance check, so it changes even when the order fails at
// once. The UTF-8 save path is widened for the download service.
int ImpFileFolderView::downloadFile(int64_t fileId, const std::string& savePath, TransferCallback callback,
                                    int context) {
  downloadContext = context;
  IDownload* download = ImpDownload::getInstance();
  if (!download) return FL_DOWNLOAD_ERROR;
  int err = 0;
  if (download->downloadFile(fileId, EncodeUtil::utf8ToWide(savePath), &err, callback)) return 0;
  // An order refused without a code of its own (cancel-all in force) is still a failure.
  return err ? err : FL_DOWNLOAD_ERROR;
}

int ImpFileFolderView::reserved2(int32_t, int32_t, int32_t) { return 1; }

// Unlike downloadFile, a refusal that leaves err at 0 comes back as 0.
int ImpFileFolderView::cancelDownload(int64_t fileId, const std::string& localPath) {
  IDownload* download = ImpDownload::getInstance();
  if (!download) return FL_DOWNLOAD_ERROR;
  int err = 0;
  return download->cancelDownload(fileId, EncodeUtil::utf8ToWide(localPath), &err) ? 0 : err;
}

int ImpFileFolderView::pauseDownload(int64_t fileId, const std::string& localPath) {
  IDownload* download = ImpDownload::getInstance();
  if (!download) return FL_DOWNLOAD_ERROR;
  int err = 0;
  return download->pauseDownload(fileId, EncodeUtil::utf8ToWide(localPath), &err) ? 0 : err;
}

int ImpFileFolderView::cancelAllDownloads() {
  IDownload* download = ImpDownload::getInstance();
  if (!download) return FL_DOWNLOAD_ERROR;
  int err = 0;
  return download->cancelAllDownloads(&err) ? 0 : err;
}

// 0 when there is no download instance.
int ImpFileFolderView::getDownloadCount() {
  IDownload* download = ImpDownload::getInstance();
  return download ? download->taskCount() : 0;
}

// LastErrorInfo is shared with ImpNetControl, so this may report a failure from that object's last
// call.
int ImpFileFolderView::getLastErrorCode() { return LastErrorInfo.code(); }

void ImpFileFolderView::getLastErrorMsg(std::string* message) {
  if (message) *message = LastErrorInfo.get().msg;
}

// Goes through the plain URL service, not the view's own client; REQUEST_EXCEPTION when that
// service has no instance.
int ImpFileFolderView::httpGet(const std::string& target, const std::string& params, std::string* reply) {
  INetUtil* util = ImpNetUtil::getInstance();
  return util ? util->httpGet(target, params, reply) : OV_ERR::REQUEST_EXCEPTION;
}

int ImpFileFolderView::httpPost(const std::string& target, const std::string& params, std::string* reply) {
  INetUtil* util = ImpNetUtil::getInstance();
  return util ? util->httpPost(target, params, reply) : OV_ERR::REQUEST_EXCEPTION;
}

// Swapping with an empty temporary frees the buffer itself, which clear alone would keep.
void ImpFileFolderView::freeString(std::string* text) {
  if (text) std::string().swap(*text);
}

void ImpFileFolderView::freeWString(std::wstring* text) {
  if (text) std::wstring().swap(*text);
}
