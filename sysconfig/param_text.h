#pragma once
// Small text rules of the parameter store: strict decimal numbers, digit and
// hex checks, and the trim that settings paths go through.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "shared/file_folder_util.h"
#include "shared/string_util.h"

namespace paramtext {

// A whole decimal number (blanks around it allowed) within [lo, hi]; false
// for anything else, so a hand-edited file can never make a read fail.
inline bool parseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  size_t e = text.find_last_not_of(" \t\r\n");
  const std::string t = text.substr(b, e - b + 1);
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return false;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || v < lo || v > hi) return false;
  out = v;
  return true;
}

inline bool parseInt32(const std::string& text, int32_t& out) {
  int64_t v = 0;
  if (!parseNumber(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

inline bool parseInt64(const std::string& text, int64_t& out) {
  return parseNumber(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out);
}

inline bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True for a non-empty text of hex digit pairs (an enciphered value).
inline bool isHexText(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

// Trims blanks and line ends from both ends and separators from the right;
// the leading "/" of an absolute path always stays.
inline std::wstring trimPath(const std::wstring& path) {
  return FileFolderUtil::trimPath(StringUtil::trim(path, L" \r\n", true, false), L" \r\n/", false, true);
}

}  // namespace paramtext
