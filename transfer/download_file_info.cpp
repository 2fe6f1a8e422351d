// The server look-ups of a file's record before a download ("/files/onemeta").
#include <json/json.h>

#include "include/file_info.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/download_errors.h"
#include "transfer/download_log.h"
#include "transfer/download_registry.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

// Posts a form body to "/files/onemeta" with the shared header lines and the
// user's proxy options and checks the reply: true with the parsed reply in
// `root`; otherwise *err holds the request's or the reply check's code, and a
// failed reply check is kept in LastErrorInfo with the message after `prefix`.
bool fetchOneMeta(const std::string& body, const std::string& prefix, Json::Value& root, int* err) {
  std::string url = ApiBaseUrl.get() + "/files/onemeta";
  std::vector<std::string> headers;
  buildRequestHeaders(body.size(), headers);
  CurlHttpClient client;
  loadProxyOptions(client);
  std::string reply;
  *err = postBySetting(client, url, body, headers, reply);
  if (*err != 0) {
    DL_LOG_ERROR("get_http Error!");
    return false;
  }
  DL_LOG_DEBUG("out_json_str =" << reply);
  std::string message;
  if (!checkDownloadReply(reply, root, err, &message)) {
    LastErrorInfo.set(*err, prefix + message);
    DL_LOG_ERROR(message);
    return false;
  }
  return true;
}

// One member of the id look-up's "files" object as text: an absent or null
// member is empty, a boolean "true"/"false"; a number, an array or an object
// cannot be read.
bool memberText(const Json::Value& files, const char* name, std::string& out) {
  out.clear();
  if (!files.isMember(name)) return true;
  const Json::Value& v = files[name];
  switch (v.type()) {
    case Json::nullValue:
      return true;
    case Json::stringValue:
      out = v.asString();
      return true;
    case Json::booleanValue:
      out = v.asBool() ? "true" : "false";
      return true;
    default:
      return false;
  }
}

bool readString(const Json::Value& item, const char* name, std::string& out) {
  const Json::Value& v = item[name];
  if (!v.isString() && !v.isNull()) return false;
  out = v.isNull() ? std::string() : v.asString();
  return true;
}

bool readInteger(const Json::Value& item, const char* name, int64_t& out) {
  const Json::Value& v = item[name];
  if (v.isNull()) {
    out = 0;
    return true;
  }
  if (!v.isInt64()) return false;
  out = v.asInt64();
  return true;
}

}  // namespace

bool DownloadRegistry::getOneFileInfo(int64_t fileId, FileInfo& out, int* err) {
  int unused = 0;
  if (!err) err = &unused;
  DL_LOG_DEBUG("In ImpDownload::getOneFileInfo()");
  DL_LOG_DEBUG("file_id = " << fileId);
  DL_LOG_DEBUG("err_code = " << *err);
  *err = 0;
  if (fileId == 0) {
    *err = FL_DOWNLOAD_FILEID_ERROR;
    return false;
  }
  std::string body = "fileid=" + StringUtil::int64ToString(fileId);
  DL_LOG_DEBUG("body = " << body);

  Json::Value root;
  if (!fetchOneMeta(body, "获取指定文件信息出错,", root, err)) return false;

  const Json::Value& files = root["files"];
  bool readable = files.isObject();
  std::string type, hash, path, size, id, parent;
  if (readable) readable = memberText(files, "type", type);
  if (readable && type == "0") {
    *err = FL_DOWNLOAD_IS_FOLDER;
    DL_LOG_ERROR("ERROR:The downlanding file's type is folder!");
    return false;
  }
  readable = readable && files.isMember("hash") && memberText(files, "hash", hash) &&
             memberText(files, "path", path) && memberText(files, "size", size) && memberText(files, "id", id) &&
             memberText(files, "parent", parent);
  if (!readable) {
    *err = FL_DOWNLOAD_FILEINFO_ERROR;
    DL_LOG_ERROR("json_file['files'] content ERROR!");
    return false;
  }
  FileInfo::setHash(out.hash_old, hash);
  out.file_path = path;
  out.size = StringUtil::toInt64(size);
  out.file_id = StringUtil::toInt64(id);
  out.parent_id = StringUtil::toInt64(parent);
  DL_LOG_DEBUG("getOneFileInfo finished!");
  return true;
}

bool DownloadRegistry::getOneFileInfoByPath(const std::wstring& serverPath, FileInfo& out, int* err) {
  int unused = 0;
  if (!err) err = &unused;
  *err = 0;
  if (serverPath.empty()) {
    *err = FL_DOWNLOAD_FILEPATH_ERROR;
    DL_LOG_ERROR("FL_DOWNLOAD_FILEPATH_ERROR！");
    return false;
  }
  // Every form value is encoded, so a "+" or "&" in a name reaches the server as it is.
  std::string body = "path=" + EncodeUtil::urlEncode(EncodeUtil::wideToUtf8(serverPath));

  Json::Value root;
  if (!fetchOneMeta(body, "取指定文件信息过程出错,", root, err)) return false;

  const Json::Value& list = root["file"];
  if (!list.isArray() || list.size() != 1) {
    *err = FL_DOWNLOAD_FILEINFO_ERROR;
    DL_LOG_ERROR("Error:GET /files/onemeta result is not only 1!");
    return false;
  }
  const Json::Value& item = list[0];
  std::string hash, path, name;
  int64_t id = 0, size = 0, owner = 0;
  if (!item.isObject() || !readString(item, "hash", hash) || !readInteger(item, "id", id) ||
      !readInteger(item, "size", size) || !readString(item, "path", path) || !readString(item, "name", name) ||
      !readInteger(item, "owner", owner)) {
    *err = FL_DOWNLOAD_FILEINFO_ERROR;
    DL_LOG_ERROR("json_file['file'] content ERROR!");
    return false;
  }
  FileInfo::setHash(out.hash_old, hash);
  out.file_id = id;
  out.size = size;
  out.file_path = path;
  out.name = name;
  out.owner = StringUtil::int64ToString(owner);
  return true;
}
