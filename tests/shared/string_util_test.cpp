/*
 * Checks the string helpers through expected outputs for narrow and wide strings: trimming by side
 * and character set, replacement, splitting, ASCII-only case mapping, path comparison, and 64-bit
 * integer parsing, printing and id validation.
 */
#include <gtest/gtest.h>

#include <climits>

#include "shared/string_util.h"

using namespace StringUtil;

TEST(StringUtil, TrimSidesAndSets) {
  // The two flags select the left and right sides, and the second argument is a set of characters,
  // not a sequence.
  EXPECT_EQ(trim(std::string("  a b  "), " "), "a b");
  EXPECT_EQ(trim(std::string("  a b  "), " ", true, false), "a b  ");
  EXPECT_EQ(trim(std::string("  a b  "), " ", false, true), "  a b");
  EXPECT_EQ(trim(std::string(" \r\n"), " \r\n", true, false), "");
  EXPECT_EQ(trim(std::string(" \r\n"), " \r\n", false, true), "");
  EXPECT_EQ(trim(std::string(" x "), " ", false, false), " x ");
  EXPECT_EQ(trim(std::wstring(L"[sec]\r\n"), std::wstring(L" \r\n[]")), L"sec");
}

TEST(StringUtil, ReplaceAllNeverRescansInsertedText) {
  // Replacement scans left to right without overlaps and resumes after the inserted text, so "xx"
  // becomes four x and "aaa" becomes "ba". An empty pattern leaves the text unchanged.
  EXPECT_EQ(replaceAll(std::string("a/b/c"), "/", "\\"), "a\\b\\c");
  EXPECT_EQ(replaceAll(std::string("xx"), "x", "xx"), "xxxx");
  EXPECT_EQ(replaceAll(std::string("aaa"), "aa", "b"), "ba");
  EXPECT_EQ(replaceAll(std::string("abc"), "b", "b"), "abc");
  EXPECT_EQ(replaceAll(std::string("abc"), "", "z"), "abc");
  EXPECT_EQ(replaceAll(std::wstring(L"路/径"), L"/", L"\\"), L"路\\径");
}

TEST(StringUtil, SplitGivesOneMorePieceThanDelimiters) {
  struct Case { std::string text, delim; std::vector<std::string> pieces; };
  // An empty text gives one empty piece, and a trailing delimiter gives a trailing empty piece.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {"a,b,", ",", {"a", "b", ""}},
      {"a\n", "\n", {"a", ""}},
      {"a::b::c", "::", {"a", "b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.delim), c.pieces) << c.text;
  EXPECT_EQ(split(std::wstring(L"x|y"), std::wstring(L"|")).size(), 2u);
}

TEST(StringUtil, CaseMappingIsAsciiOnly) {
  // Bytes and characters outside ASCII are left as they are, and an empty needle is found at 0.
  EXPECT_EQ(toUpper(std::string("abc\xc3\xa9")), "ABC\xc3\xa9");
  EXPECT_EQ(toLower(std::wstring(L"ÄBC")), L"Äbc");
  EXPECT_EQ(findNoCase(std::string("Hello World"), "WORLD"), 6u);
  EXPECT_EQ(findNoCase(std::string("abc"), ""), 0u);
  EXPECT_EQ(findNoCase(std::string("abc"), "x"), std::string::npos);
}

TEST(StringUtil, ComparePathUnifiesSeparatorsAndCase) {
  // Slashes and backslashes compare equal, a trailing separator is ignored, and case is folded.
  EXPECT_EQ(comparePath(L"\\\\server\\share\\", L"SERVER/share"), 0);
  EXPECT_EQ(comparePath(L"C:/Data/", L"c:\\data"), 0);
  EXPECT_LT(comparePath(L"a", L"b"), 0);
  EXPECT_GT(comparePath(L"b", L"A"), 0);
}

TEST(StringUtil, Int64Conversions) {
  // Parsing skips leading spaces, takes an optional sign and stops at the first non-digit. It
  // gives 0 when there are no digits and saturates at the int64 limits.
  EXPECT_EQ(toInt64("  -42abc"), -42);
  EXPECT_EQ(toInt64("abc"), 0);
  EXPECT_EQ(toInt64("+17"), 17);
  EXPECT_EQ(toInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(toInt64("99999999999999999999"), INT64_MAX);
  EXPECT_EQ(int64ToString(static_cast<int64_t>(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(int64ToString(static_cast<uint64_t>(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(int64ToString(7), "7");
  // An id is plain digits only, with no sign, separator or space; the table accepts 18 digits and
  // rejects 19.
  for (const char* ok : {"7", "42", "123456789012345678"}) EXPECT_TRUE(isDecimalId(ok)) << ok;
  for (const char* bad : {"", "-1", "../7", "7 ", "1234567890123456789"}) EXPECT_FALSE(isDecimalId(bad)) << bad;
}
