// FileFolderUtil on real files in a temporary tree: notifying operations and
// their texts, tree deletion, the trash, the in-use test, digests, moves, and
// tables for the path helpers, ignore names and the server file list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <json/json.h>

#include "platform/files.h"
#include "platform/text.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"
#include "tests/platform/lock_holder.h"

using orvatest::readFile;
using orvatest::LockHolder;
using orvatest::writeFile;

namespace {

// Converts a UTF-8 test path to the wide form that the FileFolderUtil calls take.
std::wstring W(const std::string& s) { return platform::utf8ToWide(s); }

// Collects the callback texts in call order. It is passed as an intptr_t context and cast back
// inside the callbacks.
struct Recorder {
  std::vector<std::string> texts;
};
// The B and A prefixes let a test check that each before-text is followed by its after-text.
void recordBefore(const std::string& text, intptr_t context) {
  reinterpret_cast<Recorder*>(context)->texts.push_back("B" + text);
}
void recordAfter(const std::string& text, intptr_t context) {
  reinterpret_cast<Recorder*>(context)->texts.push_back("A" + text);
}

// Counts the cancel-callback calls during one digest; tests reset it before each run.
int g_cancelCalls = 0;
bool countChunks(void* stopAfter) {
  ++g_cancelCalls;
  // With a null argument it only counts. Otherwise it cancels on the call where the count reaches
  // *stopAfter.
  return stopAfter != nullptr && g_cancelCalls >= *static_cast<int*>(stopAfter);
}

// Reads the util's whole log, which the tests search for the expected messages.
std::string utilLogText() { return readFile(orvatest::logFile("utilmethod")); }

}  // namespace

TEST(FileFolderUtil, CreateDirectoriesReportsEachLevelItMakes) {
  orvatest::TempDir dir;
  ASSERT_EQ(0, mkdir((dir / "a").c_str(), 0755));
  Recorder rec;
  // The trailing slash and line end are stripped, and "a" already exists. So only b and then c are
  // made, each with one before/after pair, from parent to child.
  ASSERT_TRUE(FileFolderUtil::createDirectories(W(dir / "a/b/c/\r\n"), reinterpret_cast<intptr_t>(&rec),
                                                recordBefore, recordAfter));
  const std::string b = dir / "a/b", c = dir / "a/b/c";
  EXPECT_EQ((std::vector<std::string>{
                "B{\"file_path\":\"" + b + "\"}\n",
                "A{\"file_path\":\"" + b + "\",\"result\":\"success\"}\n",
                "B{\"file_path\":\"" + c + "\"}\n",
                "A{\"file_path\":\"" + c + "\",\"result\":\"success\"}\n",
            }),
            rec.texts);
  rec.texts.clear();
  // A path that already exists makes no level and fires no callback, yet the call succeeds.
  EXPECT_TRUE(FileFolderUtil::createDirectories(W(c), reinterpret_cast<intptr_t>(&rec), recordBefore, recordAfter));
  EXPECT_TRUE(rec.texts.empty());
  // Doubled and trailing separators are tolerated.
  EXPECT_TRUE(FileFolderUtil::createDirectories(W(dir / "x//y/")));
  EXPECT_TRUE(FileFolderUtil::isDirectory(W(dir / "x/y")));
  EXPECT_TRUE(FileFolderUtil::createDirectories(L"/"));

  // A path of blanks and line ends fails.
  EXPECT_FALSE(FileFolderUtil::createDirectories(L" \r\n"));
  writeFile(dir / "file", "");
  EXPECT_FALSE(FileFolderUtil::createDirectories(W(dir / "file/sub"), reinterpret_cast<intptr_t>(&rec),
                                                 recordBefore, recordAfter));
  // The file level itself is tried (and fails), then the level below it.
  ASSERT_EQ(4u, rec.texts.size());
  EXPECT_NE(std::string::npos, rec.texts[1].find("\"result\":\"failure\""));
  EXPECT_NE(std::string::npos, rec.texts[3].find("\"result\":\"failure\""));
  const std::string log = utilLogText();
  EXPECT_NE(std::string::npos, log.find("创建目录出错，目录名不能为空"));
  // The numbers after -1 are errno values: 17, EEXIST, for the file level and 20, ENOTDIR, for the
  // level beneath it.
  EXPECT_NE(std::string::npos, log.find("创建目录出错:" + dir / "file" + ",error code:-1,17"));
  EXPECT_NE(std::string::npos, log.find("创建目录出错:" + dir / "file/sub" + ",error code:-1,20"));
  EXPECT_NE(std::string::npos, log.find("创建目录出错，目录没有创建成功，目录名:" + dir / "file/sub/"));
}

TEST(FileFolderUtil, CreateEmptyFileWithAndWithoutForce) {
  orvatest::TempDir dir;
  const std::string f = dir / "e.txt";
  Recorder rec;
  const intptr_t ctx = reinterpret_cast<intptr_t>(&rec);
  // The before-text gives the path and isdir 0; the after-text adds the result and the new size.
  ASSERT_TRUE(FileFolderUtil::createEmptyFile(W(f), ctx, recordBefore, recordAfter));
  EXPECT_EQ((std::vector<std::string>{"B{\"file_path\":\"" + f + "\",\"isdir\":\"0\"}\n",
                                      "A{\"file_path\":\"" + f + "\",\"isdir\":\"0\",\"result\":\"success\",\"size\":\"0\"}\n"}),
            rec.texts);
  writeFile(f, "content");
  rec.texts.clear();
  // Without force, an existing file stays untouched, no callbacks fire and the call fails.
  EXPECT_FALSE(FileFolderUtil::createEmptyFile(W(f), ctx, recordBefore, recordAfter));
  EXPECT_TRUE(rec.texts.empty());
  EXPECT_EQ("content", readFile(f));
  // Force truncates the file to zero size, with one before/after pair.
  EXPECT_TRUE(FileFolderUtil::createEmptyFile(W(f), ctx, recordBefore, recordAfter, true));
  EXPECT_EQ(2u, rec.texts.size());
  EXPECT_EQ(0, FileFolderUtil::getFileSize(W(f)));
  // A directory path fails and is logged.
  EXPECT_FALSE(FileFolderUtil::createEmptyFile(W(dir.path()), true));
  EXPECT_NE(std::string::npos, utilLogText().find("创建空文件出错，文件名:" + dir.path() + "是目录"));
}

TEST(FileFolderUtil, DeleteTreeCountsEntriesAndNeverFollowsLinks) {
  orvatest::TempDir dir;
  orvatest::TempDir outside("outside");
  orvatest::TempDir data("data");
  // XDG_DATA_HOME moves the trash into a temporary folder, so recycled items can be found under
  // data/Trash.
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  writeFile(outside / "precious.txt", "keep me");

  const std::string t = dir / "tree";
  mkdir(t.c_str(), 0755);
  writeFile(t + "/one", "1");
  writeFile(t + "/.two", "2");
  mkdir((t + "/empty").c_str(), 0755);
  // deleteTree adds to the counter instead of resetting it: 10 + 4 entries = 14.
  int counter = 10;
  FileFolderUtil::deleteTree(W(t), counter, false);
  EXPECT_EQ(14, counter);  // two files, the subfolder, the folder itself
  EXPECT_FALSE(orvatest::exists(t));

  // A link to a folder outside the tree: the link goes, the folder stays.
  mkdir(t.c_str(), 0755);
  mkdir((t + "/sub").c_str(), 0755);
  // The link sits one level down, so the walk meets it while recursing.
  ASSERT_EQ(0, symlink(outside.path().c_str(), (t + "/sub/link").c_str()));
  writeFile(t + "/sub/f", "f");
  // The link itself is removed, not followed, so the file outside survives.
  EXPECT_TRUE(FileFolderUtil::deleteDirectory(W(t), true, false));
  EXPECT_FALSE(orvatest::exists(t));
  EXPECT_EQ("keep me", readFile(outside / "precious.txt"));

  // The same with the trash, and with the tree's root itself a link.
  mkdir(t.c_str(), 0755);
  ASSERT_EQ(0, symlink(outside.path().c_str(), (t + "/link").c_str()));
  ASSERT_EQ(0, symlink(outside.path().c_str(), (dir / "rootlink").c_str()));
  counter = 0;
  EXPECT_TRUE(FileFolderUtil::deleteTree(W(t), counter, true));
  // The folder and its one link count 2, and the link lands in the trash still as a link.
  EXPECT_EQ(2, counter);
  EXPECT_TRUE(platform::isSymlink(data / "Trash/files/link"));
  counter = 0;
  // A root that is itself a link counts 1, and only the link goes.
  EXPECT_TRUE(FileFolderUtil::deleteTree(W(dir / "rootlink"), counter, false));
  EXPECT_EQ(1, counter);
  EXPECT_EQ("keep me", readFile(outside / "precious.txt"));
}

TEST(FileFolderUtil, NotifyingTreeDeletionRecyclesAndReports) {
  orvatest::TempDir dir;
  orvatest::TempDir data("data");
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  const std::string t = dir / "tree";
  mkdir(t.c_str(), 0755);
  writeFile(t + "/f.txt", "12345");
  Recorder rec;
  // The file is reported before its folder. Folders report isdir 1 and an empty size, and the
  // file's content ends up in the trash.
  EXPECT_TRUE(FileFolderUtil::deleteDirectory(W(t), true, reinterpret_cast<intptr_t>(&rec), recordBefore, recordAfter));
  EXPECT_EQ((std::vector<std::string>{
                "B{\"file_path\":\"" + t + "/f.txt\",\"isdir\":\"0\"}\n",
                "A{\"file_path\":\"" + t + "/f.txt\",\"isdir\":\"0\",\"result\":\"success\",\"size\":\"5\"}\n",
                "B{\"file_path\":\"" + t + "\",\"isdir\":\"1\"}\n",
                "A{\"file_path\":\"" + t + "\",\"isdir\":\"1\",\"result\":\"success\",\"size\":\"\"}\n",
            }),
            rec.texts);
  EXPECT_EQ("12345", readFile(data / "Trash/files/f.txt"));
}

TEST(FileFolderUtil, DeleteDirectoryWithoutForceRemovesOnlyEmptyFolders) {
  orvatest::TempDir dir;
  mkdir((dir / "e").c_str(), 0755);
  mkdir((dir / "git").c_str(), 0755);
  mkdir((dir / "git/.git").c_str(), 0755);
  mkdir((dir / "full").c_str(), 0755);
  writeFile(dir / "full/x", "");
  Recorder rec;
  const intptr_t ctx = reinterpret_cast<intptr_t>(&rec);
  // A folder holding only a dot entry counts as empty, with or without a trailing slash; a missing
  // path also counts as empty.
  EXPECT_TRUE(FileFolderUtil::isDirectoryEmpty(W(dir / "git/")));
  EXPECT_FALSE(FileFolderUtil::isDirectoryEmpty(W(dir / "full")));
  EXPECT_TRUE(FileFolderUtil::isDirectoryEmpty(W(dir / "missing")));

  // Removing a non-empty folder without force fails before any callback.
  EXPECT_FALSE(FileFolderUtil::deleteDirectory(W(dir / "full"), false, ctx, recordBefore, recordAfter));
  EXPECT_TRUE(rec.texts.empty());
  EXPECT_TRUE(orvatest::exists(dir / "full/x"));
  // Only a dot entry: counted as empty, but the removal itself fails.
  EXPECT_FALSE(FileFolderUtil::deleteDirectory(W(dir / "git"), false, ctx, recordBefore, recordAfter));
  ASSERT_EQ(2u, rec.texts.size());
  EXPECT_NE(std::string::npos, rec.texts[1].find("\"result\":\"failure\",\"size\":\"\""));
  // The first removal succeeds. The second fails, because the path is no longer a directory, and
  // that is logged.
  EXPECT_TRUE(FileFolderUtil::deleteDirectory(W(dir / "e"), false, false));
  EXPECT_FALSE(FileFolderUtil::deleteDirectory(W(dir / "e"), false, false));
  const std::string log = utilLogText();
  EXPECT_NE(std::string::npos, log.find("删除目录出错，非强制删除目录且目录非空，不能删除，目录名:" + dir / "full"));
  // 39 is ENOTEMPTY: rmdir refuses the folder because of the .git entry the emptiness check
  // skipped.
  EXPECT_NE(std::string::npos, log.find("删除目录出错，非强制删除目录，删除操作出错，目录名:" + dir / "git" + "error code:39"));
  EXPECT_NE(std::string::npos, log.find("删除目录出错，该路径不是目录，路径名:" + dir / "e"));
}

TEST(FileFolderUtil, RecycleFileGoesToTheTrash) {
  orvatest::TempDir dir;
  orvatest::TempDir data("data");
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  writeFile(dir / "r.txt", "abc");
  Recorder rec;
  const intptr_t ctx = reinterpret_cast<intptr_t>(&rec);
  // The file moves to Trash/files, and a .trashinfo records its original path. The after-text
  // reports size 3.
  ASSERT_TRUE(FileFolderUtil::recycleFile(W(dir / "r.txt"), ctx, recordBefore, recordAfter));
  EXPECT_FALSE(orvatest::exists(dir / "r.txt"));
  EXPECT_EQ("abc", readFile(data / "Trash/files/r.txt"));
  EXPECT_NE(std::string::npos, readFile(data / "Trash/info/r.txt.trashinfo").find("Path=" + dir / "r.txt\n"));
  ASSERT_EQ(2u, rec.texts.size());
  EXPECT_NE(std::string::npos, rec.texts[1].find("\"result\":\"success\",\"size\":\"3\""));

  // Both recycleFile and deleteFile refuse a directory.
  EXPECT_FALSE(FileFolderUtil::recycleFile(W(dir.path())));
  EXPECT_FALSE(FileFolderUtil::deleteFile(W(dir.path())));
  rec.texts.clear();
  // For a missing file the callbacks still fire; the after-text reports failure with size -1, and
  // errno 2, ENOENT, is logged.
  EXPECT_FALSE(FileFolderUtil::recycleFile(W(dir / "missing"), ctx, recordBefore, recordAfter));
  ASSERT_EQ(2u, rec.texts.size());
  EXPECT_NE(std::string::npos, rec.texts[1].find("\"result\":\"failure\",\"size\":\"-1\""));

  // The file system's limits, not 260 UTF-16 units: a file 400 characters
  // deep goes to the Trash; a path of 4096 bytes or a name over 255 is refused
  // without callbacks.
  std::string deep = dir.path();
  // Each level adds 95 bytes: "/", 90 letters, a blank and a three-byte character. Five levels
  // pass 400, and each level uses a new letter.
  for (int level = 0; deep.size() < 400; ++level) deep += "/" + std::string(90, static_cast<char>('a' + level)) + " 深";
  writeFile(deep + "/f.txt", "deep");
  EXPECT_TRUE(FileFolderUtil::recycleFile(W(deep + "/f.txt")));
  EXPECT_FALSE(orvatest::exists(deep + "/f.txt"));
  std::string tooLong = dir.path();
  while (tooLong.size() < 4096) tooLong += "/" + std::string(200, 'x');
  // The name is 256 bytes, one over the 255-byte limit.
  const std::string longName = dir.path() + "/" + std::string(256, 'n');
  rec.texts.clear();
  EXPECT_FALSE(FileFolderUtil::recycleFile(W(tooLong), ctx, recordBefore, recordAfter));
  EXPECT_FALSE(FileFolderUtil::recycleFile(W(longName), ctx, recordBefore, recordAfter));
  EXPECT_TRUE(rec.texts.empty());
  EXPECT_FALSE(FileFolderUtil::deleteFile(W(tooLong)));
  const std::string log = utilLogText();
  EXPECT_NE(std::string::npos, log.find("删除文件出错，路径名超过最大长度了 " + std::to_string(tooLong.size())));
  EXPECT_NE(std::string::npos, log.find("删除文件出错，路径长度非法 " + std::to_string(tooLong.size())));
  EXPECT_NE(std::string::npos, log.find("删除文件出错，文件名:" + dir / "missing" + "错误码:2"));

  writeFile(dir / "gone", "");
  // deleteFile removes the file for good, without using the trash.
  EXPECT_TRUE(FileFolderUtil::deleteFile(W(dir / "gone")));
  EXPECT_FALSE(orvatest::exists(dir / "gone"));
  EXPECT_FALSE(orvatest::exists(data / "Trash/files/gone"));
}

TEST(FileFolderUtil, InUseFilesAreNotHashed) {
  orvatest::TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "data", "hello");
  // An unlocked file, a folder and a missing path all count as not in use.
  EXPECT_FALSE(FileFolderUtil::isFileInUse(W(dir / "data")));
  EXPECT_FALSE(FileFolderUtil::isFileInUse(W(dir.path())));
  EXPECT_FALSE(FileFolderUtil::isFileInUse(W(dir / "missing")));
  EXPECT_EQ(MD5_EMPTY, FileFolderUtil::getFileMd5(W(dir / "empty")));
  {
    // While another holder keeps an OFD write lock, the file counts as in use and its digest is
    // empty text, which is logged. After release the empty-file MD5 returns.
    LockHolder lock(dir / "empty", LockHolder::kOfdWrite);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(FileFolderUtil::isFileInUse(W(dir / "empty")));
    EXPECT_EQ("", FileFolderUtil::getFileMd5(W(dir / "empty")));
  }
  EXPECT_EQ(MD5_EMPTY, FileFolderUtil::getFileMd5(W(dir / "empty")));
  std::string out = "x";
  // This overload writes into out and replaces its previous text; both callback arguments are
  // null.
  FileFolderUtil::getFileMd5(out, nullptr, W(dir / "data"), nullptr);
  EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", out);
  EXPECT_EQ("", FileFolderUtil::getFileMd5(W(dir.path())));
  EXPECT_EQ("", FileFolderUtil::getFileMd5(W(dir / "missing")));
  const std::string log = utilLogText();
  EXPECT_NE(std::string::npos, log.find("文件正在使用，不能得到MD5码，路径名:" + dir / "empty"));
  EXPECT_NE(std::string::npos, log.find("路径名是目录，不能得到MD5码，路径名:" + dir.path()));
  EXPECT_NE(std::string::npos, log.find("路径名不存在，不能得到MD5码，路径名:" + dir / "missing"));
}

TEST(FileFolderUtil, FileDigestReadsTenMebibyteChunksAndCanBeCancelled) {
  orvatest::TempDir dir;
  // 10485760 bytes is 10 MiB. The cancel callback runs once per chunk read: one call for exactly
  // one chunk, and a second call for a single extra byte.
  const size_t chunk = 10485760;
  writeFile(dir / "exact", std::string(chunk, 'a'));
  writeFile(dir / "more", std::string(chunk + 1, 'a'));
  const std::string exact = FileFolderUtil::getDataMd5(std::string(chunk, 'a').data(), chunk);

  g_cancelCalls = 0;
  EXPECT_EQ(exact, FileFolderUtil::getFileMd5(W(dir / "exact"), countChunks, nullptr));
  EXPECT_EQ(1, g_cancelCalls);
  g_cancelCalls = 0;
  const std::string more = FileFolderUtil::getFileMd5(W(dir / "more"), countChunks, nullptr);
  EXPECT_EQ(2, g_cancelCalls);
  EXPECT_EQ(FileFolderUtil::getDataMd5(std::string(chunk + 1, 'a').data(), chunk + 1), more);

  int stopAt = 2;  // cancelled when the last chunk was read: still nothing
  g_cancelCalls = 0;
  EXPECT_EQ("", FileFolderUtil::getFileMd5(W(dir / "more"), countChunks, &stopAt));
  stopAt = 1;
  g_cancelCalls = 0;
  // Cancelling on the only chunk also gives empty text.
  EXPECT_EQ("", FileFolderUtil::getFileMd5(W(dir / "exact"), countChunks, &stopAt));
}

TEST(FileFolderUtil, DataDigestAndMd5Copy) {
  EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", FileFolderUtil::getDataMd5("hello", 5));
  // A null pointer, zero length or negative length each give the digest of empty data.
  EXPECT_EQ(MD5_EMPTY, FileFolderUtil::getDataMd5(nullptr, 5));
  EXPECT_EQ(MD5_EMPTY, FileFolderUtil::getDataMd5("hello", 0));
  EXPECT_EQ(MD5_EMPTY, FileFolderUtil::getDataMd5("hello", -1));
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", MD5_EMPTY);

  char field[33] = {0};
  EXPECT_TRUE(FileFolderUtil::copyMd5Text(MD5_EMPTY, field, 33));
  EXPECT_EQ(MD5_EMPTY, std::string(field));
  char small[40];
  memset(small, 'z', sizeof(small));
  // A 31-byte buffer is refused, and so is a text that is not 32 characters; the buffer is left
  // untouched.
  EXPECT_FALSE(FileFolderUtil::copyMd5Text(MD5_EMPTY, small, 31));
  EXPECT_FALSE(FileFolderUtil::copyMd5Text("abc", small, 40));
  EXPECT_EQ('z', small[0]);
  // 32 bytes are enough: the 32 digits are copied, but no terminator.
  EXPECT_TRUE(FileFolderUtil::copyMd5Text(MD5_EMPTY, small, 32));
  EXPECT_EQ('z', small[32]);  // no terminator written
  EXPECT_FALSE(FileFolderUtil::copyMd5Text(MD5_EMPTY, nullptr, 33));
}

TEST(FileFolderUtil, MoveFileMakesFoldersAndReplaces) {
  orvatest::TempDir dir;
  writeFile(dir / "src", "new");
  // The missing folders x/y are created. The second move replaces the existing target.
  ASSERT_TRUE(FileFolderUtil::moveFile(W(dir / "src"), W(dir / "x/y/dst")));
  EXPECT_EQ("new", readFile(dir / "x/y/dst"));
  EXPECT_FALSE(orvatest::exists(dir / "src"));
  writeFile(dir / "src2", "newer");
  ASSERT_TRUE(FileFolderUtil::moveFile(W(dir / "src2"), W(dir / "x/y/dst")));
  EXPECT_EQ("newer", readFile(dir / "x/y/dst"));
  // A failed move leaves no target behind.
  EXPECT_FALSE(FileFolderUtil::moveFile(W(dir / "missing"), W(dir / "x/z")));
  EXPECT_FALSE(orvatest::exists(dir / "x/z"));
}

TEST(FileFolderUtil, TimesAndTypes) {
  // A fixed zone makes the local-time text the same on every run; tzset applies the change.
  orvatest::ScopedEnv tz("TZ", "Asia/Shanghai");
  tzset();
  EXPECT_EQ(0, FileFolderUtil::fileTimeToTime(116444736000000000LL));
  EXPECT_EQ(116444736000000000LL, FileFolderUtil::timeToFileTime(0));
  // Adding 9999999 units still gives the same second, so the conversion truncates and 10000000
  // units make one second.
  EXPECT_EQ(1364865307, FileFolderUtil::fileTimeToTime(FileFolderUtil::timeToFileTime(1364865307) + 9999999));
  EXPECT_EQ("2013-04-02 09:15:07", FileFolderUtil::formatTime(1364865307));
  EXPECT_EQ(1364865307, FileFolderUtil::parseTime("2013-04-02 09:15:07"));
  // Unpadded fields parse as well; a date without a time, or a time without seconds, gives 0.
  EXPECT_EQ(1364865307, FileFolderUtil::parseTime("2013-4-2 9:15:7"));
  EXPECT_EQ(0, FileFolderUtil::parseTime("2013-04-02"));
  EXPECT_EQ(0, FileFolderUtil::parseTime("2013-04-02 09:15"));

  orvatest::TempDir dir;
  writeFile(dir / "f", "1234");
  EXPECT_TRUE(FileFolderUtil::isFile(W(dir / "f")));
  EXPECT_FALSE(FileFolderUtil::isDirectory(W(dir / "f")));
  EXPECT_TRUE(FileFolderUtil::isDirectory(W(dir.path())));
  EXPECT_FALSE(FileFolderUtil::pathExists(W(dir / "missing")));
  // A missing path gives all-ones attributes, size -1 and modify time 0.
  EXPECT_EQ(0xFFFFFFFFu, FileFolderUtil::getAttributes(W(dir / "missing")));
  EXPECT_EQ(4, FileFolderUtil::getFileSize(W(dir / "f")));
  EXPECT_EQ(-1, FileFolderUtil::getFileSize(W(dir / "missing")));
  EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(FileFolderUtil::getModifyTime(W(dir / "f"))), 3600);
  EXPECT_EQ(0, FileFolderUtil::getModifyTime(W(dir / "missing")));
  EXPECT_NE(std::string::npos, utilLogText().find("找路径失败，不能得到最后修改时间，路径名:" + dir / "missing"));
}

TEST(FileFolderUtil, BuiltInIgnoreNames) {
  struct Case {
    const wchar_t* path;
    bool ignored;
  };
  // The expectations below: the patterns ~$, ~mp, _mp. and $$$ are ignored. .tmp and .temp are
  // ignored in any case, but only with a stem of at least three characters. Thumbs.db and
  // desktop.ini are ignored in any case. Dot names other than .git are ignored. A trailing line
  // end and slash are dropped before matching.
  const Case cases[] = {
      {L"/d/~$report.docx", true}, {L"/d/abc~mp", true},       {L"/d/abc_mp.doc", true},
      {L"/d/x$$$.dat", true},      {L"/d/abc.TMP", true},      {L"/d/file.temp", true},
      {L"/d/Thumbs.db", true},     {L"/d/DESKTOP.INI", true},  {L"/d/.hidden.txt", true},
      {L"/d/.git", false},         {L"/d/ab.tmp", false},      {L"/d/a.tmp", false},
      {L"/d/report.docx", false},  {L"/d/thumbs.dbx", false},  {L"/d/abc.tmp", true},
      {L"d/sub/abc.tmp/\r\n", true},  {L"/d/report.docx/", false}, {L"/d/.tmp", false},
  };
  // None of these paths exists, and isIgnoredItem is expected to report every one of them as
  // ignored.
  for (const Case& c : cases) {
    EXPECT_EQ(c.ignored, FileFolderUtil::isIgnoredName(c.path)) << platform::wideToUtf8(c.path);
    EXPECT_TRUE(FileFolderUtil::isIgnoredItem(c.path)) << platform::wideToUtf8(c.path);  // none exists
  }
  orvatest::TempDir dir;
  writeFile(dir / ".git", "");
  writeFile(dir / "report.docx", "");
  // An existing dot file is ignored even though the name alone is not.
  EXPECT_TRUE(FileFolderUtil::isIgnoredName(W(dir / ".git")));  // existing and hidden
  EXPECT_FALSE(FileFolderUtil::isIgnoredName(W(dir / "report.docx")));
  EXPECT_FALSE(FileFolderUtil::isIgnoredItem(W(dir / "report.docx")));
  // The system-attribute check runs only when the attribute can be set and read back on this file
  // system.
  if (platform::setFileAttributes(dir / "report.docx", platform::kAttrSystem) &&
      (FileFolderUtil::getAttributes(W(dir / "report.docx")) & platform::kAttrSystem)) {
    EXPECT_TRUE(FileFolderUtil::isIgnoredName(W(dir / "report.docx")));
  }
}

TEST(FileFolderUtil, PathHelpers) {
  // A base that is not a prefix leaves the path unchanged. An empty base drops the leading
  // separator, and a trailing separator is dropped too.
  EXPECT_EQ(L"a/b.txt", FileFolderUtil::getRelativePath(L"/sync/a/b.txt", L"/sync"));
  EXPECT_EQ(L"/sync/a/b.txt", FileFolderUtil::getRelativePath(L"/sync/a/b.txt", L"/x"));
  EXPECT_EQ(L"sync/a", FileFolderUtil::getRelativePath(L"/sync/a/", L""));
  EXPECT_EQ("我的文件/a.txt", FileFolderUtil::getRelativePath(std::string("/s/我的文件/a.txt"), std::string("/s")));

  EXPECT_EQ(L"a/b", FileFolderUtil::getParentPath(L"a/b/c.txt"));
  EXPECT_EQ(L"", FileFolderUtil::getParentPath(L"c.txt"));
  EXPECT_EQ(L"/sync/a", FileFolderUtil::getParentPath(L"/sync/a/b.txt"));
  // The parent of a top-level file is "/", and a trailing separator is ignored when finding a
  // parent.
  EXPECT_EQ(L"/", FileFolderUtil::getParentPath(L"/b.txt"));
  EXPECT_EQ(L"/sync/a", FileFolderUtil::getParentPath(L"/sync/a/"));
  EXPECT_EQ("/s/我的文件", FileFolderUtil::getParentPath(std::string("/s/我的文件/a")));
  EXPECT_EQ("/s/我的文件", FileFolderUtil::getParentDir(std::string("/s/我的文件/a")));

  // A path ending in a separator has an empty name. Line ends are stripped, but blanks are kept.
  EXPECT_EQ(L"", FileFolderUtil::getFileName(L"/sync/a/"));
  EXPECT_EQ(L"c.txt", FileFolderUtil::getFileName(L"c.txt"));
  EXPECT_EQ(L"b.txt ", FileFolderUtil::getFileName(L"/sync/a/b.txt \r\n"));
  EXPECT_EQ("报告.doc", FileFolderUtil::getFileName(std::string("/s/报告.doc")));

  orvatest::TempDir dir;
  const std::wstring d = W(dir.path());
  // A path ending in "/" gives the folder itself, and a file that does not exist yet gives its
  // folder.
  EXPECT_EQ(d, FileFolderUtil::getParentDir(d + L"/"));
  EXPECT_EQ(d, FileFolderUtil::getParentDir(d + L"/nofile.txt"));
  EXPECT_EQ(L"", FileFolderUtil::getFileNameIfFile(d));
  EXPECT_EQ(L"nofile.txt", FileFolderUtil::getFileNameIfFile(d + L"/nofile.txt"));

  struct Split {
    const wchar_t* path;
    const wchar_t* dir;
    const wchar_t* name;
    const wchar_t* ext;
  };
  for (const Split& s : {Split{L"/d/report.final.doc", L"/d/", L"report.final", L".doc"},
                         Split{L"/d/.git", L"/d/", L"", L".git"}, Split{L"name", L"", L"name", L""},
                         Split{L"/d.x/file", L"/d.x/", L"file", L""}}) {
    // drive starts as "?" to show it is overwritten with empty text. The directory part keeps its
    // trailing separator, the extension keeps its dot, and a dot inside a folder name is not taken
    // as an extension.
    std::wstring drive = L"?", dr, name, ext;
    FileFolderUtil::splitPath(s.path, drive, dr, name, ext);
    EXPECT_EQ(L"", drive);
    EXPECT_EQ(s.dir, dr);
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(s.ext, ext);
  }

  // The part after the base has each separator replaced by "_-_" and each colon by "=-=", then
  // goes into the target folder, whether or not that folder ends in a slash.
  EXPECT_EQ(L"/bak/a_-_b.txt", FileFolderUtil::flattenPath(L"/sync/a/b.txt", L"/sync", L"/bak/"));
  EXPECT_EQ(L"/bak/x_-_D=-=_-_a.txt", FileFolderUtil::flattenPath(L"/x/D:/a.txt", L"", L"/bak"));

  EXPECT_FALSE(FileFolderUtil::getModuleDir().empty());
  // These environment variables redirect the program folder and the application-data folder.
  orvatest::ScopedEnv prog("ORVA_PROGRAM_DIR", dir.path());
  EXPECT_EQ(d, FileFolderUtil::getModuleDir());
  orvatest::ScopedEnv conf("XDG_CONFIG_HOME", dir / "conf");
  EXPECT_EQ(W(dir / "conf"), FileFolderUtil::getAppDataDir());
}

TEST(FileFolderUtil, BlanksBelongToNames) {
  // "dir " and "dir" are two folders: path helpers trim separators and line
  // ends only, never the blanks of a name.
  struct Case {
    const wchar_t* path;
    const wchar_t* parent;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"/s/dir /a.txt", L"/s/dir ", L"a.txt"},
      {L"/s/ dir/a.txt ", L"/s/ dir", L"a.txt "},
      {L"/s/我的 文件 /报告 .doc\r\n", L"/s/我的 文件 ", L"报告 .doc"},
      {L"/s/ /a", L"/s/ ", L"a"},
      {L"/s/dir /", L"/s/dir ", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::wideToUtf8(c.path));
    EXPECT_EQ(c.parent, FileFolderUtil::getParentPath(c.path));
    // Appending "\r\n" shows that line ends go while blanks stay.
    EXPECT_EQ(c.name, FileFolderUtil::getFileName(std::wstring(c.path) + L"\r\n"));
  }
  EXPECT_EQ(L"dir /a.txt", FileFolderUtil::getRelativePath(L"/s/dir /a.txt", L"/s"));
  EXPECT_EQ(L"/bak/dir _-_a.txt", FileFolderUtil::flattenPath(L"/s/dir /a.txt", L"/s", L"/bak"));
  // A trailing blank changes the target, so the temp names differ.
  EXPECT_NE(FileFolderUtil::makeDownloadTempPath(L"/t", L"/s/a "), FileFolderUtil::makeDownloadTempPath(L"/t", L"/s/a"));

  orvatest::TempDir dir;
  ASSERT_TRUE(FileFolderUtil::createDirectories(W(dir / "x /y \r\n")));
  EXPECT_TRUE(FileFolderUtil::isDirectory(W(dir / "x /y ")));
  // The folder made is "x ", not "x".
  EXPECT_FALSE(FileFolderUtil::pathExists(W(dir / "x")));
  EXPECT_EQ(W(dir / "x /y "), FileFolderUtil::getParentDir(W(dir / "x /y /")));
  EXPECT_EQ(W(dir / "x /y "), FileFolderUtil::getParentDir(W(dir / "x /y /f")));
  // A name of blanks only is no name.
  EXPECT_FALSE(FileFolderUtil::createDirectories(L"  \r\n"));
  EXPECT_FALSE(FileFolderUtil::isIgnoredName(W(dir / "x /report.docx")));
}

TEST(FileFolderUtil, DownloadTempNames) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* target;
    const wchar_t* expected;
  };
  const Case cases[] = {
      // The digest is over the target's UTF-16LE bytes (26 bytes for the first).
      {L"/tmp/", L"D:\\sync\\a.txt", L"/tmp/c013bbb4569fdfa8e69cff99f264d9bf_DL_tmp"},
      {L"/tmp/work/\r\n", L"/sync/a.txt", L"/tmp/work/b9da0b7f8db13d1c6c14250b3d8064c3_DL_tmp"},
      {L"/", L"/home/ann/Orvanta/我的文件/报告.doc", L"/839b1ba0b6eb5a8d2036e3a1bd7c53eb_DL_tmp"},
      {L"/tmp", L"", L""},
  };
  // Each result is the folder with its line ends removed, then the 32-digit lower-case MD5, then
  // "_DL_tmp"; an empty target gives empty text.
  for (const Case& c : cases) EXPECT_EQ(c.expected, FileFolderUtil::makeDownloadTempPath(c.folder, c.target));
}

TEST(FileFolderUtil, ConflictNames) {
  const std::wstring mark = L"_冲突文件_";
  struct Case {
    const wchar_t* path;
    const wchar_t* head;
    const wchar_t* tail;
  };
  const Case cases[] = {
      {L"/sync/a.txt", L"/sync/a", L".txt"},
      {L"/sync/a.b.txt", L"/sync/a.b", L".txt"},
      {L"/sync/noext", L"/sync/noext", L""},
      {L"/a.b/file", L"/a.b/file", L""},  // never inside a folder name
      {L"/sync/.bashrc", L"/sync/", L".bashrc"},
  };
  // Formats a time as a 14-digit local stamp, year down to seconds.
  auto stampOf = [](time_t t) {
    struct tm lt;
    localtime_r(&t, &lt);
    char buf[32];
    strftime(buf, sizeof(buf), "%Y%m%d%H%M%S", &lt);
    return std::string(buf);
  };
  for (const Case& c : cases) {
    // Stamps taken just before and just after the call bound the one in the name. Comparing them
    // as strings works because every field is fixed-width digits.
    const std::string earliest = stampOf(time(nullptr));
    const std::wstring name = FileFolderUtil::makeConflictName(c.path);
    const std::string latest = stampOf(time(nullptr));
    const std::wstring head = std::wstring(c.head) + mark;
    // The name is the head, the mark, the 14-digit stamp and the extension. A dot file's whole
    // name counts as its extension.
    ASSERT_EQ(head.size() + 14 + wcslen(c.tail), name.size()) << platform::wideToUtf8(name);
    EXPECT_EQ(head, name.substr(0, head.size()));
    EXPECT_EQ(c.tail, name.substr(head.size() + 14));
    const std::string stamp = platform::wideToUtf8(name.substr(head.size(), 14));
    EXPECT_LE(earliest, stamp);
    EXPECT_GE(latest, stamp);
  }
}

TEST(FileFolderUtil, ListTreePutsFoldersAfterTheirContent) {
  orvatest::TempDir dir;
  orvatest::TempDir outside("outside");
  writeFile(outside / "o", "");
  const std::string t = dir / "t";
  mkdir(t.c_str(), 0755);
  writeFile(t + "/f", "");
  mkdir((t + "/s").c_str(), 0755);
  std::vector<std::wstring> folders, files;
  FileFolderUtil::listTree(W(t), folders, files);
  // Files and folders go to separate lists; a subfolder comes before the folder holding it, and
  // the root comes last.
  EXPECT_EQ((std::vector<std::wstring>{W(t + "/f")}), files);
  EXPECT_EQ((std::vector<std::wstring>{W(t + "/s"), W(t)}), folders);

  symlink(outside.path().c_str(), (t + "/s/link").c_str());
  folders.clear();
  files.clear();
  FileFolderUtil::listTree(W(t), folders, files);
  // The link to the outside folder is listed as a file, so "o" never appears.
  EXPECT_EQ(2u, files.size());  // the link is listed, not entered
  EXPECT_EQ(2u, folders.size());
  // A missing root adds nothing and leaves the previous entries in place.
  FileFolderUtil::listTree(W(dir / "missing"), folders, files);
  EXPECT_EQ(2u, folders.size());
}

TEST(FileFolderUtil, ParseFileListSkipsUnsafePaths) {
  Json::Value reply;
  ASSERT_TRUE(Json::Reader().parse(R"({"result":"success","files":[
    {"id":"7","parent_id":"3","type":"1","size":"1024","path":"/我的文件/a.txt","owner_type":"0",
     "privilege":["download","upload"],"hash":"0123456789abcdef0123456789abcdefEXTRA","owner":"42","status":"1"},
    {"id":"7","parent_id":"3","type":"0","size":"0","path":"docs","owner_type":"1","privilege":"download",
     "owner":"43","status":"2"},
    {"id":"8","path":"/我的文件/../../etc/passwd"},
    {"id":"9","path":"/a//b"},
    {"id":"10","path":"/a/./b"},
    {"id":11,"parent_id":null,"type":true,"path":"/x","privilege":[],"owner":{"o":1}},
    "not an object"
  ]})", reply));
  FileInfoMap a, b;
  a[1].push_back(FileInfo());
  b[99].push_back(FileInfo());
  // The first map is cleared and stays empty. The second loses its old key 99 and receives the
  // entries grouped by id, so the two id-7 records share one key in file order.
  FileFolderUtil::parseFileList(a, b, "/home/ann/Orvanta/\r\n", reply);
  EXPECT_TRUE(a.empty());
  // Only ids 7 and 11 remain. Paths with "..", "//" or "." segments, and the element that is not
  // an object, are skipped.
  ASSERT_EQ(2u, b.size());
  ASSERT_EQ(2u, b[7].size());
  const FileInfo& f = b[7].front();
  EXPECT_EQ(3, f.parent_id);
  EXPECT_EQ(1, f.type);
  EXPECT_EQ(1024, f.size);
  // The root loses its line ends and the server path is appended as it is, hence the double slash.
  EXPECT_EQ("/home/ann/Orvanta//我的文件/a.txt", f.file_path);
  // owner_type 0 gives shared 1, and owner_type 1 gives 2.
  EXPECT_EQ(1, f.shared);
  // A privilege array is joined with "|", and a plain string is taken as it is.
  EXPECT_EQ("download|upload", f.authority);
  // The hash is cut to its first 32 characters.
  EXPECT_EQ("0123456789abcdef0123456789abcdef", std::string(f.hash_old));
  EXPECT_EQ("42", f.owner);
  EXPECT_EQ("1", f.status);
  EXPECT_EQ(1, f.changed);
  EXPECT_EQ(0, f.scan);
  EXPECT_EQ("", f.attribute);
  EXPECT_EQ("", f.tag);
  EXPECT_EQ(0, f.mtime);
  EXPECT_EQ("", f.name);
  const FileInfo& g = b[7].back();
  EXPECT_EQ("/home/ann/Orvanta/docs", g.file_path);
  EXPECT_EQ(0, g.type);
  EXPECT_EQ(2, g.shared);
  EXPECT_EQ("download", g.authority);
  EXPECT_EQ("2", g.status);
  EXPECT_EQ("", std::string(g.hash_old));
  // A numeric id still works, a null parent_id gives 0, and an empty array or an object gives
  // empty text.
  const FileInfo& h = b[11].front();
  EXPECT_EQ("/home/ann/Orvanta//x", h.file_path);
  EXPECT_EQ(0, h.parent_id);  // null reads as empty text
  EXPECT_EQ("", h.authority);
  EXPECT_EQ("", h.owner);
  EXPECT_NE(std::string::npos, utilLogText().find("/我的文件/../../etc/passwd"));

  // A null reply or a non-object reply clears the output map.
  FileFolderUtil::parseFileList(a, b, "/r", Json::Value());
  EXPECT_TRUE(b.empty());
  b[1].push_back(FileInfo());
  FileFolderUtil::parseFileList(a, b, "/r", Json::Value("text"));
  EXPECT_TRUE(b.empty());
}

TEST(FileInfoRecord, DefaultsAndCopies) {
  FileInfo f;
  // A default record has -1 ids, 255 for shared and type, the full authority list and zeroed
  // hashes.
  EXPECT_EQ(-1, f.file_id);
  EXPECT_EQ(-1, f.parent_id);
  EXPECT_EQ(255, f.shared);
  EXPECT_EQ(255, f.type);
  EXPECT_EQ(0, f.size);
  EXPECT_EQ(0, f.mtime);
  EXPECT_EQ("download|upload|preview|delete|create|rename|share|downlink|uplink", f.authority);
  EXPECT_EQ(0, f.scan);
  EXPECT_EQ(0, f.changed);
  for (char c : f.hash_old) EXPECT_EQ(0, c);
  FileInfo::setHash(f.hash_new, MD5_EMPTY);
  f.file_path = "/a";
  FileInfo copy;
  // Assignment copies the fixed hash buffer and the path, and reset clears both.
  copy = f;
  EXPECT_EQ(MD5_EMPTY, std::string(copy.hash_new));
  EXPECT_EQ("/a", copy.file_path);
  copy.reset();
  EXPECT_EQ("", copy.file_path);
  EXPECT_EQ(0, copy.hash_new[0]);
}
