// Library loading, wiring and release, and the sync start thread, on recorder
// libraries that log every call the client makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/orva_util.h"
#include "client/sync_thread.h"
#include "client_fixture.h"
#include "include/i_disk_scan.h"

using clienttest::ProgramFolder;
using Lines = std::vector<std::string>;

namespace {

// The recorder log expected from loadModules, with addresses already named: thirteen creation
// steps, then the seventeen wiring calls that hand each object its partners and initialise the
// engine; the comparison is exact, so order counts.
const Lines kLoadCalls = {
    "create_user_manager userManager",
    "createIParamManager paramManager",
    "create_version_manager versionManager",
    "create_db_manager localStore",
    "create_file_monitor monitor",
    "create_ignore ignore rules=\"\"",
    "create_disk_scan diskScan",
    "createIFileFolderSync syncEngine",
    "createIDownload download",
    "createINetUtil netUtil",
    "createINetControl netControl",
    "netControl.setParamManager paramManager",
    "createIUpload upload",
    // the 17 wiring calls
    "syncEngine.setLocalStore localStore",
    "syncEngine.setDiskScan diskScan",
    "syncEngine.setDownload download",
    "syncEngine.setUpload upload",
    "syncEngine.setMonitor monitor",
    "syncEngine.setNetControl netControl",
    "syncEngine.setParamManager paramManager",
    "syncEngine.setUserManager userManager",
    "syncEngine.init \"\"",
    "download.setFileMonitor monitor",
    "userManager.setNetControl netControl",
    "monitor.setUserManager userManager",
    "monitor.setLocalStore localStore",
    "diskScan.setLocalStore localStore",
    "diskScan.setIgnore ignore",
    "ignore.setLocalStore localStore",
    "versionManager.setNetUtil netUtil",
};

// Stops first, then each library's destroyers, the settings library last.
const Lines kUnloadCalls = {
    "netControl.stopAll",
    "syncEngine.setMonitor null",
    "syncEngine.stopAll",
    "download.setFileMonitor null",
    "delete_db_manager",
    "del_file_monitor monitor",
    "del_ignore ignore",
    "del_disk_scan diskScan",
    "releaseIFileFolderSync",
    "releaseIUpload",
    "releaseIDownload",
    "releaseINetUtil",
    "releaseINetControl",
    "del_user_manager userManager",
    "releaseIParamManager",
    "del_version_manager versionManager",
};

class RecorderTest : public ::testing::Test {
 protected:
  // Members start in declaration order, so work_ exists before log_ takes a path in it, and
  // ORVA_RECORDER_LOG points at that file from the fixture's start.
  RecorderTest() : log_(work_ / "calls.log"), logEnv_("ORVA_RECORDER_LOG", log_) {}

  // The recorder log from `from` on, objects by name.
  Lines calls(size_t from = 0) const {
    // Names are resolved over the whole log before slicing, so an object created before `from`
    // still shows by name; a `from` past the end gives an empty list.
    Lines all = clienttest::namedRecorderLines(log_);
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  // No log file yet counts as zero calls.
  size_t callCount() const { return orvatest::exists(log_) ? clienttest::namedRecorderLines(log_).size() : 0; }

  orvatest::TempDir work_{"rec"};
  std::string log_;
  orvatest::ScopedEnv logEnv_;
};

TEST_F(RecorderTest, LoadsWiresAndReleasesEveryObjectInOrder) {
  ProgramFolder program(clienttest::recorderDir(), clienttest::allLibraries());
  clienttest::UiLogTail uiLog;
  OrvaUtil::loadModules();
  EXPECT_EQ(calls(), kLoadCalls);
  EXPECT_NE(OrvaUtil::upload, nullptr);

  OrvaUtil::unloadModules();
  // Unloading is checked against the lines after the load calls, and the UI log must hold no
  // error.
  EXPECT_EQ(calls(kLoadCalls.size()), kUnloadCalls);
  EXPECT_EQ(uiLog.text().find("error"), std::string::npos) << uiLog.text();
  // Every global object pointer is null again after unloading.
  for (const void* member : {static_cast<const void*>(OrvaUtil::userManager), static_cast<const void*>(OrvaUtil::paramManager),
                             static_cast<const void*>(OrvaUtil::monitor), static_cast<const void*>(OrvaUtil::syncEngine),
                             static_cast<const void*>(OrvaUtil::netControl), static_cast<const void*>(OrvaUtil::localStore)})
    EXPECT_EQ(member, nullptr);
}

TEST_F(RecorderTest, WithoutTheTransferLibraryTheEngineGetsNullTransferObjects) {
  Lines libs = clienttest::allLibraries();
  // The transfer library is last in allLibraries, so this drops only libOV_Transfer.so.
  libs.pop_back();
  ProgramFolder program(clienttest::recorderDir(), libs);
  clienttest::UiLogTail uiLog;
  OrvaUtil::loadModules();
  // Each object the transfer library would have supplied is handed to its users as null.
  const Lines got = calls();
  for (const char* expected : {"syncEngine.setDownload null", "syncEngine.setUpload null",
                               "syncEngine.setNetControl null", "userManager.setNetControl null",
                               "versionManager.setNetUtil null"})
    EXPECT_NE(std::find(got.begin(), got.end(), expected), got.end()) << expected;
  EXPECT_NE(uiLog.text().find("OV_Transfer.dll load error."), std::string::npos);
  EXPECT_EQ(uiLog.text().find("OV_Watch.dll load error."), std::string::npos);
  OrvaUtil::unloadModules();
}

TEST_F(RecorderTest, LoadErrorsAreLoggedInTheirOwnOrderWithTheLocalStoreLast) {
  // Only the sync core library is present, so the other four fail to load.
  ProgramFolder program(clienttest::recorderDir(), {"libOV_SyncCore.so"});
  clienttest::UiLogTail uiLog;
  OrvaUtil::loadModules();
  const std::string text = uiLog.text();
  size_t at = 0;
  for (const char* name : {"OV_SysConfig", "OV_Watch", "OV_Transfer", "OV_LocalStore"}) {
    // Each search starts where the previous name was found, so the errors must appear in exactly
    // this order.
    const size_t next = text.find(std::string(name) + ".dll load error.", at);
    ASSERT_NE(next, std::string::npos) << name << "\n" << text;
    at = next;
  }
  // The library that is present logs no load error.
  EXPECT_EQ(text.find("OV_SyncCore.dll load error."), std::string::npos);
  OrvaUtil::unloadModules();
}

TEST_F(RecorderTest, AMissingDestroyerIsLoggedAndTheOthersStillRunOnce) {
  ProgramFolder program(clienttest::recorderDir(), {"libOV_SysConfig.so", "libOV_LocalStore.so", "libOV_Watch.so",
                                                    "libOV_SyncCore.so"});
  // The transfer library comes from the variant lacking releaseIUpload.
  std::filesystem::copy_file(clienttest::recorderDir("noReleaseUpload") + "/libOV_Transfer.so",
                             program.path() + "/libOV_Transfer.so");
  OrvaUtil::loadModules();
  // Counted before the unload and before the UI log tail is made, so both checks see only the
  // unload.
  const size_t loaded = callCount();
  clienttest::UiLogTail uiLog;
  OrvaUtil::unloadModules();
  Lines expected = kUnloadCalls;
  expected.erase(std::find(expected.begin(), expected.end(), "releaseIUpload"));
  // Every other destroyer runs once and in its usual order.
  EXPECT_EQ(calls(loaded), expected);
  EXPECT_NE(uiLog.text().find("method \"releaseIUpload\" not found."), std::string::npos) << uiLog.text();
}

// --- sync start thread --------------------------------------------------------

class SyncThreadTest : public RecorderTest {
 protected:
  // Each test starts with the modules loaded, and from_ marks the end of the load lines so
  // calls(from_) shows only the thread's work.
  void SetUp() override {
    OrvaUtil::loadModules();
    from_ = callCount();
  }
  void TearDown() override { OrvaUtil::unloadModules(); }

  // Waits (without a deadline: the scan is blocked until told) for the scan to begin.
  void waitForScan() {
    while (true) {
      const Lines now = calls(from_);
      if (std::find(now.begin(), now.end(), "diskScan.scan") != now.end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Initialised before SetUp runs, so the recorder libraries are in the program folder when
  // loadModules is called.
  ProgramFolder program_{clienttest::recorderDir(), clienttest::allLibraries()};
  size_t from_ = 0;
};

TEST_F(SyncThreadTest, ScansThenStartsTheMonitorAndTheEngineInTheUsersMode) {
  struct Case {
    const char* autoSync;
    const char* mode;
  };
  for (const Case& c : {Case{"1", "syncEngine.enableAutoSync"}, Case{"0", "syncEngine.disableAutoSync"}}) {
    // The recorder answers getAutoSync with REC_AUTO_SYNC, which picks the mode call that ends the
    // sequence.
    orvatest::ScopedEnv autoSync("REC_AUTO_SYNC", c.autoSync);
    const size_t before = callCount();
    SyncThread thread;
    ASSERT_TRUE(thread.startSync());
    thread.wait();
    // Seven calls: scan, start the monitor, initialise the engine, give it the monitor, start it,
    // then read the user's setting and apply it.
    const Lines expected = {"diskScan.scan", "monitor.start", "syncEngine.init \"\"", "syncEngine.setMonitor monitor",
                            "syncEngine.start", std::string("paramManager.getAutoSync ") + c.autoSync, c.mode};
    EXPECT_EQ(calls(before), expected) << c.autoSync;
  }
}

TEST_F(SyncThreadTest, ACancelDuringTheScanEndsBeforeTheMonitor) {
  // The recorded scan blocks until stopped, keeping the thread inside its scan.
  orvatest::ScopedEnv blocks("REC_SCAN_BLOCKS", "1");
  SyncThread thread;
  ASSERT_TRUE(thread.startSync());
  waitForScan();
  EXPECT_FALSE(thread.startSync());  // a running thread is not started twice
  // Cancel first, then stop the scan to release it, so the thread sees the cancel as soon as the
  // scan returns and ends before the monitor.
  thread.cancel();
  OrvaUtil::diskScan->stop();
  thread.wait();
  EXPECT_EQ(calls(from_), (Lines{"diskScan.scan", "diskScan.stop"}));

  // The next login runs every step again.
  orvatest::ScopedEnv unblocked("REC_SCAN_BLOCKS", "0");
  const size_t before = callCount();
  ASSERT_TRUE(thread.startSync());
  thread.wait();
  // Seven calls, the same full sequence as an uncancelled start.
  EXPECT_EQ(calls(before).size(), 7u);
}

TEST_F(SyncThreadTest, AFailedInitLogsBothErrorsAndStartsNothing) {
  // The recorder makes the engine's init fail.
  orvatest::ScopedEnv fails("REC_INIT_FAILS", "1");
  clienttest::UiLogTail uiLog;
  SyncThread thread;
  ASSERT_TRUE(thread.startSync());
  thread.wait();
  // Nothing follows the failed init: neither setMonitor nor start.
  EXPECT_EQ(calls(from_), (Lines{"diskScan.scan", "monitor.start", "syncEngine.init \"\""}));
  const std::string text = uiLog.text();
  const size_t init = text.find("同步模块初始化失败！");
  ASSERT_NE(init, std::string::npos) << text;
  // The start failure is searched after the init failure, so it must come second.
  EXPECT_NE(text.find("同步模块启动失败！", init), std::string::npos) << text;
}

TEST(SyncThreadDeathTest, AQuitDuringTheScanEndsBeforeTheMonitor) {
  // The quit flag is never cleared: the quit runs in a child process.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style runs the body in a fresh child process; it exits with 0 only if the last
  // two logged calls are the scan and its stop, and _Exit skips the child's destructors.
  EXPECT_EXIT(
      {
        orvatest::TempDir work("quit");
        orvatest::ScopedEnv logEnv("ORVA_RECORDER_LOG", work / "calls.log");
        orvatest::ScopedEnv blocks("REC_SCAN_BLOCKS", "1");
        ProgramFolder program(clienttest::recorderDir(), clienttest::allLibraries());
        OrvaUtil::loadModules();
        SyncThread thread;
        thread.startSync();
        while (orvatest::readFile(work / "calls.log").find("diskScan.scan") == std::string::npos)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SyncThread::setQuitFlag();
        OrvaUtil::diskScan->stop();
        thread.wait();
        const Lines got = clienttest::namedRecorderLines(work / "calls.log");
        const Lines tail(got.end() - 2, got.end());
        std::_Exit(tail == Lines{"diskScan.scan", "diskScan.stop"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
