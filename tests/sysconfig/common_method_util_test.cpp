// The machine helpers and LockedFile that the settings library and the
// transfer code share.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include "shared/common_method_util.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace {

// The id must be exactly the volume serial followed by the MAC address text, with 20 upper-case
// hex digits in all, so the 8-character serial leaves 12 for the MAC part; a second call must
// return the same value.
TEST(CommonMethodUtil, DeviceIdIsTwentyHexDigitsAndStable) {
  const std::string id = CommonMethodUtil::getDeviceId();
  EXPECT_EQ(20u, id.size()) << id;
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]+"))) << id;
  EXPECT_EQ(id, CommonMethodUtil::getDeviceId());
  EXPECT_EQ(id, CommonMethodUtil::getVolumeSerial() + CommonMethodUtil::getMacAddress());
  EXPECT_EQ(8u, CommonMethodUtil::getVolumeSerial().size());
}

TEST(CommonMethodUtil, TimeTextPadsTheDayOnTheRight) {
  std::tm t;
  std::memset(&t, 0, sizeof(t));
  t.tm_year = 2013 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 3;
  t.tm_sec = 7;
  // The day has no leading zero and is padded with a space after it, so 5 March reads "2013-03-5
  // 09:03:07" with two spaces before the hour, while day 15 keeps one; the year is tm_year + 1900
  // and the month tm_mon + 1.
  EXPECT_EQ("2013-03-5  09:03:07", CommonMethodUtil::formatTimeString(t));
  t.tm_mday = 15;
  EXPECT_EQ("2013-03-15 09:03:07", CommonMethodUtil::formatTimeString(t));
  // The day's pattern allows a non-zero first digit followed by a digit or the padding space,
  // which covers both shapes traced above.
  EXPECT_TRUE(std::regex_match(CommonMethodUtil::getCurrentTimeString(),
                               std::regex("\\d{4}-\\d{2}-[1-9][0-9 ] \\d{2}:\\d{2}:\\d{2}")))
      << CommonMethodUtil::getCurrentTimeString();
}

TEST(CommonMethodUtil, DiskSpaceAndDriveType) {
  orvatest::TempDir dir("disk");
  int64_t freeBytes = -1, used = -1, total = -1;
  // The path arrives with a leading space and a trailing CR LF, so the helper must trim whitespace
  // before it asks for the disk's figures.
  ASSERT_TRUE(CommonMethodUtil::getDiskFreeSpace(" " + dir.path() + "\r\n", freeBytes, used, total));
  EXPECT_GT(total, 0);
  EXPECT_EQ(total, freeBytes + used);
  // A failing call also zeroes all three outputs and does not leave the figures of the previous
  // call in place.
  EXPECT_FALSE(CommonMethodUtil::getDiskFreeSpace("", freeBytes, used, total));
  EXPECT_EQ(0, freeBytes);
  EXPECT_EQ(0, used);
  EXPECT_EQ(0, total);

  // The same trimming applies here: an existing local folder gives 3, and input that is only
  // whitespace gives 0.
  EXPECT_EQ(3, CommonMethodUtil::getDriveType("  " + dir.path()));
  EXPECT_EQ(0, CommonMethodUtil::getDriveType(" \r\n"));
}

TEST(CommonMethodUtil, OpenWithShellPassesOnlyWebAndFileUrls) {
  orvatest::TempDir dir("open");
  // The script appends its first argument to "opened", so that file ends up listing exactly the
  // calls that reached the opener.
  const std::string script = dir / "opener.sh";
  orvatest::writeFile(script, "#!/bin/sh\necho \"$1\" >> '" + dir.path() + "/opened'\n");
  ::chmod(script.c_str(), 0755);
  orvatest::ScopedEnv env("ORVA_OPEN_COMMAND", script);
  EXPECT_TRUE(CommonMethodUtil::openWithShell("http://10.0.0.5/orvanta/index.php?r=site/helpWindows"));
  // A plain program path and a file URL with a host are both refused before the opener runs, so
  // only the http URL appears in the file.
  EXPECT_FALSE(CommonMethodUtil::openWithShell("/usr/bin/xterm"));
  EXPECT_FALSE(CommonMethodUtil::openWithShell("file://evil.test/share/x.desktop"));
  EXPECT_EQ("http://10.0.0.5/orvanta/index.php?r=site/helpWindows\n", orvatest::readFile(dir / "opened"));
}

TEST(CommonMethodUtil, SystemProxy) {
  std::string out = "x";
  // With no proxy in the environment the call fails and clears the output, which started as "x".
  EXPECT_FALSE(CommonMethodUtil::getSystemProxy(out));
  EXPECT_EQ("", out);
  orvatest::ScopedEnv proxy("all_proxy", "proxy.test:8080");
  EXPECT_TRUE(CommonMethodUtil::getSystemProxy(out));
  EXPECT_EQ("proxy.test:8080", out);
}

TEST(LockedFile, OpenReadAndWriteAtOffsets) {
  orvatest::TempDir dir("lf");
  LockedFile f;
  char buf[16] = {0};
  // Before any open, both reads and writes return -1.
  EXPECT_EQ(-1, f.readAt(buf, 0, 4));
  EXPECT_EQ(-1, f.writeAt("x", 0, 1));
  // A failed open returns 1 but still records the path it was given.
  EXPECT_EQ(1, f.open(L"/no/such/folder/x", L"rb"));
  EXPECT_EQ(L"/no/such/folder/x", f.getPath());

  const std::wstring path = platform::utf8ToWide(dir / "data.bin");
  ASSERT_EQ(0, f.open(path, L"w+b"));
  EXPECT_TRUE(f.isOpen());
  EXPECT_TRUE(f.isOpenUnlocked());
  // A second open keeps the first stream and path.
  EXPECT_EQ(0, f.open(L"/elsewhere", L"rb"));
  EXPECT_EQ(path, f.getPath());

  // writeAt returns -2 for a null buffer, 0 for a zero length and otherwise the number of bytes
  // written; offset -1 means the current position, and any other negative offset writes nothing.
  EXPECT_EQ(-2, f.writeAt(nullptr, 0, 4));
  EXPECT_EQ(0, f.writeAt("abcd", 0, 0));
  EXPECT_EQ(6, f.writeAt("abcdef", 0, 6));
  EXPECT_EQ(2, f.writeAt("XY", 2, 2));
  EXPECT_EQ(1, f.writeAt("Z", -1, 1));  // continues after "XY"
  EXPECT_EQ(0, f.writeAt("Q", -2, 1));
  EXPECT_EQ(4, f.readAt(buf, 0, 4));
  EXPECT_EQ("abXY", std::string(buf, 4));
  EXPECT_EQ(2, f.readAt(buf, -1, 8));  // from the current position to the end
  EXPECT_EQ("Zf", std::string(buf, 2));
  EXPECT_EQ(0, f.readAt(buf, -2, 4));
  // A read starting past the end of the six bytes returns 0.
  EXPECT_EQ(0, f.readAt(buf, 100, 4));
  f.close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ("abXYZf", orvatest::readFile(dir / "data.bin"));
}

TEST(LockedFile, ThreadsWritingAtTheirOwnOffsetsNeverMix) {
  orvatest::TempDir dir("lf");
  LockedFile f;
  ASSERT_EQ(0, f.open(platform::utf8ToWide(dir / "blocks.bin"), L"w+b"));
  // Four threads each handle every fourth block of 512 bytes, 32 blocks in all, giving a
  // 16384-byte file; each block is filled with a letter chosen by its index.
  const int kBlock = 512, kBlocks = 32;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int b = t; b < kBlocks; b += 4) {
        std::vector<char> data(kBlock, static_cast<char>('A' + b % 26));
        // Each write and the read back at its own offset must seek and transfer as one step, or
        // another thread's seek would move the bytes; the check at the end proves every block
        // landed whole at its offset.
        f.writeAt(data.data(), static_cast<int64_t>(b) * kBlock, kBlock);
        std::vector<char> back(kBlock);
        f.readAt(back.data(), static_cast<int64_t>(b) * kBlock, kBlock);
      }
    });
  }
  for (auto& th : threads) th.join();
  f.close();
  const std::string all = orvatest::readFile(dir / "blocks.bin");
  ASSERT_EQ(static_cast<size_t>(kBlock * kBlocks), all.size());
  for (int b = 0; b < kBlocks; ++b) {
    EXPECT_EQ(std::string(kBlock, static_cast<char>('A' + b % 26)), all.substr(b * kBlock, kBlock)) << b;
  }
}

}  // namespace
