/*
 * Implements each narrow and wide text helper once as a template and binds both string types to
 * it. Trim, replace, split and ASCII case mapping are the building blocks. The case-blind search,
 * equality and path comparison are built from them. toInt64 parses decimal text by hand and
 * saturates instead of overflowing.
 */
#include "string_util.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>

namespace StringUtil {
namespace {

template <typename S>
S trimT(const S& text, const S& set, bool left, bool right) {
  S out = text;
  if (left) {
    const auto p = out.find_first_not_of(set);
    // Text made wholly of set characters trims to empty; for example, "  " with the set " " gives
    // "".
    if (p == S::npos) return S();
    out.erase(0, p);
  }
  if (right) {
    const auto p = out.find_last_not_of(set);
    if (p == S::npos) return S();
    out.erase(p + 1);
  }
  return out;
}

template <typename S>
S replaceAllT(const S& text, const S& from, const S& to) {
  S out = text;
  if (from == to || from.empty()) return out;
  size_t p = 0;
  while ((p = out.find(from, p)) != S::npos) {
    out.replace(p, from.size(), to);
    // Skipping past the inserted text stops a replacement that contains the sought text from
    // matching again: "a" to "aa" on "aa" gives "aaaa".
    p += to.size();
  }
  return out;
}

template <typename S>
std::vector<S> splitT(const S& text, const S& delimiter) {
  std::vector<S> pieces;
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t b = 0;
  size_t f;
  while ((f = text.find(delimiter, b)) != S::npos) {
    pieces.push_back(text.substr(b, f - b));
    b = f + delimiter.size();
  }
  // The text after the last delimiter is always a piece: "a,,b" with "," gives "a", "", "b", and
  // an empty text gives one empty piece.
  pieces.push_back(text.substr(b));
  return pieces;
}

// ASCII-only mapping: what the "C" locale's toupper/towupper do.
template <typename S>
S mapCase(const S& text, bool upper) {
  S out = text;
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string trim(const std::string& t, const std::string& s, bool l, bool r) { return trimT(t, s, l, r); }
std::wstring trim(const std::wstring& t, const std::wstring& s, bool l, bool r) { return trimT(t, s, l, r); }
std::string replaceAll(const std::string& t, const std::string& f, const std::string& to) { return replaceAllT(t, f, to); }
std::wstring replaceAll(const std::wstring& t, const std::wstring& f, const std::wstring& to) { return replaceAllT(t, f, to); }
std::vector<std::string> split(const std::string& t, const std::string& d) { return splitT(t, d); }
std::vector<std::wstring> split(const std::wstring& t, const std::wstring& d) { return splitT(t, d); }
std::string toUpper(const std::string& t) { return mapCase(t, true); }
std::wstring toUpper(const std::wstring& t) { return mapCase(t, true); }
std::string toLower(const std::string& t) { return mapCase(t, false); }
std::wstring toLower(const std::wstring& t) { return mapCase(t, false); }
// ASCII mapping keeps lengths, so the index found in the lowered copies is also an index into the
// original text.
size_t findNoCase(const std::string& t, const std::string& s) { return toLower(t).find(toLower(s)); }
size_t findNoCase(const std::wstring& t, const std::wstring& s) { return toLower(t).find(toLower(s)); }
bool equalsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && toLower(a) == toLower(b); }

int comparePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring set = L" \r\n\\";
  // For example, "C:/Dir/" and "c:\dir" both become "c:\dir" and compare equal; leading
  // backslashes are trimmed as well.
  const std::wstring x = toLower(trim(replaceAll(a, L"/", L"\\"), set));
  const std::wstring y = toLower(trim(replaceAll(b, L"/", L"\\"), set));
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

int64_t toInt64(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  // A negative number may reach one past INT64_MAX, because INT64_MIN has no positive counterpart.
  const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    // Overflow is tested before multiplying. For "9223372036854775808" without a sign, the
    // magnitude is 922337203685477580 and (limit - 8) / 10 is 922337203685477579, so the value
    // saturates to INT64_MAX.
    if (magnitude > (limit - d) / 10) {
      magnitude = limit;  // saturate instead of wrapping around
      break;
    }
    magnitude = magnitude * 10 + d;
  }
  // INT64_MIN is handled apart because negating its magnitude as an int64_t would overflow.
  if (negative) return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

bool isDecimalId(const std::string& text) {
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string int64ToString(int64_t value) {
  char buf[100];
  // 100 bytes leaves ample room for 19 digits and a sign.
  std::snprintf(buf, sizeof(buf), "%" PRId64, value);
  return buf;
}

std::string int64ToString(uint64_t value) {
  char buf[100];
  std::snprintf(buf, sizeof(buf), "%" PRIu64, value);
  return buf;
}

}  // namespace StringUtil
