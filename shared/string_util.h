#pragma once
// Free-standing text helpers shared by every module. Each comes in a narrow
// (bytes) and a wide form that behave alike character for character.
#include <cstdint>
#include <string>
#include <vector>

namespace StringUtil {

std::string trim(const std::string& text, const std::string& set, bool left = true, bool right = true);
std::wstring trim(const std::wstring& text, const std::wstring& set, bool left = true, bool right = true);

// Replaces every occurrence, left to right, never searching inserted text again.
// An empty sought text leaves the text unchanged.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);
std::wstring replaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to);

// n delimiters give n + 1 pieces; an empty delimiter gives the whole text as one piece.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);
std::vector<std::wstring> split(const std::wstring& text, const std::wstring& delimiter);

// ASCII case mapping (the "C" locale): other characters stay as they are.
std::string toUpper(const std::string& text);
std::wstring toUpper(const std::wstring& text);
std::string toLower(const std::string& text);
std::wstring toLower(const std::wstring& text);

size_t findNoCase(const std::string& text, const std::string& sought);
size_t findNoCase(const std::wstring& text, const std::wstring& sought);
// Equal texts when ASCII letter case is ignored.
bool equalsNoCase(const std::string& a, const std::string& b);

// Case-blind comparison of two paths with "/" and "\" unified and outer
// separators trimmed; below 0, 0 or above 0.
int comparePath(const std::wstring& a, const std::wstring& b);

// Leading white space, an optional sign, decimal digits up to the first other
// character; no digits give 0; values beyond the range saturate.
int64_t toInt64(const std::string& text);
// A non-empty run of at most 18 decimal digits: an id that fits a signed
// 64-bit number and is safe as a folder name.
bool isDecimalId(const std::string& text);
std::string int64ToString(int64_t value);
std::string int64ToString(uint64_t value);
inline std::string int64ToString(int value) { return int64ToString(static_cast<int64_t>(value)); }
inline std::string int64ToString(unsigned value) { return int64ToString(static_cast<uint64_t>(value)); }
inline std::string int64ToString(long long value) { return int64ToString(static_cast<int64_t>(value)); }
inline std::string int64ToString(unsigned long long value) { return int64ToString(static_cast<uint64_t>(value)); }

}  // namespace StringUtil
