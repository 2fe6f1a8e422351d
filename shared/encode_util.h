#pragma once
// Text conversions (UTF-8, the ANSI code page, wide text), URL and hex
// encoding, and the JSON helpers with the server-reply check. Stateless.
//
// On this system the ANSI code page is UTF-8: the ANSI conversions validate
// their input and pass it through, and fail (empty text, log line) on text
// that is not valid UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

class EncodeUtil {
 public:
  static std::string utf8ToAnsi(const std::string& text);
  static std::string ansiToUtf8(const std::string& text);
  static std::wstring utf8ToWide(const std::string& text);
  static std::string wideToUtf8(const std::wstring& text);
  static std::wstring ansiToWide(const std::string& text);
  static std::string wideToAnsi(const std::wstring& text);
  // True when the text is non-empty, valid UTF-8 (plain ASCII included).
  static bool isUtf8(const std::string& text);

  static std::string urlEncode(const std::string& text);
  static std::string escapeUrl(const std::string& text);
  static std::string urlDecode(const std::string& text);
  static std::string dwordToHex(const unsigned char* fourBytes);
  static std::vector<unsigned char> hexToBytes(const std::string& hex);
  static char hexDigit(const unsigned char& value);
  static unsigned char hexDigitValue(const char& digit);
  static std::string trimOrDefault(const std::string& text, const std::string& def);
  static std::wstring trimOrDefault(const std::wstring& text, const std::wstring& def);

  // JSON helpers.
  static bool getJsonValue(const std::string& text, Json::Value& out);
  static bool checkJsonResult(const std::string& reply, Json::Value& out, int& errorNumber, std::string& errorMessage);
  // The envelope part of checkJsonResult, on a reply already parsed.
  static bool checkParsedReply(const Json::Value& reply, int& errorNumber, std::string& errorMessage);
  // checkJsonResult for a reply whose tree the caller does not need: the same
  // result, code and message, without holding the reply as one tree.
  static bool checkJsonReply(const std::string& reply, int& errorNumber, std::string& errorMessage);
  static bool copyJsonValue(const Json::Value* value, Json::Value& out, std::string& text);
  static std::string toJsonText(const Json::Value& value);
  static std::string jsonToString(const Json::Value& value);
  static std::string jsonToString(const Json::Value& value, const std::string& def);
  static std::string getJsonString(const Json::Value& value, const std::string& member, const std::string& def);
  static std::string formatSize(int64_t bytes);
};
