// The three areas below the sync root and the depth of a path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace {

// The table expects 0 below 我的文件, 1 below 我接收的共享 and 2 below 组文件. It expects -1 for an area folder
// itself (with or without a trailing slash), for a name that only begins like an area (我的文件夹), for
// paths outside the root, and for empty or line-end-only text. "/S/组文件/g" giving 2 shows the root
// is matched without regard to ASCII case. "/s/我的文件/ a b " giving 0 shows blanks stay part of
// names.
TEST(SyncAreasTest, SharedTypeNeedsAPathInsideAnAreaRoot) {
  // engineSyncRoot is a process-wide global that other tests change, so each test sets it before
  // its first check.
  engineSyncRoot = L"/s";
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"/s/我的文件", -1},        {"/s/我的文件/", -1},          {"/s/我的文件/a", 0},
      {"/S/组文件/g", 2},         {"/s/组文件/g/x", 2},           {"/s/我接收的共享", -1},
      {"/s/我接收的共享/bob", 1}, {"/s/我的文件夹/a", -1},        {"/other/x", -1},
      {"", -1},                   {"\r\n/", -1},                  {"/s/我的文件/ a b ", 0},
  };
  for (const auto& c : cases) {
    // Each case goes through both the UTF-8 and the wide overload, and both must give the same
    // type.
    EXPECT_EQ(FileSyncUtil::getSharedType(std::string(c.path)), c.type) << c.path;
    EXPECT_EQ(FileSyncUtil::getSharedType(EncodeUtil::utf8ToWide(c.path)), c.type) << c.path;
  }
}

// Depth counts the names below the root but never less than 1. "/s" and "/s/我的文件" both give 1, and
// "/s/我的文件/a/b" gives 3. A trailing slash adds nothing. A path outside the root counts all its
// names, so "/x/y" gives 2.
TEST(SyncAreasTest, DepthCountsLevelsBelowTheSyncRoot) {
  engineSyncRoot = L"/s";
  const struct {
    const char* path;
    int depth;
  } cases[] = {
      {"/s", 1},
      {"/s/", 1},
      {"/s/我的文件", 1},
      {"/s/我的文件/a/b", 3},
      {"/s/我接收的共享/bob/x/", 3},
      {"/S/组文件/g", 2},
      {"/x/y", 2},       // outside the root: counted whole
      {"/sync/a/b", 3},  // a longer name that only begins like the root is outside it
  };
  for (const auto& c : cases) EXPECT_EQ(FileSyncUtil::getPathDepth(c.path), c.depth) << c.path;
  // Despite its name, countBackslashes counts '/' here. "/s/a/\r\n" holds three slashes but gives
  // 2, so the trailing line end and the slash before it are not counted.
  EXPECT_EQ(FileSyncUtil::countBackslashes("a/b/c"), 2);
  EXPECT_EQ(FileSyncUtil::countBackslashes("/s/a/\r\n"), 2);
}

// The level is 0 for 我的文件 itself and adds 1 per name below it. It is -1 anywhere else, including
// the look-alike 我的文件夹.
TEST(SyncAreasTest, MyFilesLevelAndTheRoots) {
  engineSyncRoot = L"/s";
  const struct {
    const char* path;
    int level;
  } cases[] = {
      {"/s/我的文件", 0}, {"/s/我的文件/", 0},  {"/s/我的文件/a", 1},  {"/s/我的文件/a/b", 2},
      {"/s/组文件/g", -1}, {"/s/我的文件夹", -1}, {"/s/我的文件夹/a", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSyncUtil::getMyFilesLevel(c.path), c.level) << c.path;

  EXPECT_EQ(FileSyncUtil::getGroupFilesRoot(), L"/s/组文件");
  engineSyncRoot = L"";
  // With an empty root, the area roots are the bare folder name after one slash.
  EXPECT_EQ(FileSyncUtil::getMyFilesRoot(), L"/我的文件");
  engineSyncRoot = L"/";
  // A root of "/" does not double the slash, and area detection still works below it (next line).
  EXPECT_EQ(FileSyncUtil::getReceivedSharesRoot(), L"/我接收的共享");
  EXPECT_EQ(FileSyncUtil::getSharedType(std::string("/我接收的共享/bob")), 1);
}

// The third argument, trimmed of blanks and line ends, wins when it is non-empty; otherwise the
// trimmed first argument is used. " \r\n" trims to nothing, so " abc " gives "abc". " new\n" trims
// to "new", which beats "old".
TEST(SyncAreasTest, PickNonEmptyTrimmed) {
  std::string out = "x";
  FileSyncUtil::pickNonEmptyTrimmed(" abc ", out, " \r\n");
  EXPECT_EQ(out, "abc");
  FileSyncUtil::pickNonEmptyTrimmed("old", out, " new\n");
  EXPECT_EQ(out, "new");
}

}  // namespace

namespace {

// The area and depth of a UTF-8 path are reckoned on its bytes; they agree
// with the same rules on wide characters for every root and path, also where
// ASCII case, line ends, separators and non-ASCII names meet at the edges.
TEST(SyncAreasTest, ByteWiseAreaAndDepthAgreeWithTheWideForms) {
  // The roots cover a short one, a deep one, non-ASCII names with a blank, "/", empty, and one
  // with a trailing slash.
  const std::wstring roots[] = {L"/s", L"/Home/Ann/Orvanta", L"/home/安/同步 盘", L"/", L"", L"/s/"};
  const std::string tails[] = {"",          "/",           "/我的文件",        "/我的文件/",     "/我的文件/a",
                               "/我的文件//", "/我的文件/\r\n", "/我的文件/a/b/",  "/组文件/g",      "/组文件/g/x",
                               "/我接收的共享", "/我接收的共享/bob/f", "/我的文件夹/a", "/\r\n我的文件/a",
                               "/我的文件/Ä/ä", "/我的文件/\xff"};
  for (const std::wstring& root : roots) {
    engineSyncRoot = root;
    const std::string r = EncodeUtil::wideToUtf8(root);
    // These paths lie outside or only partly inside each root, so disagreement on non-matches is
    // caught too.
    std::vector<std::string> paths = {"", "\r\n", "/", "//", "/x/y", "a", r, r + "/", "\n" + r + "/我的文件/a"};
    for (const std::string& t : tails) {
      paths.push_back(r + t);
      std::string upper = r + t;
      // Only ASCII letters are raised, so multibyte UTF-8 sequences stay byte-identical while the
      // case-insensitive root match is exercised.
      for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
      paths.push_back(upper);
    }
    for (const std::string& p : paths) {
      EXPECT_EQ(FileSyncUtil::getSharedType(p), FileSyncUtil::getSharedType(EncodeUtil::utf8ToWide(p)))
          << EncodeUtil::wideToUtf8(root) << " | " << p;
      // getPathDepth works on the bytes and getPathDepthWide on the wide form; every path must
      // give the same depth from both.
      EXPECT_EQ(FileSyncUtil::getPathDepth(p), FileSyncUtil::getPathDepthWide(p))
          << EncodeUtil::wideToUtf8(root) << " | " << p;
    }
  }
  // The global root is put back to "/s", the value the other tests in this process assume.
  engineSyncRoot = L"/s";
}

}  // namespace
