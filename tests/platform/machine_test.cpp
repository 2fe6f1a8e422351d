// Machine facts and the desktop opener of the platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/machine.h"
#include "support/test_env.h"

namespace {

// a and b start out different, so a lookup that left its output untouched would fail the equality
// check. An empty hardware address is accepted, but a non-empty one made only of zero bytes fails.
TEST(Machine, HardwareAddressAndSerialAreStable) {
  uint32_t a = 1, b = 2;
  EXPECT_TRUE(platform::rootVolumeSerial(a));
  EXPECT_TRUE(platform::rootVolumeSerial(b));
  EXPECT_EQ(a, b);
  const auto mac = platform::primaryHardwareAddress();
  EXPECT_EQ(mac, platform::primaryHardwareAddress());
  if (!mac.empty()) {
    bool allZero = true;
    for (unsigned char c : mac) allZero = allZero && c == 0;
    EXPECT_FALSE(allZero);
  }
}

// The sync folder's guard compares these: the same for two folders of one
// file system, another for a file system mounted elsewhere (/proc, /dev/shm
// where there is one), none for a missing path.
TEST(Machine, FileSystemIdTellsFileSystemsApart) {
  orvatest::TempDir dir("fsid");
  // The later checks rely on writeFile also creating sub, so the folder, a subfolder and a file
  // inside can each be compared with one id.
  orvatest::writeFile(dir / "sub/file", "x");
  const std::string id = platform::fileSystemId(dir.path());
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(platform::fileSystemId(dir / "sub"), id);
  EXPECT_EQ(platform::fileSystemId(dir / "sub/file"), id);
  EXPECT_FALSE(platform::fileSystemId("/proc").empty());
  EXPECT_NE(platform::fileSystemId("/proc"), id);
  // Unlike diskSpace below, a path that does not exist is not answered for its parent: it gives an
  // empty id.
  EXPECT_EQ(platform::fileSystemId(dir / "missing"), "");
  EXPECT_EQ(platform::fileSystemId(""), "");
}

TEST(Machine, DiskSpaceAndDriveTypeOfLocalFolders) {
  orvatest::TempDir dir("disk");
  uint64_t total = 0, free = 0;
  int error = -1;
  ASSERT_TRUE(platform::diskSpace(dir.path(), total, free, &error));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // A path that does not exist yet is answered for the folder that would hold it.
  uint64_t total2 = 0, free2 = 0;
  // Leaving out the error pointer is allowed. The total matches the first call because the nearest
  // existing folder is on the same file system.
  EXPECT_TRUE(platform::diskSpace(dir / "not/yet/there", total2, free2));
  EXPECT_EQ(total, total2);
  // total2 held a real size before this call, so the check below shows that a failure sets the
  // totals to zero rather than leaving them as they were.
  EXPECT_FALSE(platform::diskSpace("", total2, free2, &error));
  EXPECT_EQ(0u, total2);
  EXPECT_NE(0, error);

  // A temporary folder counts as a fixed drive, and an empty path gives the no-root-directory
  // kind.
  EXPECT_EQ(platform::kDriveFixed, platform::driveType(dir.path()));
  EXPECT_EQ(platform::kDriveNoRootDir, platform::driveType(""));
}

// Only http and https (in any case) with a host pass, and file URLs with no host or with
// localhost. Other schemes, bare paths, file URLs naming another host, a scheme with nothing after
// it, an embedded newline and the empty string are refused.
TEST(Machine, OnlyWebAndLocalFileUrlsAreOpened) {
  struct Case {
    const char* url;
    bool openable;
  } cases[] = {
      {"http://10.0.0.5/orvanta/index.php?r=site/register", true},
      {"HTTPS://example.test/x", true},
      {"file:///home/ann/Orvanta", true},
      {"file://localhost/home/ann", true},
      {"file://server/share/x", false},
      {"http://", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"ftp://example.test/", false},
      {"smb://server/share", false},
      {"http://a\nb", false},
      {"", false},
  };
  // Streaming the URL into the failure message names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(c.openable, platform::isOpenableUrl(c.url)) << c.url;
}

TEST(Machine, OpenerGetsTheUrlAsOneArgument) {
  orvatest::TempDir dir("open");
  const std::string script = dir / "opener.sh";
  const std::string record = dir / "record.txt";
  // The script writes its argument count and first argument to record.txt, so the test sees
  // exactly what the opener received.
  orvatest::writeFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" + record + "'\n");
  ::chmod(script.c_str(), 0755);
  orvatest::ScopedEnv env("ORVA_OPEN_COMMAND", script);

  // If this URL passed through a shell, the space would split it and $(...) would run touch. The
  // record must hold "1|" followed by the whole URL, and pwned must not appear.
  const std::string url = "http://example.test/a b;$(touch " + dir.path() + "/pwned)";
  EXPECT_EQ(0, platform::openUrl(url));
  EXPECT_EQ("1|" + url + "\n", orvatest::readFile(record));
  EXPECT_FALSE(orvatest::exists(dir / "pwned"));

  // A bare path is refused before any opener runs, which gives -1.
  EXPECT_EQ(-1, platform::openUrl("/bin/sh"));

  orvatest::writeFile(script, "#!/bin/sh\nexit 3\n");
  // openUrl returns the opener's exit status, here 3 from the rewritten script. A missing opener
  // gives 127, the conventional status for a command that cannot be found.
  EXPECT_EQ(3, platform::openUrl("https://example.test/"));
  orvatest::ScopedEnv missing("ORVA_OPEN_COMMAND", dir / "no-such-opener");
  EXPECT_EQ(127, platform::openUrl("https://example.test/"));
}

// Each case clears all three variables first. The cases show that https_proxy wins over
// http_proxy, that all_proxy is used when the others are absent, and that an empty https_proxy is
// passed over. The answer keeps only host and port, dropping scheme, credentials and trailing
// slash.
TEST(Machine, SystemProxyFromTheEnvironment) {
  struct Case {
    const char* https;
    const char* http;
    const char* all;
    bool found;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, false, ""},
      {nullptr, "proxy.test:8080", nullptr, true, "proxy.test:8080"},
      {"http://user:pw@secure.test:3128/", "plain.test:80", nullptr, true, "secure.test:3128"},
      {nullptr, nullptr, "socks5://gate.test:1080", true, "gate.test:1080"},
      {"", "http://proxy.test", nullptr, true, "proxy.test"},
  };
  for (const Case& c : cases) {
    ::unsetenv("https_proxy");
    ::unsetenv("http_proxy");
    ::unsetenv("all_proxy");
    if (c.https) ::setenv("https_proxy", c.https, 1);
    if (c.http) ::setenv("http_proxy", c.http, 1);
    if (c.all) ::setenv("all_proxy", c.all, 1);
    // out starts as "junk", so the first case shows that a miss clears it to an empty string.
    std::string out = "junk";
    EXPECT_EQ(c.found, platform::systemProxy(out)) << c.expected;
    EXPECT_EQ(c.expected, out);
  }
  ::unsetenv("https_proxy");
  ::unsetenv("http_proxy");
  ::unsetenv("all_proxy");
}

}  // namespace
