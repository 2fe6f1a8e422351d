#pragma once
// Conversions between UTF-8, wide text (code points: wchar_t is 32 bits here)
// and UTF-16LE. Every Unicode character survives a round trip; invalid input
// is replaced by U+FFFD rather than dropped.
#include <string>

namespace platform {

bool isValidUtf8(const std::string& text);
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
std::u16string wideToUtf16(const std::wstring& text);
std::wstring utf16ToWide(const std::u16string& text);
// The UTF-16LE bytes of a text, as Windows would hash or store them.
std::string utf16leBytes(const std::wstring& text);
// Length in UTF-16 code units (the unit of Windows path limits).
size_t utf16Length(const std::wstring& text);

}  // namespace platform
