/*
 * Tests IniFile, which reads a text file into sections and keys, lets callers edit them in memory,
 * and rewrites the whole file in its own layout on save. The object must be opened before any
 * read, edit or save will work. A successful save leaves it open for further edits. A failed save
 * closes it and leaves the old file as it was. The tests feed files through open and save, then
 * compare the exact bytes written. They also check what happens when the object is closed, when
 * the disk is full, when the folder is read-only, and when several threads share one object.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "ini_test_util.h"
#include "shared/ini_file.h"
#include "support/test_env.h"

namespace {

// Opens a file holding `content`, saves it at once and returns what was written.
std::string resave(const orvatest::TempDir& dir, const std::string& content) {
  // Every case reuses this one file name, so each call overwrites the previous case's file before
  // open reads it.
  const std::string path = dir / "state.DLBLO";
  orvatest::writeFile(path, content);
  IniFile ini;
  EXPECT_TRUE(ini.open(path));
  EXPECT_TRUE(ini.save());
  EXPECT_TRUE(ini.isOpen());
  return orvatest::readFile(path);
}

}  // namespace

// Each case writes a file, opens it, saves it at once and compares the bytes. This shows which
// input lines survive and that every written line ends in CRLF.
TEST(IniFile, ParsesAndRewritesInItsOwnLayout) {
  orvatest::TempDir dir;
  struct Case { const char* what; std::string in, out; };
  // The zero-byte case passes an explicit length of 19 so that the bytes after the zero stay in
  // the string. The long-key line is dropped, while the shorter long-value line is kept.
  const Case cases[] = {
      {"a later header replaces the section", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[a]\r\nz=3", "[a]\r\nz=3\r\n[b]\r\ny=2\r\n"},
      {"value keeps further '='", "[s]\r\nK=v=w", "[s]\r\nK=v=w\r\n"},
      {"an empty key ends the section", "[s]\r\n=x\r\nk=1\r\n[t]\r\nm=2", "[s]\r\n[t]\r\nm=2\r\n"},
      {"comments go to the next section", "; c1\r\n; c2\r\n[s]\r\nk=1", "; c1\r\n; c2\r\n[s]\r\nk=1\r\n"},
      {"an empty name drops keys", "[]\r\nk=1\r\n[s]\r\nj=2", "[s]\r\nj=2\r\n"},
      {"keys before a section", "k=1\r\n[s]\r\n", "[s]\r\n"},
      {"names and keys are trimmed", " [ s ] tail \n  k = 1 \n", "[s]\r\nk=1\r\n"},
      {"lines without '=' keep the comments", "; c\r\nno key\r\n[s]", "; c\r\n[s]\r\n"},
      {"an unclosed header drops comments", "[s]\r\n; lost\r\n[t\r\nk=1", "[s]\r\nk=1\r\n"},
      {"trailing comments are dropped", "[s]\r\nk=1\r\n; end", "[s]\r\nk=1\r\n"},
      {"'#' is no comment", "[s]\r\n# x=1", "[s]\r\n# x=1\r\n"},
      {"text ends at a zero byte", std::string("[s]\r\nk=1\r\n\0[t]\r\nm=2", 19), "[s]\r\nk=1\r\n"},
      {"long lines are ignored", "[s]\r\n" + std::string(1030, 'k') + "=1\r\nj=" + std::string(500, 'v'),
       "[s]\r\nj=" + std::string(500, 'v') + "\r\n"},
      {"an empty file", "", ""},
  };
  // All cases share one loop, so c.what names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(resave(dir, c.in), c.out) << c.what;
}

TEST(IniFile, ReadModifySaveGivesExactBytes) {
  orvatest::TempDir dir;
  const std::string path = dir / "0123abcd_DL_tmp.DLBLO";
  orvatest::writeFile(path,
                      "; state of a download\r\n"
                      "[fileinfo]\r\n"
                      "file_id=12\r\n"
                      "file_md5 = abc \r\n"
                      "[block1]\n"
                      "; first block\n"
                      "block_state=0\n"
                      "  block_offset=0  \r\n"
                      "[block0]\r\n"
                      "block_state=1\r\n"
                      "; trailing\r\n");
  IniFile ini;
  ASSERT_TRUE(ini.open(path));
  std::string v;
  // Key lookup ignores case, and the stored " abc " comes back trimmed.
  EXPECT_TRUE(ini.getValue(v, "fileinfo", "FILE_MD5", ""));
  EXPECT_EQ(v, "abc");
  EXPECT_TRUE(ini.setValue("block1", "block_state", "1"));  // an empty comment clears the old one
  EXPECT_TRUE(ini.setValue("fileinfo", "file_name", "a b.txt", "new name"));
  EXPECT_TRUE(ini.deleteKey("fileinfo", "FILE_ID"));
  // The key is already gone, so a second delete reports false.
  EXPECT_FALSE(ini.deleteKey("fileinfo", "file_id"));
  ASSERT_TRUE(ini.save());
  // Sections come out in name order (block0, block1, fileinfo), while keys keep their order within
  // a section. LF line ends become CRLF. "; trailing" has no key after it, so it is lost. The
  // given comment text is written with a ';' prefix.
  EXPECT_EQ(orvatest::readFile(path),
            "[block0]\r\nblock_state=1\r\n"
            "[block1]\r\nblock_state=1\r\nblock_offset=0\r\n"
            "; state of a download\r\n[fileinfo]\r\nfile_md5=abc\r\n;new name\r\nfile_name=a b.txt\r\n");

  // Still open after the save: further changes save again.
  EXPECT_TRUE(ini.isOpen());
  // The object stayed open after the save, so these deletions and the second save still apply.
  EXPECT_TRUE(ini.deleteSection("block0"));
  EXPECT_TRUE(ini.deleteSection("fileinfo"));
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(orvatest::readFile(path), "[block1]\r\nblock_state=1\r\nblock_offset=0\r\n");
}

TEST(IniFile, NamesAreNormalisedOnWriteButNotOnRead) {
  orvatest::TempDir dir;
  IniFile ini;
  ASSERT_TRUE(ini.open(dir / "a.ini"));  // created when missing
  EXPECT_TRUE(ini.isEmpty());
  // Writing strips the brackets from "[s]", the '=' from "k=", the blanks around " v " and the '#'
  // from the comment, giving section s, key k, value v and ";note".
  EXPECT_TRUE(ini.setValue("[s]", "k=", " v ", "# note"));
  std::string out;
  EXPECT_FALSE(ini.getValue(out, "[s]", "k", "d"));  // read trims only blanks and line ends
  EXPECT_EQ(out, "d");
  EXPECT_FALSE(ini.getValue(out, "S", "k", ""));      // section names count case
  // " s\r\n" is trimmed to s on read, and the key "K=" still finds k, so the value comes back as
  // "v".
  EXPECT_TRUE(ini.getValue(out, " s\r\n", "K=", ""));
  EXPECT_EQ(out, "v");
  // "[ ]" normalises to an empty section name, so the write is refused.
  EXPECT_FALSE(ini.setValue("[ ]", "k", "v"));
  // A key made only of '=' normalises to empty and is refused.
  EXPECT_FALSE(ini.setValue("s", "==", "v"));
  EXPECT_TRUE(ini.setValue("b", "x", "1"));
  ASSERT_TRUE(ini.save());
  // Sections are written in name order, so b comes before s even though s was set first.
  EXPECT_EQ(orvatest::readFile(dir / "a.ini"), "[b]\r\nx=1\r\n[s]\r\n;note\r\nk=v\r\n");
  // Deletion normalises names the way writing does, so "[s]" finds section s. The second
  // deleteSection finds nothing and returns false.
  EXPECT_TRUE(ini.deleteKey("[s]", "k"));
  EXPECT_TRUE(ini.deleteSection("[s]"));
  EXPECT_FALSE(ini.deleteSection("[s]"));
}

TEST(IniFile, ClosedObjectRefusesWork) {
  orvatest::TempDir dir;
  IniFile ini;
  std::string out;
  EXPECT_FALSE(ini.setValue("s", "k", "v"));
  EXPECT_FALSE(ini.save());
  EXPECT_FALSE(ini.close());
  // open creates a missing file but not a missing folder, so the object stays closed.
  EXPECT_FALSE(ini.open(dir / "no/such/a.ini"));
  EXPECT_FALSE(ini.isOpen());

  const std::string path = dir / "a.ini";
  orvatest::writeFile(path, "[s]\r\nk=1\r\n");
  ASSERT_TRUE(ini.open(path));
  // close keeps the parsed sections, but every later read or edit is refused until open succeeds
  // again.
  EXPECT_TRUE(ini.close());
  EXPECT_FALSE(ini.isEmpty());  // the sections survive the close
  EXPECT_FALSE(ini.getValue(out, "s", "k", ""));
  EXPECT_FALSE(ini.deleteKey("s", "k"));
  EXPECT_FALSE(ini.deleteSection("s"));

  // An object without sections saves an empty file and stays open.
  ASSERT_TRUE(ini.open(std::wstring(L"") + std::wstring(path.begin(), path.end())));
  ini.clear();
  EXPECT_TRUE(ini.isEmpty());
  ASSERT_TRUE(ini.save());
  EXPECT_TRUE(ini.isOpen());
  EXPECT_EQ(orvatest::readFile(path), "");
}

// A 64-byte file size limit makes writing the 5000-byte value fail. The test then checks that the
// old bytes are still there, that no other file is left in the folder, and that the object has
// closed.
TEST(IniFile, FullDiskKeepsTheOldFile) {
  orvatest::TempDir dir;
  const std::string folder = dir.path();
  const std::string path = folder + "/s.DLBLO";
  const std::string old = "[s]\r\nk=1\r\n";
  orvatest::writeFile(path, old);
  {  // works with or without root rights
    IniFile ini;
    ASSERT_TRUE(ini.open(path));
    ini.setValue("s", "k", std::string(5000, 'x'));
    {
      initest::FileSizeLimit limit(64);
      EXPECT_FALSE(ini.save());
    }
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(orvatest::readFile(path), old);
    EXPECT_EQ(initest::listDir(folder), std::vector<std::string>{"s.DLBLO"});
  }
}

TEST(IniFile, SaveIntoReadOnlyFolderKeepsTheOldFile) {
  orvatest::TempDir dir;
  const std::string folder = dir / "ro";
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/s.DLBLO";
  const std::string old = "[s]\r\nk=1\r\n";
  orvatest::writeFile(path, old);
  {
    IniFile ini;
    ASSERT_TRUE(ini.open(path));
    ini.setValue("s", "k", "2");
    {
      initest::ReadOnlyFolder readOnly(folder);
      // Some environments cannot make a folder read-only, so the test is skipped there instead of
      // failing.
      if (!readOnly.active()) GTEST_SKIP() << "cannot make a folder read-only here";
      EXPECT_FALSE(ini.save());
    }
    // A failed save closes the object, just as it does when the disk is full.
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(orvatest::readFile(path), old);
  }
}

// Four threads each fill their own section with 50 keys and save after every tenth key (i = 9, 19,
// …, 49). A fresh object then reads back all 200 values to show that no update was lost.
TEST(IniFile, ThreadsShareOneObject) {
  orvatest::TempDir dir;
  const std::string path = dir / "shared.DLBLO";
  IniFile ini;
  ASSERT_TRUE(ini.open(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ini, t] {
      for (int i = 0; i < 50; ++i) {
        ini.setValue("block" + std::to_string(t), "k" + std::to_string(i), std::to_string(i));
        if (i % 10 == 9) ini.save();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(ini.save());

  IniFile back;
  ASSERT_TRUE(back.open(path));
  std::string v;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(back.getValue(v, "block" + std::to_string(t), "k" + std::to_string(i), ""));
      EXPECT_EQ(v, std::to_string(i));
    }
}
