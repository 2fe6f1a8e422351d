/*
 * Checks conversion between wide strings, UTF-8 and UTF-16, including characters beyond the basic
 * plane and malformed input. It also checks how DynamicLibrary maps library names to .so file
 * names.
 */
#include <gtest/gtest.h>

#include "platform/dynamic_library.h"
#include "platform/text.h"

TEST(PlatformText, RoundTripsAndInvalidInput) {
  const std::wstring all = L"a\u00e9\u4e2d\U0001F600\U0010FFFF";
  EXPECT_EQ(platform::utf8ToWide(platform::wideToUtf8(all)), all);
  EXPECT_EQ(platform::utf16ToWide(platform::wideToUtf16(all)), all);
  // Of the five characters, the last two each need a surrogate pair, which gives 3 + 2 + 2 = 7
  // UTF-16 units.
  EXPECT_EQ(platform::utf16Length(all), 7u);
  EXPECT_TRUE(platform::isValidUtf8(platform::wideToUtf8(all)));
  EXPECT_FALSE(platform::isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // The invalid byte becomes one U+FFFD, and the characters around it are kept.
  EXPECT_EQ(platform::utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
  // A lone surrogate in UTF-16 becomes a replacement character, not garbage.
  EXPECT_EQ(platform::utf16ToWide(std::u16string{0xD800, u'x'}), L"\uFFFDx");
}

TEST(PlatformDynamicLibrary, FileNameMapping) {
  // A .dll suffix in any case is replaced by .so with lib put in front. A name without a suffix
  // gets both added, and a name already in lib….so form is kept as it is.
  EXPECT_EQ(platform::DynamicLibrary::fileNameFor("OV_Transfer.dll"), "libOV_Transfer.so");
  EXPECT_EQ(platform::DynamicLibrary::fileNameFor("OV_SysConfig.DLL"), "libOV_SysConfig.so");
  EXPECT_EQ(platform::DynamicLibrary::fileNameFor("OV_Watch"), "libOV_Watch.so");
  EXPECT_EQ(platform::DynamicLibrary::fileNameFor("libOV_Watch.so"), "libOV_Watch.so");
}
