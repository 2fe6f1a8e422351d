// ImpNetControl: listings, shares and organisation queries. None of them
// checks its arguments: every value goes to the server as given (texts
// URL-encoded, ids and numbers in decimal).
#include "transfer/imp_net_control.h"

#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

namespace {

std::string enc(const std::string& text) { return EncodeUtil::urlEncode(text); }
std::string num(int64_t value) { return StringUtil::int64ToString(value); }
std::string url(const char* endpoint) { return ApiBaseUrl.get() + endpoint; }

// "sharetype=<type>&", or nothing for an empty share type.
std::string shareTypePart(const std::string& shareType) {
  return shareType.empty() ? std::string() : "sharetype=" + enc(shareType) + "&";
}

}  // namespace

// The listing operations (user's files, changes, existence, one record) keep
// LastErrorInfo as it is until a request of theirs fails.

int ImpNetControl::getFilesMeta(int64_t userId, int start, int limit, int type, std::string* reply) {
  // Each optional piece keeps its own separator: a skipped limit between a
  // start and a type leaves "&&", which the server ignores.
  std::string body = "userid=" + num(userId) + "&";
  if (start >= 0) body += "start=" + num(start) + "&";
  if (limit > 0) body += "limit=" + num(limit);
  if (type >= 0) body += "&type=" + num(type);
  return request(url("/files/meta"), body, reply);
}

int ImpNetControl::getFilesUpdates(int64_t userId, const std::string& lastUpdateTime, std::string* reply) {
  return request(url("/files/updates"), "userid=" + num(userId) + "&" + "lutime=" + enc(lastUpdateTime), reply);
}

int ImpNetControl::checkFileExist(int64_t parentId, const std::string& name, std::string* reply) {
  return request(url("/files/exist"), "parentid=" + num(parentId) + "&" + "name=" + enc(name), reply);
}

int ImpNetControl::getOneFileMeta(int64_t fileId, std::string* reply) {
  return request(url("/files/onemeta"), "fileid=" + num(fileId), reply);
}

int ImpNetControl::getShareReceiveOfFile(const std::string& shareType, int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/receive"), shareTypePart(shareType) + "fileid=" + num(fileId), reply);
}

int ImpNetControl::getShareReceive(const std::string& shareType, bool all, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/receive"), shareTypePart(shareType) + (all ? "all=true" : "all=false"), reply);
}

int ImpNetControl::getShareSend(std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/send"), EMPTY_POST_DATA, reply);
}

int ImpNetControl::getShareRole(int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/role"), "fileid=" + num(fileId), reply);
}

int ImpNetControl::createShare(int64_t fileId, int64_t userId, int64_t roleId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/create"),
                 "fileid=" + num(fileId) + "&" + "userid=" + num(userId) + "&" + "roleid=" + num(roleId), reply);
}

int ImpNetControl::deleteShare(int64_t fileId, int64_t userId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/share/delete"), "fileid=" + num(fileId) + "&" + "userid=" + num(userId), reply);
}

int ImpNetControl::getUserInfo(int64_t groupId, int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/user/info"), "groupid=" + num(groupId) + "&" + "orgid=" + num(orgId), reply);
}

int ImpNetControl::getOrgInfo(int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/org/info"), "orgid=" + num(orgId), reply);
}

int ImpNetControl::getGroupInfo(std::string* reply) {
  LastErrorInfo.clear();
  return request(url("/group/info"), EMPTY_POST_DATA, reply);
}

int ImpNetControl::getRoleInfo(int type, int64_t orgId, std::string* reply) {
  LastErrorInfo.clear();
  std::string body = "type=" + num(type);
  if (orgId > 0) body += "&orgid=" + num(orgId);
  return request(url("/role/info"), body, reply);
}
