// JSON helpers of EncodeUtil and the check every server reply goes through.
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "encode_util.h"
#include "error_info.h"
#include "json_listing.h"
#include "log_writer.h"
#include "ov_err.h"
#include "shared_constants.h"
#include "string_util.h"

// The compact texts the system writes are those of jsoncpp's fast writer
// (members sorted, one line feed at the end), and replies are read the way
// its classic reader reads them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool EncodeUtil::getJsonValue(const std::string& text, Json::Value& out) {
  // Empty text is refused and logged before any parsing, and out is left untouched in that case.
  if (text.empty()) {
    LOG_ERROR(g_util_log, "EncodeUtil::getJsonValue出错，json字符串为空");
    return false;
  }
  Json::Reader reader;
  try {
    // Read in place: the string overload would first copy the whole text.
    if (!reader.parse(text.data(), text.data() + text.size(), out)) {
      LOG_ERROR(g_util_log, "json::reader parse出错，错误信息:" << reader.getFormattedErrorMessages());
      return false;
    }
  } catch (const std::exception& e) {
    // The reader throws on nesting beyond its depth limit.
    LOG_ERROR(g_util_log, "json::reader parse出错，错误信息:" << e.what());
    // Resetting out means a caller never receives a half-built tree after the reader has thrown.
    out = Json::Value();
    return false;
  }
  return true;
}

bool EncodeUtil::checkJsonResult(const std::string& reply, Json::Value& out, int& errorNumber,
                                 std::string& errorMessage) {
  errorNumber = 0;
  errorMessage.clear();
  // Text that holds only blanks, CR and LF counts as empty. So "\r\n" yields JSON_INVALID with the
  // empty-reply message, not a parse failure.
  if (StringUtil::trim(reply, " \r\n").empty()) {
    errorNumber = OV_ERR::JSON_INVALID;
    errorMessage = "response json string is empty";
    return false;
  }
  if (!getJsonValue(reply, out)) {
    errorNumber = OV_ERR::JSON_INVALID;
    errorMessage = "failed to parse json string";
    return false;
  }
  // Each early return above leaves both outputs set. For a reply that parsed, the envelope check
  // clears them and fills them again itself.
  return checkParsedReply(out, errorNumber, errorMessage);
}

bool EncodeUtil::checkParsedReply(const Json::Value& out, int& errorNumber, std::string& errorMessage) {
  errorNumber = 0;
  errorMessage.clear();
  // A reply that is not an object, or whose "result" is not a plain value,
  // is not an envelope at all.
  if (!out.isObject() || !out.isMember(KEY_RESULT)) {
    errorNumber = OV_ERR::JSON_RESULT_ERROR;
    errorMessage = "return json string is error";
    return false;
  }
  const Json::Value& result = out[KEY_RESULT];
  // A "result" that is present but null, as in {"result":null}, gives JSON_INVALID. An object with
  // no "result" member at all gave JSON_RESULT_ERROR above.
  if (result.isNull()) {
    errorNumber = OV_ERR::JSON_INVALID;
    errorMessage = "no result item in json string";
    return false;
  }
  if (result.isArray() || result.isObject()) {
    errorNumber = OV_ERR::JSON_RESULT_ERROR;
    errorMessage = "return json string is error";
    return false;
  }
  // Any scalar other than the failure word counts as success. The comparison is on lowercased
  // text, so "FAILURE" is also a failure. A boolean result becomes "true" through asString and
  // passes.
  if (StringUtil::toLower(result.asString()) != RESULT_FAILURE) return true;

  // Only failure replies get this far. The error number comes from an integer within 64 bits, a
  // double within the bounds below (truncated toward zero), or a numeric string, and each is then
  // narrowed to int.
  const Json::Value& no = out["errno"];
  // Numbers beyond 64 bits are no error number (jsoncpp throws on them).
  if (no.isIntegral()) {
    if (no.isInt64()) errorNumber = static_cast<int>(no.asLargestInt());
  } else if (no.isDouble()) {
    const double d = no.asDouble();
    // The bounds keep the double-to-int64 cast defined. For example, 3.9 becomes 3.
    if (d > -9.2e18 && d < 9.2e18) errorNumber = static_cast<int>(static_cast<int64_t>(d));
  } else if (no.isString()) errorNumber = static_cast<int>(StringUtil::toInt64(no.asString()));
  const Json::Value& msg = out["msg"];
  if (msg.isString()) errorMessage = msg.asString();
  else if (!msg.isNull() && !msg.isArray() && !msg.isObject()) errorMessage = msg.asString();

  // With errno absent or 0, a nonzero code is still reported, and an empty message gets a
  // fallback. So a false return always comes with both outputs set.
  if (errorNumber == 0) errorNumber = OV_ERR::JSON_RESULT_ERROR;
  if (errorMessage.empty()) errorMessage = "received json string is invalid";
  return false;
}

bool EncodeUtil::checkJsonReply(const std::string& reply, int& errorNumber, std::string& errorMessage) {
  JsonListing listing(reply);
  return listing.check(errorNumber, errorMessage);
}

bool EncodeUtil::copyJsonValue(const Json::Value* value, Json::Value& out, std::string& text) {
  if (!value) return false;
  // The value is written out and parsed back, so out is a separate tree and text keeps the compact
  // form for the caller.
  text = toJsonText(*value);
  return getJsonValue(text, out);
}

std::string EncodeUtil::toJsonText(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

namespace {

// isEmptyCase is set only for null and objects, the cases a caller with a default replaces. Empty
// arrays and blank strings return empty text without the flag.
std::string scalarText(const Json::Value& v, bool& isEmptyCase) {
  isEmptyCase = false;
  char buf[64];
  switch (v.type()) {
    case Json::intValue:
      std::snprintf(buf, sizeof(buf), "%" PRId64, static_cast<int64_t>(v.asInt64()));
      return buf;
    case Json::uintValue:
      std::snprintf(buf, sizeof(buf), "%" PRId64, static_cast<int64_t>(v.asUInt64()));
      return buf;
    case Json::booleanValue:
      // Booleans become "1" or "0", not "true" or "false".
      return v.asBool() ? "1" : "0";
    case Json::realValue:
      // Reals keep two decimals, so 1.5 prints as "1.50".
      std::snprintf(buf, sizeof(buf), "%.02f", v.asDouble());
      return buf;
    case Json::stringValue:
      return StringUtil::trim(v.asString(), " \r\n");
    case Json::arrayValue:
      if (v.empty()) return std::string();
      // A non-empty array becomes compact JSON text that ends with the writer's line feed.
      return EncodeUtil::toJsonText(v);
    default:  // null and objects
      isEmptyCase = true;
      return std::string();
  }
}

}  // namespace

std::string EncodeUtil::jsonToString(const Json::Value& value) {
  bool unused;
  return scalarText(value, unused);
}

std::string EncodeUtil::jsonToString(const Json::Value& value, const std::string& def) {
  bool useDefault = false;
  std::string s = scalarText(value, useDefault);
  if (useDefault) return def;
  // A string that trims to nothing, such as " \r\n", also falls back to def. An empty array or the
  // number 0 does not.
  if (value.isString() && s.empty()) return def;
  return s;
}

std::string EncodeUtil::getJsonString(const Json::Value& value, const std::string& member, const std::string& def) {
  // A missing member, or a value that is not an object, returns def without indexing the value.
  if (value.isObject() && value.isMember(member)) return jsonToString(value[member], def);
  return def;
}

std::string EncodeUtil::formatSize(int64_t n) {
  if (n <= 0) return "0B";
  if (n < 1024) return std::to_string(n) + "B";
  // Exact powers of 1024 print without decimals. Other sizes get the first two decimals, cut
  // rather than rounded: 1536 → 1.500000 → "1.50KB", and 1048575 → 1023.999023 → "1023.99KB".
  if (n == 1024) return "1KB";
  if (n == 1048576) return "1MB";
  if (n == 1073741824) return "1GB";
  double value;
  const char* unit;
  if (n < 1048576) { value = n / 1024.0; unit = "KB"; }
  else if (n < 1073741824) { value = n / 1048576.0; unit = "MB"; }
  else { value = n / 1073741824.0; unit = "GB"; }
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", value);
  std::string s = buf;
  const auto dot = s.find('.');
  if (dot != std::string::npos && dot + 3 < s.size()) s.resize(dot + 3);  // cut, not rounded again
  return s + unit;
}

std::string ErrorInfo::toJson() const {
  Json::Value v(Json::objectValue);
  // A nonzero code writes failure with errno and msg. Code 0 writes only the success result.
  if (code != 0) {
    v[KEY_RESULT] = RESULT_FAILURE;
    v["errno"] = code;
    v["msg"] = EncodeUtil::ansiToUtf8(msg);
  } else {
    v[KEY_RESULT] = RESULT_SUCCESS;
  }
  return EncodeUtil::toJsonText(v);
}
