/*
 * Converts text between narrow, wide and URL-encoded forms. Each text conversion first cuts its
 * input at the first zero character. It then either validates UTF-8 and passes it on unchanged, or
 * hands it to platform/text to convert between UTF-8 and wide text. Input that fails validation is
 * logged through the util writer and gives an empty result instead of replacement characters. The
 * three URL helpers differ in which bytes they keep and in the case of their hex digits. The hex
 * helpers at the end convert single digits and whole strings.
 */
#include "encode_util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "log_writer.h"
#include "platform/text.h"
#include "shared_constants.h"
#include "string_util.h"

namespace {

// Spaces, carriage returns and line feeds, trimmed by escapeUrl, urlDecode and trimOrDefault.
const std::string kTrimSet = " \r\n";

// The text up to its first zero byte, as a C string would be read.
std::string upToZero(const std::string& text) {
  const auto p = text.find('\0');
  return p == std::string::npos ? text : text.substr(0, p);
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Only called after isHex, so a character that is neither a digit nor an upper-case letter here
  // is a lower-case a to f.
  return c - 'a' + 10;
}

bool isScalarText(const std::wstring& text) {
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    // Surrogate halves and values beyond U+10FFFF have no UTF-8 form; wideToAnsi refuses the whole
    // text instead of letting them be replaced.
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace

// The ANSI code page is UTF-8 here: converting means checking that the text
// really is UTF-8 and handing it on unchanged.
std::string EncodeUtil::utf8ToAnsi(const std::string& text) {
  const std::string s = upToZero(text);
  if (!platform::isValidUtf8(s)) {
    LOG_ERROR(g_util_log, "MultiByteToWideChar error, error code:" << EILSEQ);
    return std::string();
  }
  // Valid input comes back byte for byte; only the part after a zero byte is lost.
  return s;
}

std::string EncodeUtil::ansiToUtf8(const std::string& text) {
  const std::string s = upToZero(text);
  if (!platform::isValidUtf8(s)) {
    LOG_ERROR(g_util_log, "MultiByteToWideChar转换出错，错误码:" << EILSEQ);
    return std::string();
  }
  return s;
}

std::wstring EncodeUtil::utf8ToWide(const std::string& text) { return platform::utf8ToWide(upToZero(text)); }

std::string EncodeUtil::wideToUtf8(const std::wstring& text) {
  const auto p = text.find(L'\0');
  // Cuts the text at the first zero character, as a C wide string would be read.
  return platform::wideToUtf8(p == std::wstring::npos ? text : text.substr(0, p));
}

std::wstring EncodeUtil::ansiToWide(const std::string& text) {
  const std::string s = upToZero(text);
  if (!platform::isValidUtf8(s)) {
    LOG_ERROR(g_util_log, "内存分配出错，错误码:" << EILSEQ);
    return std::wstring();
  }
  return platform::utf8ToWide(s);
}

std::string EncodeUtil::wideToAnsi(const std::wstring& text) {
  const auto p = text.find(L'\0');
  const std::wstring s = p == std::wstring::npos ? text : text.substr(0, p);
  if (!isScalarText(s)) {
    LOG_ERROR(g_util_log, "内存分配出错，错误码:" << EILSEQ);
    return std::string();
  }
  return platform::wideToUtf8(s);
}

// An empty text counts as not UTF-8, even though it would pass validation.
bool EncodeUtil::isUtf8(const std::string& text) { return !text.empty() && platform::isValidUtf8(text); }

std::string EncodeUtil::urlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // A zero byte ends the input, so nothing after it is encoded.
    if (c == 0) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_' || c == '~' || c == '\'' || c == '(' || c == ')' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char buf[4];
      // Lower-case hex: "/" becomes "%2f" and "é" (two UTF-8 bytes) becomes "%c3%a9", while a
      // space becomes "+" above.
      std::snprintf(buf, sizeof(buf), "%%%02x", c);
      out += buf;
    }
  }
  return out;
}

std::string EncodeUtil::escapeUrl(const std::string& text) {
  const std::string s = StringUtil::trim(text, kTrimSet);
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Only letters, digits, '.' and '@' are kept as they are. '-' becomes "%2D" in upper-case hex,
    // and every byte from 0x80 up is escaped.
    if (c < 0x80 && (std::isalnum(c) || c == '.' || c == '@')) {
      out += static_cast<char>(c);
    } else if (c < 0x80 && std::isspace(c)) {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string EncodeUtil::urlDecode(const std::string& text) {
  const std::string s = StringUtil::trim(text, kTrimSet);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Example: "a%2Fb+c" decodes to "a/b c"; "%4" or "%zz" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      out += static_cast<char>((hexValue(s[i + 1]) << 4) | hexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];  // also a "%" without two hex digits after it
    }
  }
  return out;
}

std::string EncodeUtil::dwordToHex(const unsigned char* fourBytes) {
  if (!fourBytes) return std::string();
  char buf[9];
  // The four bytes are written in the order given, with no byte swap.
  std::snprintf(buf, sizeof(buf), "%02X%02X%02X%02X", fourBytes[0], fourBytes[1], fourBytes[2], fourBytes[3]);
  return buf;
}

std::vector<unsigned char> EncodeUtil::hexToBytes(const std::string& hex) {
  std::vector<unsigned char> out;
  if (hex.size() % 2 != 0) return out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Text that is not hex gives nothing, so callers can tell it from a value.
    if (!isHex(hex[i]) || !isHex(hex[i + 1])) return std::vector<unsigned char>();
    out.push_back(static_cast<unsigned char>((hexValue(hex[i]) << 4) | hexValue(hex[i + 1])));
  }
  return out;
}

char EncodeUtil::hexDigit(const unsigned char& value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

unsigned char EncodeUtil::hexDigitValue(const char& digit) {
  if (std::isdigit(static_cast<unsigned char>(digit))) return static_cast<unsigned char>(digit - '0');
  // 'A' to 'F' give 10 to 15.
  return static_cast<unsigned char>(digit - 55);
}

std::string EncodeUtil::trimOrDefault(const std::string& text, const std::string& def) {
  const std::string t = StringUtil::trim(text, kTrimSet);
  // Also returns def when the text holds only spaces and line breaks.
  return t.empty() ? def : t;
}

std::wstring EncodeUtil::trimOrDefault(const std::wstring& text, const std::wstring& def) {
  const std::wstring t = StringUtil::trim(text, std::wstring(L" \r\n"));
  return t.empty() ? def : t;
}
