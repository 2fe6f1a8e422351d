/*
 * Table tests for EncodeUtil's UTF-8 check, its conversions, URL encoding, hex helpers and
 * trimming, and for the shared constants. The conversions are expected to carry a character beyond
 * the BMP as one wide unit and as a UTF-16 surrogate pair, and to stop at the first zero. The ANSI
 * side is treated as UTF-8 that must validate, with empty text returned when it does not.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"

namespace {
// Builds a string from byte values, so that non-ASCII and invalid sequences are written out
// exactly.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}
}  // namespace

TEST(EncodeUtil, IsUtf8AcceptsValidTextOnly) {
  struct Case { std::string text; bool utf8; };
  const Case cases[] = {
      {"", false},
      {"abc", true},                              // plain ASCII is valid UTF-8
      {bytes({0xE4, 0xB8, 0xAD}), true},          // U+4E2D
      {bytes({0xC3, 0xA9}), true},                // U+00E9, two bytes
      {bytes({0xE4, 0xB8}), false},               // cut off
      {bytes({0x80}), false},                     // continuation in lead position
      {bytes({0xF0, 0x9F, 0x98, 0x80}), true},    // U+1F600
      {bytes({0xC0, 0xAF}), false},               // overlong
      {bytes({0xED, 0xA0, 0x80}), false},         // a surrogate
      {bytes({0xD6, 0xD0, 0xCE, 0xC4}), false},   // GBK bytes
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUtil::isUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
}

TEST(EncodeUtil, CharactersAboveBmpSurviveEveryConversion) {
  const std::string utf8 = bytes({0xF0, 0x9F, 0x98, 0x80}) + "a" + bytes({0xE4, 0xB8, 0xAD});
  const std::wstring wide = EncodeUtil::utf8ToWide(utf8);
  // wchar_t holds 32 bits here, so the four-byte sequence is a single unit and the string has
  // three units.
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(static_cast<uint32_t>(wide[0]), 0x1F600u);
  EXPECT_EQ(EncodeUtil::wideToUtf8(wide), utf8);
  const std::u16string u16 = platform::utf8ToUtf16(utf8);
  // In UTF-16 U+1F600 needs a surrogate pair, which makes four units in all.
  ASSERT_EQ(u16.size(), 4u);
  EXPECT_EQ(u16[0], 0xD83D);
  EXPECT_EQ(u16[1], 0xDE00);
  EXPECT_EQ(platform::utf16ToUtf8(u16), utf8);
  // The bytes are the pair D83D DE00, then 0061 and 4E2D, each unit written low byte first.
  EXPECT_EQ(platform::utf16leBytes(wide), bytes({0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00, 0x2D, 0x4E}));
  EXPECT_EQ(EncodeUtil::utf8ToWide(bytes({0xC3, 0xA9})), std::wstring(1, 0xE9));
}

TEST(EncodeUtil, ConversionsStopAtZeroAndAnsiIsValidatedUtf8) {
  EXPECT_EQ(EncodeUtil::utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(EncodeUtil::wideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  const std::string zh = "路径";
  EXPECT_EQ(EncodeUtil::utf8ToAnsi(zh), zh);
  EXPECT_EQ(EncodeUtil::ansiToUtf8(zh), zh);
  EXPECT_EQ(EncodeUtil::ansiToWide(zh), L"路径");
  EXPECT_EQ(EncodeUtil::wideToAnsi(L"路径"), zh);
  // Bytes that are not valid UTF-8 convert to empty text, in both directions.
  EXPECT_EQ(EncodeUtil::ansiToUtf8(bytes({0xD6, 0xD0})), "");  // not UTF-8: a failure
  EXPECT_EQ(EncodeUtil::utf8ToAnsi(bytes({0xFF})), "");
  EXPECT_EQ(EncodeUtil::ansiToUtf8(""), "");
}

TEST(EncodeUtil, UrlEncodingTables) {
  struct Case { std::string in, encoded, escaped; };
  // urlEncode keeps - _ . ' ( ) * ~ and writes its escapes in lower case. escapeUrl uses upper
  // case, escapes most of those, keeps the dot and @, and both turn a blank into +.
  const Case cases[] = {
      {"a b!~", "a+b%21~", "a+b%21%7E"},
      {bytes({0xE4, 0xB8, 0xAD}), "%e4%b8%ad", "%E4%B8%AD"},
      {"-_.'()*", "-_.'()*", "%2D%5F.%27%28%29%2A"},
      {"a@b&c=d+e", "a%40b%26c%3dd%2be", "a@b%26c%3Dd%2Be"},
      {"/x/y", "%2fx%2fy", "%2Fx%2Fy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeUtil::urlEncode(c.in), c.encoded) << c.in;
    EXPECT_EQ(EncodeUtil::escapeUrl(c.in), c.escaped) << c.in;
  }
  // Encoding stops at the first zero byte.
  EXPECT_EQ(EncodeUtil::urlEncode(std::string("a\0b", 3)), "a");
  // A leading blank is kept and encoded as +.
  EXPECT_EQ(EncodeUtil::urlEncode(" lead"), "+lead");  // not trimmed
  // escapeUrl drops leading blanks and trailing line ends before encoding.
  EXPECT_EQ(EncodeUtil::escapeUrl(" a b.c\r\n"), "a+b.c");
  EXPECT_EQ(EncodeUtil::urlDecode("a+b%41"), "a bA");
  EXPECT_EQ(EncodeUtil::urlDecode(EncodeUtil::urlEncode("路 径&=+")), "路 径&=+");
  // A percent sign without two digits after it is kept as it is.
  EXPECT_EQ(EncodeUtil::urlDecode("100%"), "100%");
}

TEST(EncodeUtil, HexHelpers) {
  const unsigned char le[4] = {0x78, 0x56, 0x34, 0x12};
  // The bytes are printed in memory order, not read as a little-endian number.
  EXPECT_EQ(EncodeUtil::dwordToHex(le), "78563412");
  EXPECT_EQ(EncodeUtil::hexToBytes("0A1B"), (std::vector<unsigned char>{0x0A, 0x1B}));
  // Odd length or a non-hex digit yields an empty vector.
  EXPECT_TRUE(EncodeUtil::hexToBytes("ABC").empty());
  EXPECT_TRUE(EncodeUtil::hexToBytes("zz").empty());
  for (unsigned char v = 0; v < 16; ++v) {
    const char d = EncodeUtil::hexDigit(v);
    EXPECT_EQ(EncodeUtil::hexDigitValue(d), v);
  }
  EXPECT_EQ(EncodeUtil::hexDigit(static_cast<unsigned char>(11)), 'B');
  // Blanks and line ends are trimmed. When nothing remains, the default is returned exactly as
  // given, blanks included; when something remains, the default is ignored.
  EXPECT_EQ(EncodeUtil::trimOrDefault(std::string(" \r\n"), "x"), "x");
  EXPECT_EQ(EncodeUtil::trimOrDefault(std::string(" y "), " x "), "y");
  EXPECT_EQ(EncodeUtil::trimOrDefault(std::wstring(L"\r\n"), std::wstring(L" d ")), L" d ");
}

TEST(SharedConstants, ValuesAndCopies) {
  EXPECT_EQ(MD5_EMPTY, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(EncodeUtil::wideToUtf8(DL_TMP_SUFFIX_W), DL_TMP_SUFFIX);
  EXPECT_EQ(PRIV_CREATE, ACTION_CREATE);
  // Equal values, but held in distinct objects.
  EXPECT_NE(&PRIV_CREATE, &ACTION_CREATE);
  EXPECT_EQ(PRIV_DELETE, ACTION_DELETE);
  EXPECT_EQ(PRIV_RENAME, ACTION_RENAME);
  EXPECT_EQ(EMPTY_POST_DATA, "empty_data = 1");
  EXPECT_EQ(FOLDER_MY_FILES, L"我的文件");
}
