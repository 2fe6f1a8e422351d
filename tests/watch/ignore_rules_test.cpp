// The ignore rules of orva.ini and the rights check of shared items.
#include <atomic>
#include <thread>

#include "watch/imp_ignore.h"
#include "watch_fixture.h"

namespace {

// Each test writes its own orva.ini into the fixture's program folder.
class IgnoreRulesTest : public watchtest::WatchFixture {
 protected:
  void loadRules(const std::string& ini) {
    orvatest::writeFile(programDir() + "/orva.ini", ini);
    // The reset after the write makes the next ImpIgnore load this text.
    ImpIgnore::resetRulesForTest();
  }
  // (isIgnore() , isIgnore(reason), reason) for a path.
  std::tuple<bool, bool, int> ask(const std::string& path) {
    ImpIgnore ignore(path);
    // The reason starts at -1, so a case that expects 0 shows that isIgnore(reason) wrote it.
    int reason = -1;
    const bool withReason = ignore.isIgnore(reason);
    // The reason overload is called first, and both answers are returned, so each case checks that
    // the two overloads agree.
    return {ignore.isIgnore(), withReason, reason};
  }
};

// Per the cases, dir holds two entries split by '>': "tmp" and "/build". The folder "/tmp" itself
// gives reason 5, and paths under it or starting with its text give 1. The "~" or "!" prefixes and
// the "tmp" suffix give 2, only for files and only in that letter case. 10 bytes passes a limit of
// 10, while 11 bytes gives 4. A missing file passes, and an empty path is ignored with reason 0.
TEST_F(IgnoreRulesTest, FolderNameAndSizeRules) {
  const std::string r = root();
  loadRules("[monitor]\nroot=" + r + "/\n[ignore]\ndir=tmp>/build\nprefix=~>!\nsuffix=tmp\nsize=10\n");
  ::mkdir((r + "/tmp").c_str(), 0755);
  ::mkdir((r + "/~folder").c_str(), 0755);
  orvatest::writeFile(r + "/ten.bin", std::string(10, 'x'));
  orvatest::writeFile(r + "/eleven.bin", std::string(11, 'x'));
  const struct {
    std::string path;
    bool plain, withReason;
    int reason;
  } cases[] = {
      {r + "/tmp/a.txt", true, true, 1},
      {r + "/build/b", true, true, 1},
      {r + "/tmpfile.txt", true, true, 1},  // a text prefix, not a whole folder
      {r + "/tmp", true, true, 5},
      {r + "/~$report.docx", true, true, 2},
      {r + "/!notes.txt", true, true, 2},
      {r + "/data.tmp", true, true, 2},
      {r + "/footmp", true, true, 2},
      {r + "/DATA.TMP", false, false, 0},  // letter case counts
      {r + "/~folder", false, false, 0},   // name rules are for files
      {r + "/ten.bin", false, false, 0},
      {r + "/eleven.bin", true, true, 4},
      {r + "/missing.txt", false, false, 0},
      {"", true, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask(c.path), std::make_tuple(c.plain, c.withReason, c.reason)) << c.path;
  }
}

TEST_F(IgnoreRulesTest, MissingKeysAreWrittenBackAndApplyFromTheNextLoad) {
  const std::string r = root();
  // The file has no prefix or dir key, and its size is not a number.
  loadRules("[ignore]\nsuffix=tmp\nsize=abc\n");
  orvatest::writeFile(r + "/big.bin", std::string(64, 'x'));
  // The prefix written back ("~>!") does not take effect until the rules are loaded again.
  EXPECT_EQ(ask(r + "/~a.txt"), std::make_tuple(false, false, 0));  // prefix written, not yet used
  EXPECT_EQ(ask(r + "/big.bin"), std::make_tuple(false, false, 0));  // no number: the default limit
  const std::string written = orvatest::readFile(programDir() + "/orva.ini");
  EXPECT_NE(written.find("prefix = ~>!"), std::string::npos) << written;
  EXPECT_NE(written.find("dir = "), std::string::npos) << written;
  EXPECT_NE(written.find("size = abc"), std::string::npos) << written;  // present, so kept
  ImpIgnore::resetRulesForTest();  // the next start
  // After the reset the written-back prefix is read, so "~a.txt" is now ignored by name.
  EXPECT_EQ(ask(r + "/~a.txt"), std::make_tuple(true, true, 2));
}

// With no orva.ini, neither "~" nor "tmp" makes a file ignored.
TEST_F(IgnoreRulesTest, NoRuleFileMeansOnlyTheSizeLimit) {
  ::unlink((programDir() + "/orva.ini").c_str());
  ImpIgnore::resetRulesForTest();
  EXPECT_EQ(ask(root() + "/~a.txt"), std::make_tuple(false, false, 0));
  EXPECT_EQ(ask(root() + "/a.tmp"), std::make_tuple(false, false, 0));
}

// The third addFileRow argument is SHARED and the fourth is AUTHORITY. The cases fix which
// operations checkOperation allows for each mix. For example, the row with shared "2" and
// authority "rename" allows create, rename and modify but refuses delete. An unknown operation (7)
// is refused, and a path with no row is allowed.
TEST_F(IgnoreRulesTest, SharedItemsNeedTheRightAmongTheirWords) {
  loadRules("[ignore]\nprefix=~\nsuffix=tmp\nsize=100\n");
  const std::string own = root() + "/我的文件/own", renameOnly = root() + "/组文件/g/r",
                    full = root() + "/组文件/g/full", readOnly = root() + "/我接收的共享/bob/ro";
  addFileRow(own, 1, "0", "download");
  addFileRow(renameOnly, 2, "2", "rename");
  addFileRow(full, 3, "1", FILE_INFO_DEFAULT_AUTHORITY);
  addFileRow(readOnly, 4, "1", "download|preview");
  const struct {
    std::string path;
    int oper;
    bool allowed;
  } cases[] = {
      {root() + "/我的文件/no-row", MONITOR_OPER_DELETE, true},
      {own, MONITOR_OPER_DELETE, true},
      {own, MONITOR_OPER_MODIFY, true},
      {renameOnly, MONITOR_OPER_CREATE, true},
      {renameOnly, MONITOR_OPER_RENAME, true},
      {renameOnly, MONITOR_OPER_DELETE, false},
      {renameOnly, MONITOR_OPER_MODIFY, true},
      {full, MONITOR_OPER_CREATE, true},
      {full, MONITOR_OPER_RENAME, true},
      {full, MONITOR_OPER_DELETE, true},
      {full, MONITOR_OPER_MODIFY, true},  // an edit is recorded, and carried where the user may upload
      {readOnly, MONITOR_OPER_MODIFY, true},
      {readOnly, MONITOR_OPER_CREATE, false},
      {readOnly, MONITOR_OPER_DELETE, false},
      {full, 7, false},
  };
  for (const auto& c : cases) {
    ImpIgnore ignore(c.path);
    ignore.setLocalStore(store_);
    EXPECT_EQ(ignore.checkOperation(c.oper), c.allowed) << c.path << " " << c.oper;
  }
  // An object with no store set reports a null store and refuses even a create.
  ImpIgnore noStore(own);
  EXPECT_EQ(noStore.getLocalStore(), nullptr);
  EXPECT_FALSE(noStore.checkOperation(MONITOR_OPER_CREATE));
}

// The disk scan asks its one object from the sync start thread while the
// monitor's thread asks objects of its own: each object answers for the path
// it was given, whatever the other thread sets at the same moment.
TEST_F(IgnoreRulesTest, ObjectsOnTwoThreadsAnswerForTheirOwnPaths) {
  loadRules("[ignore]\nprefix=~\nsuffix=tmp\nsize=100\n");
  const std::string ignored = root() + "/work.tmp", kept = root() + "/notes.txt";
  // Many calls on each thread make an overlap between the two threads likely.
  constexpr int kCalls = 100000;
  std::atomic<int> wrong{0};
  // One object is reused through setPath, asking the kept path on even i and the ignored path on
  // odd i.
  std::thread scan([&] {
    ImpIgnore rules(std::string{});
    for (int i = 0; i < kCalls; ++i) {
      rules.setPath(i % 2 ? ignored : kept);
      if (rules.isIgnore() != (i % 2 == 1)) ++wrong;
    }
  });
  // A new object is made for each call, with the parity reversed: even i asks the ignored path.
  std::thread monitor([&] {
    for (int i = 0; i < kCalls; ++i) {
      ImpIgnore rules(i % 2 ? kept : ignored);
      int reason = -1;
      if (rules.isIgnore(reason) != (i % 2 == 0)) ++wrong;
    }
  });
  scan.join();
  monitor.join();
  // Every wrong answer on either thread is counted, and none is allowed.
  EXPECT_EQ(wrong.load(), 0) << "of " << 2 * kCalls << " answers";
}

}  // namespace
