// Depth ordering, the engine's notice text and the size limit from orva.ini.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace {

// A record with only a path and an id, the two fields these tests look at.
FileInfo at(const std::string& path, int64_t id) {
  FileInfo f;
  f.file_path = path;
  f.file_id = id;
  return f;
}

std::vector<int64_t> ids(const std::vector<FileInfo>& v) {
  std::vector<int64_t> out;
  for (const FileInfo& f : v) out.push_back(f.file_id);
  return out;
}

// Each case is checked against five comparisons: UTF-8 paths, wide paths, file records and option
// records. All of them must agree.
TEST(Ordering, DepthCountsSeparatorsOfTheNormalisedPath) {
  struct Case {
    const char* a;
    const char* b;
    bool shallower;  // a before b, shallowest first
    bool deeper;     // a before b, deepest first
  } cases[] = {
      {"/s/d", "/s/d/e/f.txt", true, false},
      {"/s/d/e/", "/s/d/e", false, false},       // a trailing separator adds nothing
      {"/s/a\\b/c", "/s/x/c", false, false},     // "\" is part of a name
      {"", "/s", true, false},                   // the empty text has depth 0
      {"/", "s", false, false},                  // the root alone, and a bare name: 0
      {"/s/\xe6\x88\x91/x", "/s/y", false, true},
      {"/s/\xff\xfe/x", "/s/y", false, true},    // not UTF-8: measured all the same
  };
  // Depth is the number of separators: '/s/d' has 2 and '/s/d/e/f.txt' has 4, so that a is
  // shallower but not deeper. When the depths are equal, both answers are false.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(FileSyncUtil::isShallowerPath(c.a, c.b), c.shallower);
    EXPECT_EQ(FileSyncUtil::isDeeperPath(c.a, c.b), c.deeper);
    EXPECT_EQ(FileSyncUtil::isShallowerWidePath(EncodeUtil::utf8ToWide(c.a), EncodeUtil::utf8ToWide(c.b)),
              c.shallower);
    EXPECT_EQ(FileSyncUtil::isShallowerFile(at(c.a, 0), at(c.b, 0)), c.shallower);
    SyncOptionRecord oa, ob;
    oa.file_path = c.a;
    ob.file_path = c.b;
    EXPECT_EQ(FileSyncUtil::isShallowerOption(oa, ob), c.shallower);
  }
}

// Depths are /s/d 2, /s/d/B and /s/d/A 3, and /s/d/e/f 4. Shallowest first therefore gives ids
// 1,2,4,3 and deepest first gives 3,2,4,1. The destination is emptied first, so the stale id 99
// never appears, and the input is left as it was.
TEST(Ordering, SortsAreStableCopiesIntoAnEmptiedDestination) {
  // B and A share a depth and keep their order either way.
  const std::vector<FileInfo> in = {at("/s/d/B", 2), at("/s/d/e/f", 3), at("/s/d", 1), at("/s/d/A", 4)};
  std::vector<FileInfo> out = {at("/old", 99)};
  FileSyncUtil::sortShallowestFirst(out, in);
  EXPECT_EQ(ids(out), (std::vector<int64_t>{1, 2, 4, 3}));
  FileSyncUtil::sortDeepestFirst(out, in);
  EXPECT_EQ(ids(out), (std::vector<int64_t>{3, 2, 4, 1}));
  EXPECT_EQ(ids(in), (std::vector<int64_t>{2, 3, 1, 4}));

  // In place: the same order, records moved around cycles of every length.
  std::vector<FileInfo> many;
  // (i*7)%5 gives depths 0,2,4,1,3 repeating, so records of five depths are interleaved and the
  // in-place sort has to move most of them.
  for (int i = 0; i < 40; ++i) {
    std::string path = "/s";
    for (int d = 0; d < (i * 7) % 5; ++d) path += "/d";
    many.push_back(at(path + "/n" + std::to_string(i), i));
  }
  // v is a fresh copy on each iteration, so in and many stay untouched. The copy sort provides the
  // expected order, and the paths are compared as well as the ids to show that whole records were
  // moved.
  for (std::vector<FileInfo> v : {in, many}) {
    std::vector<FileInfo> want;
    FileSyncUtil::sortShallowestFirst(want, v);
    FileSyncUtil::sortShallowestFirstInPlace(v);
    EXPECT_EQ(ids(v), ids(want));
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].file_path, want[i].file_path);
  }

  std::list<FileInfo> listOut = {at("/old", 99)};
  // The list overload takes the source first and the destination second, the reverse of the vector
  // overload.
  FileSyncUtil::sortShallowestFirst(std::list<FileInfo>(in.begin(), in.end()), listOut);
  EXPECT_EQ(ids(std::vector<FileInfo>(listOut.begin(), listOut.end())), (std::vector<int64_t>{1, 2, 4, 3}));

  std::list<std::string> paths = {"/s/B", "/s/A", "/s/x/y", "/s"}, sorted = {"stale"};
  FileSyncUtil::sortPathsDeepestFirst(paths, sorted);
  EXPECT_EQ(sorted, (std::list<std::string>{"/s/x/y", "/s/B", "/s/A", "/s"}));
  // An empty source still clears the destination.
  FileSyncUtil::sortPathsDeepestFirst({}, sorted);
  EXPECT_TRUE(sorted.empty());
}

// A notice is a compact JSON object with keys in sorted order, backslashes and quotes escaped, and
// a newline at the end. An empty map is sent as 'null'. After the target is reset to null nothing
// is delivered, so only two notices arrive.
TEST(Notices, CompactTextOfStringsInKeyOrder) {
  enginetest::clearNotices();
  FileSyncUtil::setNotifyTarget(enginetest::recordNotice, 3);
  FileSyncUtil::sendNotification({{"type", "tray_msg"},
                                  {"msg_id", "5"},
                                  {"msg", "文件上传成功"},
                                  {"file_path", "/Sync/我的文件/a\\b \"c\".txt"},
                                  {"size", "1024"},
                                  {"msg_time", "2013-10-5  07:00:48"}});
  FileSyncUtil::sendNotification({});
  FileSyncUtil::setNotifyTarget(nullptr, 0);
  FileSyncUtil::sendNotification({});
  const auto sent = enginetest::notices();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0],
            "{\"file_path\":\"/Sync/我的文件/a\\\\b \\\"c\\\".txt\",\"msg\":\"文件上传成功\",\"msg_id\":\"5\","
            "\"msg_time\":\"2013-10-5  07:00:48\",\"size\":\"1024\",\"type\":\"tray_msg\"}\n");
  EXPECT_EQ(sent[1], "null\n");
}

// In these cases only a whole number of at least 10240 replaces the limit of 102400000000. 10239,
// 0, a negative, an empty value, a unit suffix, a value beyond int64 and a missing size key all
// keep the limit.
TEST(SizeLimit, IgnoreSizeOfTheProgramFolderSettings) {
  struct Case {
    const char* ini;  // null: no orva.ini
    int64_t limit;
  } cases[] = {
      {nullptr, 102400000000LL},
      {"[ignore]\nsize=10239\n", 102400000000LL},
      {"[ignore]\nsize=10240\n", 10240},
      {"[ignore]\nsize=0\n", 102400000000LL},
      {"[ignore]\nsize=-20000\n", 102400000000LL},
      {"[ignore]\nsize=\n", 102400000000LL},
      {"[ignore]\nsize=20kb\n", 102400000000LL},
      {"[ignore]\nsize=99999999999999999999\n", 102400000000LL},
      {"[ignore]\nprefix=~\n", 102400000000LL},
      {"[ignore]\nsize=5368709120\n", 5368709120LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    orvatest::TempDir program("program");
    // The folder and the variable are scoped to one iteration, so each case reads only its own
    // orva.ini, or none.
    orvatest::ScopedEnv env("ORVA_PROGRAM_DIR", program.path());
    if (c.ini) orvatest::writeFile(program / "orva.ini", c.ini);
    EXPECT_EQ(FileSyncUtil::loadMaxFileSize(), c.limit);
  }
}

}  // namespace
