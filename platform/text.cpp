/*
 * Converts text between UTF-8, UTF-16 and wide strings by way of single code points. decodeOne and
 * nextUtf16 read one code point, and encodeOne and appendUtf16 write one. Each public function
 * pairs one reader with one writer. No conversion fails: malformed UTF-8, unpaired surrogates and
 * values above U+10FFFF all become U+FFFD. Each wchar_t is taken as one whole code point, so one
 * wide character may become two UTF-16 units.
 */
#include "text.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD and
// advances by one byte for anything that is not a valid, shortest-form
// sequence of a scalar value.
char32_t decodeOne(const std::string& text, size_t& i, bool& ok) {
  const unsigned char b0 = static_cast<unsigned char>(text[i]);
  ok = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the length and its low bits start the value. min is the
  // smallest code point that needs that length, which lets the check below reject overlong forms:
  // C0 80 decodes to 0, which is below 0x80.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ok = false; ++i; return kReplacement; }
  // A sequence cut short by the end of the text is rejected without reading past the end.
  if (i + len > text.size()) { ok = false; ++i; return kReplacement; }
  for (int k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    // Every failure advances by one byte only, so the next bytes are decoded afresh. E2 41 gives
    // U+FFFD and then 'A'.
    if ((b & 0xC0) != 0x80) { ok = false; ++i; return kReplacement; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // This also catches the lead bytes F5 to F7, which pass the length test but give values above
  // 0x10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ok = false; ++i; return kReplacement;
  }
  i += len;
  return cp;
}

void encodeOne(char32_t cp, std::string& out) {
  // Invalid code points are written as U+FFFD rather than as bytes no decoder accepts.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(char32_t cp, std::u16string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // For U+1F600: 0xF600 after the subtraction, high unit 0xD800+0x3D=0xD83D, low unit
    // 0xDC00+0x200=0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Reads one code point from UTF-16 at text[i], pairing surrogates.
char32_t nextUtf16(const std::u16string& text, size_t& i) {
  const char16_t u = text[i++];
  // The next unit is consumed only when it is a low surrogate. Otherwise it is read on its own by
  // the next call.
  if (u >= 0xD800 && u <= 0xDBFF && i < text.size()) {
    const char16_t v = text[i];
    if (v >= 0xDC00 && v <= 0xDFFF) {
      ++i;
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
    }
  }
  if (u >= 0xD800 && u <= 0xDFFF) return kReplacement;
  return u;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  bool ok = true;
  while (i < text.size()) {
    decodeOne(text, i, ok);
    if (!ok) return false;
  }
  return true;
}

std::wstring utf8ToWide(const std::string& text) {
  std::wstring out;
  // Each byte yields at most one character, so the input size is an upper bound.
  out.reserve(text.size());
  size_t i = 0;
  bool ok;
  while (i < text.size()) out += static_cast<wchar_t>(decodeOne(text, i, ok));
  return out;
}

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) encodeOne(static_cast<char32_t>(c), out);
  return out;
}

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  bool ok;
  while (i < text.size()) appendUtf16(decodeOne(text, i, ok), out);
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) encodeOne(nextUtf16(text, i), out);
  return out;
}

std::u16string wideToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf16(static_cast<char32_t>(c), out);
  return out;
}

std::wstring utf16ToWide(const std::u16string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) out += static_cast<wchar_t>(nextUtf16(text, i));
  return out;
}

// Each unit is written low byte first, so U+00E9 gives the bytes E9 00.
std::string utf16leBytes(const std::wstring& text) {
  const std::u16string units = wideToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

size_t utf16Length(const std::wstring& text) {
  size_t n = 0;
  // Units are counted as wideToUtf16 would write them: two for U+10000 to U+10FFFF. Surrogates and
  // values out of range count one, because each becomes a single U+FFFD.
  for (wchar_t c : text) n += (static_cast<char32_t>(c) >= 0x10000 && static_cast<char32_t>(c) <= 0x10FFFF) ? 2 : 1;
  return n;
}

}  // namespace platform
