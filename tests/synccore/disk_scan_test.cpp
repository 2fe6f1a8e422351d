// The full disk scan on a real sync root and the real store, then the fold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "scan_env.h"
#include "support/test_env.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"
#include "synccore/imp_disk_scan.h"
#include "synccore/imp_event_file_update.h"

using namespace scantest;

namespace {

// Ids come back as the event row's text, so they compare as strings such as "-1".
struct ScanResult {
  std::string action;  // "" for no event
  std::string fileId;
};

// The event the scan wrote for a path (the first one).
ScanResult eventFor(ScanEnv& env, const std::string& path) {
  // Only the first matching event is returned; the total count check in the tests catches any
  // second one.
  for (const Json::Value& e : env.rows("ov_cm_event"))
    if (e["file_path"].asString() == path) return {e["action"].asString(), e["file_id"].asString()};
  return {};
}

// Each test gets a fresh ScanEnv and an ImpDiskScan wired to its store and ignore rules; only the
// test body runs the scan.
class DiskScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env.store, nullptr);
    scan.setLocalStore(env.store);
    ASSERT_NE(env.ignore, nullptr);
    scan.setIgnore(env.ignore);
  }
  ScanEnv env;
  ImpDiskScan scan;
};

// Every arranged path is listed with its expected action and id; the total event count is then
// checked against the entries with an action, so no unlisted path may get an event either.
TEST_F(DiskScanTest, EachItemGetsTheEventItsRowAndDiskCallFor) {
  const std::string bob = env.shares + "/bob";
  const std::string team = env.groups + "/team";
  struct Item {
    std::string path;
    const char* action;  // expected event, "" none
    const char* id;
  };
  // Arranged below: files and folders with and without rows.
  writeFile(env.my + "/new.txt", "n", T1);
  makeFolder(env.my + "/new folder", T1);
  writeFile(env.my + "/retimed.txt", "same", T1);
  // Same content as the row but a newer time: a modify that keeps the row's id 11.
  env.addRow(env.my + "/retimed.txt", 11, 1, md5Of("same"), T0);
  writeFile(env.my + "/edited.txt", "edited", T0);
  // Content differs from the row's hash, so a modify with id 12 follows.
  env.addRow(env.my + "/edited.txt", 12, 1, md5Of("before"), T0);
  writeFile(env.my + "/clean.txt", "clean", T0);
  // Same content and time as its row: no event.
  env.addRow(env.my + "/clean.txt", 13, 1, md5Of("clean"), T0);
  makeFolder(env.my + "/pending", T0);
  // A folder whose row still waits for its create gets a modify with id -1, not the row's 14.
  env.addRow(env.my + "/pending", 14, 0, "", T0, 1, "create");
  makeFolder(env.my + "/synced", T0);
  env.addRow(env.my + "/synced", 15, 0, "", T0, 0);
  writeFile(env.my + "/notes.ign", "i", T1);
  writeFile(env.my + "/.hidden", "h", T1);
  writeFile(env.my + "/~lock", "t", T1);
  writeFile(env.my + "/draft.tmp", "t", T1);
  writeFile(env.my + "/sub/deep.txt", "d", T1);
  // A link to a file, a link back to its own folder and a FIFO: none gets an event, and nothing is
  // reached through the loop.
  ASSERT_EQ(::symlink((env.my + "/new.txt").c_str(), (env.my + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(env.my.c_str(), (env.my + "/loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((env.my + "/pipe").c_str(), 0600), 0);
  writeFile(bob + "/shared.txt", "s", T1);
  // Changed shared files: the share's rights decide whether they may be
  // passed on.
  writeFile(bob + "/refused.txt", "r", T1);
  // The rights of refused.txt lack create, so its change gets no event; allowed.txt's rights
  // include create, so it gets a modify with id 42.
  env.addRow(bob + "/refused.txt", 41, 1, md5Of("r"), T0, 0, "", 1, "download|preview");
  writeFile(bob + "/allowed.txt", "a", T1);
  env.addRow(bob + "/allowed.txt", 42, 1, md5Of("a"), T0, 0, "", 1, "download|create");
  writeFile(team + "/plan.txt", "p", T1);
  writeFile(env.shares + "/stray.txt", "x", T1);  // a file among the share roots

  const std::vector<Item> expected = {
      {env.my + "/new.txt", "create", "-1"},
      {env.my + "/new folder", "create", "-1"},
      {env.my + "/retimed.txt", "modify", "11"},
      {env.my + "/edited.txt", "modify", "12"},
      {env.my + "/clean.txt", "", ""},
      {env.my + "/pending", "modify", "-1"},
      {env.my + "/synced", "", ""},
      {env.my + "/notes.ign", "", ""},
      {env.my + "/.hidden", "", ""},
      {env.my + "/~lock", "", ""},
      {env.my + "/draft.tmp", "", ""},
      {env.my + "/sub", "create", "-1"},
      {env.my + "/sub/deep.txt", "create", "-1"},
      {env.my + "/link.txt", "", ""},
      {env.my + "/loop", "", ""},
      {env.my + "/loop/new.txt", "", ""},
      {env.my + "/pipe", "", ""},
      {bob + "/shared.txt", "create", "-1"},
      {bob + "/refused.txt", "", ""},
      {bob + "/allowed.txt", "modify", "42"},
      {team + "/plan.txt", "create", "-1"},
      {env.shares + "/stray.txt", "", ""},
      {env.my, "", ""},
      {env.shares, "", ""},
      {env.groups, "", ""},
      {bob, "", ""},
      {team, "", ""},
  };
  EXPECT_EQ(scan.scan(), 0);
  size_t events = 0;
  for (const Item& item : expected) {
    SCOPED_TRACE(item.path);
    const ScanResult r = eventFor(env, item.path);
    EXPECT_EQ(r.action, item.action);
    EXPECT_EQ(r.fileId, item.id);
    // Only entries with an action are counted, so the total below rejects an event for any path
    // not in the table.
    if (*item.action) ++events;
  }
  EXPECT_EQ(env.count("ov_cm_event"), static_cast<int64_t>(events));
  for (const Json::Value& e : env.rows("ov_cm_event")) {
    if (e["file_path"].asString() == env.my + "/new.txt") {
      // The create event carries the file's time on disk as text.
      EXPECT_EQ(e["m_time"].asString(), T1_TEXT);
    }
  }
}

// Of Report.txt and report.txt, and of Photos and photos, only the name sorting first by bytes,
// capitals before lower case, gets events; the other folder's file gets none either.
TEST_F(DiskScanTest, OfNamesDifferingInCaseOnlyTheFirstInByteOrderIsScanned) {
  writeFile(env.my + "/Report.txt", "1", T1);
  writeFile(env.my + "/report.txt", "2", T1);
  writeFile(env.my + "/Photos/a.jpg", "3", T1);
  writeFile(env.my + "/photos/b.jpg", "4", T1);
  EXPECT_EQ(scan.scan(), 0);
  std::set<std::string> paths;
  for (const Json::Value& e : env.rows("ov_cm_event")) paths.insert(e["file_path"].asString());
  EXPECT_EQ(paths, (std::set<std::string>{env.my + "/Photos", env.my + "/Photos/a.jpg", env.my + "/Report.txt"}));
}

// Items the scan cannot carry (a name that is not UTF-8, a folder it may not
// list) get no event; each is told once however often it is scanned, and the
// rest of the folder is scanned as usual.
TEST_F(DiskScanTest, NamesNotUtf8AndFoldersItMayNotReadAreSkippedAndToldOnce) {
  writeFile(env.my + "/ok.txt", "1", T1);
  // A 0xFF byte cannot appear in UTF-8, so this name is not valid UTF-8; the notice shows it
  // escaped as \xFF.
  writeFile(env.my + "/bad\xff.txt", "2", T1);
  writeFile(env.my + "/locked/inner.txt", "3", T1);
  ::chmod((env.my + "/locked").c_str(), 0);
  // As root a mode 000 folder is still readable; taking the capabilities out of this thread makes
  // the locked folder unreadable to the scan.
  orvatest::WithoutDacOverride noOverride;
  if (!noOverride.active()) {
    ::chmod((env.my + "/locked").c_str(), 0755);
    GTEST_SKIP() << "the capabilities cannot be changed here";
  }
  // Only notices from the two scans below are counted.
  enginetest::clearNotices();
  EXPECT_EQ(scan.scan(), 0);
  // A second scan checks that each problem is told only once: the multiset would hold duplicates
  // otherwise.
  EXPECT_EQ(scan.scan(), 0);
  ::chmod((env.my + "/locked").c_str(), 0755);
  std::set<std::string> paths;
  for (const Json::Value& e : env.rows("ov_cm_event")) paths.insert(e["file_path"].asString());
  // The locked folder itself gets an event though its contents cannot be listed; the non-UTF-8
  // name gets none.
  EXPECT_EQ(paths, (std::set<std::string>{env.my + "/locked", env.my + "/ok.txt"}));
  std::multiset<std::string> told;
  for (const std::string& text : enginetest::notices()) {
    Json::Value v;
    ASSERT_TRUE(EncodeUtil::getJsonValue(text, v)) << text;
    EXPECT_EQ(v["msg_id"].asString(), "6");
    // Only the first four characters of msg_errno are compared.
    told.insert(v["file_path"].asString() + " " + v["msg_errno"].asString().substr(0, 4));
  }
  EXPECT_EQ(told, (std::multiset<std::string>{env.my + "/bad\\xFF.txt 7712", env.my + "/locked 7711"}));
}

TEST_F(DiskScanTest, APendingDeleteSurvivesTheScanAndEndsAsDeleteAtTheNextFold) {
  // A synced row with a pending delete event and no file on disk: the scan adds nothing for it, so
  // the delete and fresh.txt's create make the two events.
  env.addRow(env.my + "/gone.txt", 21, 1, md5Of("g"), T0);
  env.addEvent(21, "delete", env.my + "/gone.txt", T1);
  writeFile(env.my + "/fresh.txt", "f", T1);
  EXPECT_EQ(scan.scan(), 0);
  EXPECT_EQ(env.count("ov_cm_event"), 2);
  // startUpdate(0) folds the event table into the file table, turning the kept delete into the
  // row's tag.
  ASSERT_TRUE(startUpdate(0));
  EXPECT_EQ(env.fileRow(env.my + "/gone.txt")["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(env.my + "/fresh.txt")["tag"].asString(), "create");
}

TEST_F(DiskScanTest, WithoutTheParameterStoreThereIsNothingToScan) {
  writeFile(env.my + "/new.txt", "n", T1);
  // With the global parameter store unset, scan still returns 0 but writes no event.
  m_s_param_manager_i = nullptr;
  EXPECT_EQ(scan.scan(), 0);
  EXPECT_EQ(env.count("ov_cm_event"), 0);
}

TEST_F(DiskScanTest, StopDuringTheDigestOfALargeFileReturnsWithinASecond) {
  // 1 GiB that takes no disk space; its row has the same time, so the scan
  // must read it all to compare the content.
  const std::string big = env.my + "/big.bin";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate makes a sparse file of 2^30 bytes that reads as zeros without taking disk blocks.
    ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
    ::close(fd);
  }
  struct timeval times[2] = {{T0, 0}, {T0, 0}};
  ASSERT_EQ(::utimes(big.c_str(), times), 0);
  // The row's time equals the file's and its hash differs from the file's content, so only a
  // finished digest would show a change.
  env.addRow(big, 31, 1, "0123456789abcdef0123456789abcdef", T0);

  scan.stop();  // nothing runs: returns at once
  std::atomic<bool> done(false);
  std::thread runner([&] {
    scan.scan();
    done = true;
  });
  // After 300 ms the scan must still be reading the gigabyte, so done is still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);  // still reading the file
  const auto asked = std::chrono::steady_clock::now();
  // Only the stop call is timed; the join after it waits for the runner to finish.
  scan.stop();
  const auto waited = std::chrono::steady_clock::now() - asked;
  runner.join();
  EXPECT_LT(waited, std::chrono::seconds(1));
  // An abandoned digest is no evidence of a change.
  EXPECT_TRUE(eventFor(env, big).action.empty());
}

}  // namespace
