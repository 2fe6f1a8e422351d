/*
 * Helpers shared by the two transfer managers. They build lower-cased wide keys for the cycle map,
 * read JSON report members with fallbacks instead of errors, send tray notices about transfers,
 * and turn a share type into the word the server is asked with.
 */
#include "synccore/transfer_lists.h"

#include <json/json.h>

#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/file_sync_util.h"

std::wstring CycleFileMap::keyOf(const std::string& path) {
  // Paths that differ only in letter case share a key, for example "A/B.txt" and "a/b.TXT".
  return StringUtil::toLower(EncodeUtil::utf8ToWide(path));
}

std::string reportText(const Json::Value& report, const char* key, const std::string& def) {
  if (!report.isObject() || !report.isMember(key) || report[key].isNull()) return def;
  // A text exactly as sent: a blank at the end of a path belongs to its name.
  const Json::Value& v = report[key];
  // Values that are not strings, such as numbers and booleans, are turned into text by
  // jsonToString.
  return v.isString() ? v.asString() : EncodeUtil::jsonToString(v);
}

int64_t reportInt64(const Json::Value& report, const char* key) {
  if (!report.isObject() || !report.isMember(key)) return 0;
  const Json::Value& v = report[key];
  if (v.isInt64()) return v.asInt64();
  if (v.isUInt64()) return static_cast<int64_t>(v.asUInt64());
  // A numeric string such as "42" is parsed as a decimal number, so reports that send numbers as
  // text read the same.
  if (v.isString()) return StringUtil::toInt64(v.asString());
  return 0;
}

std::string reportErrorText(const Json::Value& report) {
  if (!report.isObject() || !report.isMember("err_code")) return std::string();
  const Json::Value& v = report["err_code"];
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isString()) return v.asString();
  return std::string();
}

void sendTransferNotice(const std::string& msgId, const std::string& msg, const std::string& path,
                        const std::string& size, const std::string* errorText, const std::string* nowSize) {
  StringMap notice;
  notice["type"] = NOTIFY_TRAY_MSG;
  notice["msg_id"] = msgId;
  notice["msg"] = msg;
  notice["file_path"] = path;
  notice["size"] = size;
  // The optional members are added only when their pointers are non-null.
  if (errorText) notice["msg_errno"] = *errorText;
  if (nowSize) notice["now_size"] = *nowSize;
  notice["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(notice);
}

std::string shareWordOf(int sharedType) {
  if (sharedType == USER_SHARED) return "user";
  if (sharedType == GROUP_SHARED) return "group";
  return "no_shared";
}
