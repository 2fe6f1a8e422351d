// The file watcher on a temporary sync root, recording into the real store.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/text.h"
#include "watch/imp_file_monitor.h"
#include "watch/imp_ignore.h"
#include "watch/watch_log.h"
#include "watch_fixture.h"

using watchtest::EventRow;

namespace {

// Converts a UTF-8 path into the wide form that the monitor's temp-ignore and filter-name calls
// take.
std::wstring wide(const std::string& s) { return platform::utf8ToWide(s); }

// Every test here starts with the monitor already running on the fixture's sync root and recording
// into its store. Tests that need other start settings stop it and start it again.
class FileMonitorTest : public watchtest::WatchFixture {
 protected:
  void SetUp() override {
    WatchFixture::SetUp();
    // The rules are written before resetRulesForTest and start, so this monitor uses them. The
    // big-file test crosses the size limit of 10000 by one byte, and the name "~x.tmp" in the save
    // test matches both a prefix entry and the suffix entry.
    orvatest::writeFile(programDir() + "/orva.ini", "[ignore]\ndir=\nprefix=~>!\nsuffix=tmp\nsize=10000\n");
    ImpIgnore::resetRulesForTest();
    monitor_.setUserManager(&users_);
    monitor_.setLocalStore(store_);
    // An ASSERT here ends SetUp, so a monitor that fails to start skips the test body.
    ASSERT_TRUE(monitor_.start());
  }
  void TearDown() override {
    // The monitor is stopped before its callback is cleared.
    monitor_.stop();
    monitor_.setNotifyCallback(nullptr, 0);
    // One test moves the watcher's clock 11 s ahead, and the offset would otherwise stay set for
    // every later test.
    watchclock::setOffsetForTest(0);
    WatchFixture::TearDown();
  }
  // Looks up ov_cm_file by path and returns each column as text when exactly one row matches. No
  // match, or several matches, give an empty map, which the tests read as "no row"; the callers
  // read the keys in lower case.
  StringMap fileRow(const std::string& path) {
    StringMap out;
    Json::Value* r = nullptr;
    int err = 0;
    store_->findItems("ov_cm_file", {{"FILE_PATH", path}}, &r, &err);
    if (r && r->size() == 1)
      for (const auto& k : (*r)[0].getMemberNames()) out[k] = (*r)[0][k].asString();
    store_->freeResult(&r);
    return out;
  }

  ImpFileMonitor monitor_;
};

// Each scenario gets its own file names (s1.txt and s1-renamed.txt, then s2.txt, and so on), so
// rows left by one scenario never match the paths of the next.
TEST_F(FileMonitorTest, ChangesBecomeEventRowsMergedWithPendingOnes) {
  struct Scenario {
    const char* name;
    int64_t knownId;  // a file row for the path before the change (0: none)
    // When true, the file is written and settled before the events are cleared, so its own create
    // is not part of what is compared.
    bool existsBefore;
    std::function<void(const std::string& p, const std::string& q)> act;
    std::function<std::set<EventRow>(const std::string& p, const std::string& q)> expected;
  };
  auto write = [](const std::string& p) { orvatest::writeFile(p, "data"); };
  // The expectations describe merging with a pending row: a create followed by a delete leaves
  // nothing, and a delete then create of a known file becomes one modify. A write on a pending
  // create stays a create, and a rename of a file with no id (a row holding -1, or no row) is
  // recorded as a create of the new name.
  const Scenario scenarios[] = {
      {"create", 0, false, [&](auto& p, auto&) { write(p); },
       [](auto& p, auto&) { return std::set<EventRow>{{"create", "-1", p}}; }},
      {"modify", 9, true, [&](auto& p, auto&) { write(p); },
       [](auto& p, auto&) { return std::set<EventRow>{{"modify", "9", p}}; }},
      {"delete", 9, true, [](auto& p, auto&) { ::unlink(p.c_str()); },
       [](auto& p, auto&) { return std::set<EventRow>{{"delete", "9", p}}; }},
      {"create then delete", 0, false,
       [&](auto& p, auto&) {
         write(p);
         ::unlink(p.c_str());
       },
       [](auto&, auto&) { return std::set<EventRow>{}; }},
      {"delete then create", 9, true,
       [&](auto& p, auto&) {
         ::unlink(p.c_str());
         write(p);
       },
       [](auto& p, auto&) { return std::set<EventRow>{{"modify", "9", p}}; }},
      {"modify on a pending create", 0, false,
       [&](auto& p, auto&) {
         write(p);
         // The settle stores the first write's create as a row before the second write arrives, so
         // this case checks merging into a stored pending change.
         settle();
         write(p);
       },
       [](auto& p, auto&) { return std::set<EventRow>{{"create", "-1", p}}; }},
      {"rename of a file with id 57", 57, true,
       [](auto& p, auto& q) { ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0); },
       [](auto&, auto& q) { return std::set<EventRow>{{"rename", "57", q}}; }},
      {"rename of a file with id -1", -1, true,
       [](auto& p, auto& q) { ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0); },
       [](auto&, auto& q) { return std::set<EventRow>{{"create", "-1", q}}; }},
      {"rename of a name holding \">\"", 0, true,
       [](auto& p, auto& q) { ASSERT_EQ(::rename((p + ">x").c_str(), q.c_str()), 0); },
       [](auto& p, auto& q) { return std::set<EventRow>{{"delete", "-1", p + ">x"}, {"create", "-1", q}}; }},
      {"edit, then rename of a file with id 57", 57, true,
       [&](auto& p, auto& q) {
         write(p);
         // The edit is first stored as its own pending change, and the result expected after the
         // rename is still one rename event carrying id 57.
         settle();
         ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0);
       },
       [](auto&, auto& q) { return std::set<EventRow>{{"rename", "57", q}}; }},
      {"rename of a file no table holds", 0, true,
       [](auto& p, auto& q) { ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0); },
       [](auto&, auto& q) { return std::set<EventRow>{{"create", "-1", q}}; }},
  };
  int n = 0;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const std::string p = mine("s" + std::to_string(++n) + ".txt");
    const std::string q = mine("s" + std::to_string(n) + "-renamed.txt");
    if (s.existsBefore) {
      // For the scenario whose name holds '>', the file that exists beforehand is p + ">x", which
      // its act renames to q. Every other scenario starts from p itself.
      orvatest::writeFile(std::string(s.name).find('>') != std::string::npos ? p + ">x" : p, "before");
      settle();
    }
    // The row is put straight into ov_cm_file with the given id: a knownId of -1 gives a row
    // holding -1, and 0 gives no row.
    if (s.knownId != 0) addFileRow(p, s.knownId);
    // Drops the setup's events; events() would skip the marker rows anyway.
    clearEvents();
    s.act(p, q);
    // Waits until every change the act made has been handled before the rows are compared.
    settle();
    EXPECT_EQ(events(), s.expected(p, q));
    // Only the two rename scenarios that start with a row (ids 57 and -1) check that the row
    // moved. The scenarios with id 9 never rename, and those with 0 have no row.
    if (s.knownId == 57 || s.knownId == -1) {
      // The file row moved along at once (an edit before the rename too).
      const StringMap row = fileRow(q);
      // The count guards turn a missing column into "", so the check fails with a message and at()
      // never throws.
      EXPECT_EQ(row.count("file_path") ? row.at("file_path") : "", q);
      // The tag follows the expected event, rename for id 57 and create for -1, and changed is "1"
      // in both.
      EXPECT_EQ(row.count("tag") ? row.at("tag") : "", s.knownId == 57 ? "rename" : "create");
      EXPECT_EQ(row.count("changed") ? row.at("changed") : "", "1");
    }
  }
}

// The parts run in order on one monitor: the folder moved out is the one moved in just before it.
// clearEvents between the parts limits each expectation to its own part.
TEST_F(FileMonitorTest, SavesViaTempFilesAndFoldersMovingAbout) {
  // An editor's save: a hidden temp file renamed onto the target.
  const std::string tmp = mine("~x.tmp"), doc = mine("doc.txt");
  // The prefix "~" and the suffix "tmp" both cover this name, so only the rename target shows up.
  // It shows as a create because doc.txt has no row.
  orvatest::writeFile(tmp, "new text");
  ASSERT_EQ(::rename(tmp.c_str(), doc.c_str()), 0);
  settle();
  EXPECT_EQ(events(), (std::set<EventRow>{{"create", "-1", doc}}));

  // A folder moved in is recorded with everything it holds.
  clearEvents();
  // The fixture makes the outside folder beside the sync root, so writes there are not watched
  // until the rename brings them in.
  const std::string src = dir_ / "outside/in";
  orvatest::writeFile(src + "/a.txt", "a");
  orvatest::writeFile(src + "/sub/b.txt", "b");
  ASSERT_EQ(::rename(src.c_str(), mine("in").c_str()), 0);
  settle();
  // The subfolder and its file are listed too, so the watcher has to walk the whole tree it was
  // handed.
  EXPECT_EQ(events(), (std::set<EventRow>{{"create", "-1", mine("in")},
                                          {"create", "-1", mine("in/a.txt")},
                                          {"create", "-1", mine("in/sub")},
                                          {"create", "-1", mine("in/sub/b.txt")}}));

  // Moved out: one delete, then nothing from inside it.
  clearEvents();
  const std::string gone = dir_ / "outside/gone";
  ASSERT_EQ(::rename(mine("in").c_str(), gone.c_str()), 0);
  settle();
  // The first settle lets the delete be handled before these writes. The writes land in folders
  // that have left the root, and they must add nothing.
  orvatest::writeFile(gone + "/a.txt", "changed outside");
  orvatest::writeFile(gone + "/sub/c.txt", "new outside");
  settle();
  EXPECT_EQ(events(), (std::set<EventRow>{{"delete", "-1", mine("in")}}));

  // Renamed: later changes come under the new path.
  ::mkdir(mine("d1").c_str(), 0755);
  // Settling after mkdir lets the new folder be handled before it is renamed.
  settle();
  ASSERT_EQ(::rename(mine("d1").c_str(), mine("d2").c_str()), 0);
  settle();
  // Events are cleared after the rename, so the only row compared is the later create, and its
  // path must use d2.
  clearEvents();
  orvatest::writeFile(mine("d2/x.txt"), "x");
  settle();
  EXPECT_EQ(events(), (std::set<EventRow>{{"create", "-1", mine("d2/x.txt")}}));

  // A known folder renamed takes its rows along: the files beneath it are
  // known under their new paths, and a name sharing only the prefix stays.
  ::mkdir(mine("f1").c_str(), 0755);
  orvatest::writeFile(mine("f1/a.txt"), "a");
  orvatest::writeFile(mine("f1x.txt"), "x");
  settle();
  // The rows go in after the settle, so the creates of f1 and its contents are already handled.
  // f1x.txt shares the text "f1" without a slash, which checks that only paths under f1/ move.
  addFileRow(mine("f1"), 70);
  addFileRow(mine("f1/a.txt"), 71);
  addFileRow(mine("f1x.txt"), 72);
  clearEvents();
  ASSERT_EQ(::rename(mine("f1").c_str(), mine("f2").c_str()), 0);
  settle();
  EXPECT_EQ(fileRow(mine("f2")).count("file_id") ? fileRow(mine("f2")).at("file_id") : "", "70");
  EXPECT_EQ(fileRow(mine("f2/a.txt")).count("file_id") ? fileRow(mine("f2/a.txt")).at("file_id") : "", "71");
  // No row may remain under the old child path.
  EXPECT_TRUE(fileRow(mine("f1/a.txt")).empty());
  EXPECT_EQ(fileRow(mine("f1x.txt")).count("file_id") ? fileRow(mine("f1x.txt")).at("file_id") : "", "72");

  // A folder created and filled at once loses nothing.
  clearEvents();
  ::mkdir(mine("burst").c_str(), 0755);
  // The 60 files are written right after mkdir with no settle in between, so the folder fills
  // while it is still new. Every file must still come as a create.
  std::set<EventRow> expected{{"create", "-1", mine("burst")}};
  for (int i = 0; i < 60; ++i) {
    const std::string f = mine("burst/f" + std::to_string(i));
    orvatest::writeFile(f, "x");
    expected.emplace("create", "-1", f);
  }
  settle();
  EXPECT_EQ(events(), expected);
}

// The engine's own change of a path (between addTempIgnorePath and
// removeTempIgnorePath, or a rename between the filter-name calls) is
// disregarded for 10 s; a change the user makes after it, within those 10 s,
// is recorded.
TEST_F(FileMonitorTest, ADisregardedPathHidesOnlyTheStateTheEngineLeft) {
  // Each case holds an engine change, an optional user change and the name of the file whose event
  // must appear.
  struct Case {
    const char* name;
    std::function<void(const std::string& p)> engine;  // the engine's own change
    std::function<void(const std::string& p)> user;    // then the user's, if any
    std::string recordedRel;                            // the path whose event must come ("" none)
  };
  // The entry is added as p + "/" and removed as plain p; the "own write alone" case expects no
  // event with that pairing.
  auto ownWrite = [this](const std::string& p) {
    monitor_.addTempIgnorePath(wide(p + "/"));
    orvatest::writeFile(p, "own write");
    monitor_.removeTempIgnorePath(wide(p));
  };
  // The file is made, settled and its events cleared first, so only the delete happens under the
  // entry.
  auto ownDelete = [this](const std::string& p) {
    orvatest::writeFile(p, "there before");
    settle();
    clearEvents();
    monitor_.addTempIgnorePath(wide(p));
    ASSERT_EQ(::unlink(p.c_str()), 0);
    monitor_.removeTempIgnorePath(wide(p));
  };
  // The ".part" file is made and settled first, so only the rename onto p happens between
  // addFilterName and removeFilterName.
  auto ownRename = [this](const std::string& p) {
    orvatest::writeFile(p + ".part", "renamed in");
    settle();
    clearEvents();
    monitor_.addFilterName(wide(p));
    ASSERT_EQ(std::rename((p + ".part").c_str(), p.c_str()), 0);
    monitor_.removeFilterName(wide(p));
  };
  // The user's text is longer than the engine's, and it is written at least 20 ms later. The file
  // the user leaves therefore differs in both size and modification time.
  auto edit = [](const std::string& p) { orvatest::writeFile(p, "the user's edit, longer"); };
  auto remove = [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); };
  auto renameAway = [](const std::string& p) { ASSERT_EQ(std::rename(p.c_str(), (p + " moved").c_str()), 0); };
  const Case cases[] = {
      {"own write alone", ownWrite, nullptr, ""},
      {"own write, then an edit", ownWrite, edit, "w2"},
      {"own write, then a delete", ownWrite, remove, "w3"},
      {"own write, then a rename", ownWrite, renameAway, "w4 moved"},
      {"own delete alone", ownDelete, nullptr, ""},
      {"own delete, then the file made again", ownDelete, edit, "d2"},
      {"own rename alone", ownRename, nullptr, ""},
      {"own rename, then an edit", ownRename, edit, "r2"},
      {"own rename, then an edit and a rename", ownRename,
       [&](const std::string& p) {
         edit(p);
         renameAway(p);
       },
       "r3 moved"},
  };
  // The names line up with the cases by index, so a new case needs a name in the same place here.
  // The recordedRel values are these names, with " moved" added for renameAway.
  const char* names[] = {"w1", "w2", "w3", "w4", "d1", "d2", "r1", "r2", "r3"};
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string p = mine(names[i]);
    c.engine(p);
    settle();
    if (c.user) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
      c.user(p);
    }
    settle();
    const std::set<EventRow> seen = events();
    // For the user's change, the test checks only that an event exists, not which action it
    // records.
    if (c.recordedRel.empty()) {
      EXPECT_TRUE(seen.empty()) << "an event for the engine's own change";
    } else {
      EXPECT_TRUE(hasEventFor(mine(c.recordedRel))) << "the user's change was not recorded";
    }
    // Cleared so the next case starts with no rows.
    clearEvents();
  }
}

// The entry is never removed here, so only its 10 s lifetime can end it, and the 11 s clock offset
// reaches that without waiting.
TEST_F(FileMonitorTest, AnEntryHidesItsPathForTenSecondsOnly) {
  const std::string p = mine("quiet.txt");
  monitor_.addTempIgnorePath(wide(p + "/"));
  orvatest::writeFile(p, "own write, the writer not done yet");
  settle();
  EXPECT_FALSE(hasEventFor(p));
  // TearDown sets the offset back to 0.
  watchclock::setOffsetForTest(11);
  orvatest::writeFile(p, "user write");
  settle();
  EXPECT_TRUE(hasEventFor(p));
}

// Changes the watcher lost (a queue overflow) or cannot see (a folder
// without a watch) ask for a full scan, once the burst of changes is over.
TEST_F(FileMonitorTest, LostChangesAndAFolderWithoutAWatchAskForAFullScan) {
  // The settings below are read at start, so the running monitor is stopped first. Each ScopedEnv
  // lasts only for the one start inside its braces.
  monitor_.stop();
  {
    // With this variable naming the folder "lost", the test expects the changes under that folder
    // to go unrecorded, while the marker files elsewhere still arrive.
    orvatest::ScopedEnv lose("ORVA_TEST_INOTIFY_LOSE_UNDER", mine("lost"));
    ::mkdir(mine("lost").c_str(), 0755);
    ASSERT_TRUE(monitor_.start());
  }
  EXPECT_FALSE(monitor_.needsFullScan());
  for (int i = 0; i < 5; ++i) orvatest::writeFile(mine("lost/f" + std::to_string(i)), "x");
  settle();
  EXPECT_FALSE(hasEventFor(mine("lost/f0")));
  // Right after the burst no scan is asked for. waitUntil then gives the request up to 10 s to
  // appear, and the next call must be false, so one loss yields one request.
  EXPECT_FALSE(monitor_.needsFullScan()) << "asked while the changes still come";
  EXPECT_TRUE(waitUntil([&] { return monitor_.needsFullScan(); }, 10000));
  EXPECT_FALSE(monitor_.needsFullScan()) << "asked twice for one loss";

  monitor_.stop();
  {
    // The three watched folders take the three watches there are.
    orvatest::ScopedEnv limit("ORVA_TEST_INOTIFY_MAX_WATCHES", "3");
    ASSERT_TRUE(monitor_.start());
  }
  ::mkdir(mine("unwatched").c_str(), 0755);
  // The new folder would need a fourth watch, which the limit of 3 does not allow.
  settle();
  EXPECT_TRUE(waitUntil([&] { return monitor_.needsFullScan(); }, 10000));
  EXPECT_FALSE(monitor_.needsFullScan()) << "the next one comes a minute later";
}

TEST_F(FileMonitorTest, FilterNamesHideTheirPathUntilRemovedAsOftenAsAdded) {
  const std::string p = mine("renamed-by-engine.txt");
  // The name is added twice, so one removal leaves the path hidden and the second ends that.
  monitor_.addFilterName(wide(p));
  monitor_.addFilterName(wide(p));
  orvatest::writeFile(p, "1");
  settle();
  EXPECT_FALSE(hasEventFor(p));
  monitor_.removeFilterName(wide(mine("RENAMED-BY-ENGINE.TXT")));  // letter case ignored
  orvatest::writeFile(p, "2");
  settle();
  EXPECT_FALSE(hasEventFor(p));
  monitor_.removeFilterName(wide(p));
  orvatest::writeFile(p, "3");
  settle();
  EXPECT_TRUE(hasEventFor(p));
}

// The callback is a plain function with an intptr_t context, so the notices go into this global.
// Only calls carrying context 42 are kept, which checks that the context given to
// setNotifyCallback comes back.
std::vector<std::string> g_notices;
void recordNotice(const std::string& text, intptr_t context) {
  if (context == 42) g_notices.push_back(text);
}

TEST_F(FileMonitorTest, AFileOverTheSizeLimitGivesNotice37AndNoRow) {
  g_notices.clear();
  monitor_.setNotifyCallback(recordNotice, 42);
  const std::string big = mine("big.bin");
  // 10001 bytes is one more than the size=10000 set in SetUp.
  orvatest::writeFile(big, std::string(10001, 'x'));
  settle();
  EXPECT_FALSE(hasEventFor(big));
  ASSERT_FALSE(g_notices.empty());
  EXPECT_GT(std::count(g_notices[0].begin(), g_notices[0].end(), '\n'), 3) << g_notices[0];  // the indented writer
  Json::Value n;
  ASSERT_TRUE(Json::Reader().parse(g_notices[0], n));
  // The notice is parsed as JSON and checked field by field: msg is compared verbatim, and size
  // must be an integer, not text.
  EXPECT_EQ(n["type"].asString(), "tray_msg");
  EXPECT_EQ(n["msg_id"].asString(), "37");
  EXPECT_EQ(n["msg"].asString(), "文件超过最大限制(不能上传)");
  EXPECT_EQ(n["file_path"].asString(), big);
  ASSERT_TRUE(n["size"].isIntegral());
  EXPECT_EQ(n["size"].asUInt64(), 10001u);
  EXPECT_FALSE(n.isMember("msg_time"));
}

TEST_F(FileMonitorTest, EventsQueuedBeforeStopAreHandledAfterStart) {
  ASSERT_TRUE(monitor_.start());  // a second start while running changes nothing
  ASSERT_TRUE(monitor_.stop());
  const std::string f = mine("while-stopped.txt");
  orvatest::writeFile(f, "x");
  // The event is queued while the monitor is stopped. The count of 1 shows that it is held, and
  // after start it must reach the store.
  watchstate::queueEvent(f, MONITOR_OPER_CREATE);
  EXPECT_EQ(watchstate::queuedEvents(), 1u);
  ASSERT_TRUE(monitor_.start());
  EXPECT_TRUE(waitUntil([&] { return hasEventFor(f); }));
}

// There is no fixture, so no store is set. start fails both for a null user manager and for one
// whose root is an empty string.
TEST(FileMonitorStartTest, NoUserManagerOrNoRootMeansNoStart) {
  ImpFileMonitor monitor;
  monitor.setUserManager(nullptr);
  EXPECT_FALSE(monitor.start());
  watchtest::RootUserManager users;
  monitor.setUserManager(&users);
  EXPECT_FALSE(monitor.start());  // empty sync root
  EXPECT_TRUE(monitor.stop());    // never started: returns at once
}

}  // namespace
