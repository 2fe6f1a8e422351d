// The main window's login, logout, switch of account and power-off, driven
// through the login window: the sync folder question, the overlay
// identifiers and the folder among the desktop's places, the sync start
// (scan, monitor, engine), the numbered logout steps, a logout while the
// scan runs, and quitting refused while logged in.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "client/error_widget.h"
#include "client/image_buttons.h"
#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/sync_dialog.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "login_fixture.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/test_env.h"

using namespace logintest;
namespace reg = platform::registry;

namespace {

// The key under which each overlay identifier is a subkey whose default value holds a class id;
// the tests read it back to see that login registers the overlays and logout removes them.
const std::wstring kOverlays = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";

// Gives the unnamed value of the subkey `name` under the local machine root, opened for reading
// only; when the subkey cannot be opened the result stays empty, so an empty string means the
// identifier is not registered.
std::wstring overlayValue(const wchar_t* name) {
  reg::Key key;
  std::wstring value;
  if (reg::Key::open(reg::Root::LocalMachine, kOverlays + L"\\" + name, reg::Access::Read, reg::View::Default, key) ==
      reg::kOk)
    key.getString(L"", value);
  return value;
}

// True when OrvaUtil::kComputerFolderClsid has a key under CLSID in the classes root; after a
// login this follows PARAM_DRIVE_MAP (present with 1, absent with 0), and after logout it is
// absent.
bool computerFolderListed() {
  return reg::Key::exists(reg::Root::ClassesRoot, std::wstring(L"CLSID\\") + OrvaUtil::kComputerFolderClsid);
}

// One window and one temporary sync root serve the whole suite: both are made once in
// SetUpTestSuite and released in TearDownTestSuite, and SetUp brings each test back to a
// logged-out window.
class WindowLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    syncRoot_ = new orvatest::TempDir("syncroot");
    window_ = new OrvaWindow();
    window_->startNotifyThread();
  }
  static void TearDownTestSuite() {
    // A test may end logged in, so logout comes first; the sync start thread and libraries then go
    // down before the notify thread stops and the window is deleted.
    if (window_->isLoggedIn()) window_->showLogoutDialog();
    window_->stopNotifyThread();
    delete window_;
    delete syncRoot_;
  }
  // A scan still held from the test before would keep the next login's start thread waiting, so
  // the hold is dropped; emptying the calls and the open and power records makes takeCalls and
  // powered report only this test's own.
  void SetUp() override {
    useTestServer();
    holdScan(false);
    if (window_->isLoggedIn()) window_->showLogoutDialog();
    takeCalls();
    clearRecords();
  }
  LoginDialog* dialog() const { return window_->loginDialog(); }

  // Logs in through the login window; `sync` answers the sync folder
  // question when it is asked.
  void logIn(const std::function<void(SyncDialog*)>& sync = nullptr) {
    // asked_ is true only when the login put up the sync folder dialog; with no answer given, the
    // tree's selection is kept with "Orvanta" under the suite's temporary root.
    asked_ = logInThrough(window_, kDomain, kUser, kPassword,
                          sync ? sync : keepDefaultSelection(syncRoot_->path() + "/Orvanta"));
  }
  // Forgets the user's sync folder, so the next login asks for one.
  static void forgetSyncFolder() {
    // This logs in through the user manager rather than the window, just to reach the user's
    // parameters; clearing the stored folder and logging out makes the next window login ask for
    // one.
    ASSERT_TRUE(OrvaUtil::userManager->login(kDomain, kUser, kPassword));
    OrvaUtil::paramManager->setUserId(annaId());
    OrvaUtil::paramManager->setSyncDir(std::string());
    OrvaUtil::userManager->logout();
  }
  // Logout closes the user's store, so a trivial query succeeding tells that the store is open.
  static bool databaseOpen() {
    int err = 0;
    return OrvaUtil::localStore->executeSql("select 1", &err);
  }

  static OrvaWindow* window_;
  static orvatest::TempDir* syncRoot_;
  bool asked_ = false;
};
OrvaWindow* WindowLogin::window_ = nullptr;
orvatest::TempDir* WindowLogin::syncRoot_ = nullptr;

TEST_F(WindowLogin, LoginSetsUpSyncAndLogoutTakesItDown) {
  forgetSyncFolder();
  OrvaUtil::paramManager->setParamInt(PARAM_DRIVE_MAP, 1);
  logIn();
  EXPECT_TRUE(asked_);
  ASSERT_TRUE(window_->isLoggedIn());
  EXPECT_FALSE(dialog()->isVisible());
  EXPECT_EQ(OrvaUtil::getUserId(), std::to_string(annaId()));
  EXPECT_EQ(window_->action("user")->text().toStdString(), kUser);
  EXPECT_TRUE(orvatest::exists(syncRoot_->path() + "/Orvanta/我的文件"));
  EXPECT_TRUE(databaseOpen());
  EXPECT_EQ(overlayValue(L"!HalvernChanged"), L"{97385343-B785-4D63-BC55-06F197092FAC}");
  EXPECT_EQ(overlayValue(L"!HalvernSynced"), L"{CF952175-8F15-47C4-B08C-60D1558E4020}");
  EXPECT_TRUE(computerFolderListed());
  // The engine starts on the sync start thread after the login returns, so the test first waits
  // for "start" in the process-wide log; the calls then read: scan done, engine initialised,
  // monitor wired, engine started, auto sync on.
  ASSERT_TRUE(waitUntil([] { return loggedCalls().find("start\n") != std::string::npos; }));
  EXPECT_TRUE(waitUntil([] { return takeCalls() == "scan\nscan done\ninit\nsetMonitor\nstart\nauto\n"; }));

  std::string steps;
  {
    orvatest::ScopedEnv debug("ORVA_DEBUG_OUTPUT", "1");
    StderrCapture capture;
    window_->showLogoutDialog();
    // The libraries write lines of their own; the window's steps are these.
    std::istringstream lines(capture.text());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("logoutSuccess", 0) == 0) steps += line + "\n";
  }
  // The expected list is exactly the numbered logout lines the window writes to standard error, in
  // order; numbers 2 and 11 do not appear among them.
  std::string expected;
  for (const char* n : {"1", "3", "4", "5", "6", "7", "8", "9", "10", "12", "12_1", "13_1", "13", "14", "15", "16"})
    expected += std::string("logoutSuccess ") + n + "\n";
  EXPECT_EQ(steps, expected);
  EXPECT_FALSE(window_->isLoggedIn());
  // Logout stops the engine, then its handler, then unwires the monitor, in that order.
  EXPECT_EQ(takeCalls(), "stopAll\nstopHandler\nsetMonitor null\n");
  EXPECT_TRUE(OrvaUtil::getUserId().empty());
  EXPECT_FALSE(databaseOpen());
  EXPECT_EQ(overlayValue(L"!HalvernChanged"), L"");
  EXPECT_EQ(overlayValue(L"!HalvernSynced"), L"");
  EXPECT_FALSE(computerFolderListed());
  EXPECT_TRUE(dialog()->isVisible());
  EXPECT_EQ(dialog()->userField()->text().toStdString(), kUser);

  // Without the folder among the places; the stored sync folder is not asked again.
  OrvaUtil::paramManager->setParamInt(PARAM_DRIVE_MAP, 0);
  logIn();
  EXPECT_FALSE(asked_);
  ASSERT_TRUE(window_->isLoggedIn());
  EXPECT_FALSE(overlayValue(L"!HalvernSynced").empty());
  EXPECT_FALSE(computerFolderListed());
  // "start\nauto\n" has 11 characters, so rfind returning the log's size minus 11 means the second
  // login's start and auto were the last calls the engine saw.
  EXPECT_TRUE(waitUntil([] { return loggedCalls().rfind("start\nauto\n") == loggedCalls().size() - 11; }));
}

TEST_F(WindowLogin, LogoutDuringTheScanStartsNoEngine) {
  // A held scan keeps the start thread inside it, so the logout below meets the thread mid-scan.
  holdScan(true);
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  ASSERT_TRUE(waitUntil([] { return scanning(); }));
  window_->showLogoutDialog();
  // The hold is dropped only after the logout returns; the expected calls show the scan ended as
  // stopped, with neither init nor start after it.
  holdScan(false);
  // The sync start thread has ended before the logout returned.
  EXPECT_EQ(takeCalls(), "scan\nscan stopped\nstopAll\nstopHandler\nsetMonitor null\n");
  // The 200 ms leave room for a start thread that outlived the logout to record more calls; none
  // may come.
  QTest::qWait(200);
  EXPECT_EQ(takeCalls(), "");

  // The next login starts everything again.
  logIn();
  EXPECT_TRUE(waitUntil([] { return takeCalls().find("start\n") != std::string::npos; }));
}

TEST_F(WindowLogin, CancellingTheFirstSyncFolderLogsOut) {
  forgetSyncFolder();
  // Earlier tests leave logout requests of their own, so the count is taken first and cancelling
  // must add exactly one.
  const size_t logouts = server().requests("/user/logout").size();
  logIn([](SyncDialog* folder) { folder->reject(); });
  EXPECT_TRUE(asked_);
  EXPECT_FALSE(window_->isLoggedIn());
  EXPECT_TRUE(OrvaUtil::getUserId().empty());
  EXPECT_TRUE(waitUntil([&] { return server().requests("/user/logout").size() == logouts + 1; }));
  EXPECT_TRUE(dialog()->isVisible());
  EXPECT_EQ(overlayValue(L"!HalvernChanged"), L"");
  QTest::qWait(100);
  EXPECT_EQ(takeCalls().find("init"), std::string::npos);
}

// The user's store at login: a damaged file is kept aside and a new store
// made, so the user syncs; where not even a new one can be made the user is
// logged out and told, and no sync starts.
TEST_F(WindowLogin, AStoreThatCannotBeMadeLogsOutAndTells) {
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  std::wstring ini = OrvaUtil::paramManager->getUserIniPathW();
  // The store lies beside the user's ini file under the same name: cutting the last three
  // characters and adding "db" turns "x.ini" into "x.db".
  const std::string db = platform::wideToUtf8(ini.substr(0, ini.size() - 3)) + "db";
  OrvaUtil::paramManager->freeWString(ini);
  window_->showLogoutDialog();

  // 40960 bytes of a pattern take the store's place; the login must set them aside under a
  // ".broken-" name and make a new store.
  orvatest::writeFile(db, orvatest::patternBytes(40960, 5));
  takeCalls();
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  EXPECT_TRUE(databaseOpen());
  bool aside = false;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(db).parent_path()))
    aside = aside || e.path().string().rfind(db + ".broken-", 0) == 0;
  EXPECT_TRUE(aside);
  EXPECT_TRUE(waitUntil([] { return takeCalls().find("start\n") != std::string::npos; }));
  window_->showLogoutDialog();

  std::filesystem::remove(db);
  // A directory at the store's path leaves no way to make a new store there, the case where the
  // login logs out and shows the LOCAL_STORE_SQL_ERROR tip.
  std::filesystem::create_directory(db);
  takeCalls();
  logIn();
  EXPECT_FALSE(window_->isLoggedIn());
  EXPECT_FALSE(databaseOpen());
  EXPECT_TRUE(dialog()->isVisible());
  auto* label = dialog()->tipLine()->findChild<QLabel*>("tipLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(dialog()->tipLine()->isVisible());
  EXPECT_EQ(label->text(), dialog()->tipText(LOCAL_STORE_SQL_ERROR));
  QTest::qWait(200);
  EXPECT_EQ(takeCalls().find("init"), std::string::npos);
  // Removing the directory lets later logins create the store again.
  std::filesystem::remove(db);
}

TEST_F(WindowLogin, QuitFromTheLoginWindowIsRefusedWhileLoggedIn) {
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  dialog()->show();
  // While logged in, the close button leaves parameters and store in place.
  dialog()->closeButton()->click();
  EXPECT_TRUE(window_->isLoggedIn());
  EXPECT_NE(OrvaUtil::paramManager, nullptr);
  EXPECT_TRUE(databaseOpen());
}

TEST_F(WindowLogin, SwitchAccountLogsOutAndOffersTheLogin) {
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  // Hiding first means the dialog shown afterwards was put up by the switch itself.
  dialog()->hide();
  window_->switchAccount();
  EXPECT_FALSE(window_->isLoggedIn());
  EXPECT_TRUE(dialog()->isVisible());
  EXPECT_TRUE(OrvaUtil::getUserId().empty());
}

TEST_F(WindowLogin, ArmedPowerOffFollowsTheFinishedSync) {
  logIn();
  ASSERT_TRUE(window_->isLoggedIn());
  window_->action("shutDown")->trigger();
  ASSERT_TRUE(window_->powerOffArmed());
  // The message goes through the recorder's notify callback as if the engine sent it; this test
  // treats it as the finished sync that the armed power-off follows.
  engineSend(R"({"type":"tray_msg","msg_id":"1","file_path":"","size":"0","now_size":"0","msg_errno":"0","msg_time":""})");
  EXPECT_TRUE(waitUntil([] { return !powered().empty(); }));
  // The extra 300 ms would let a second power command show up; only one is recorded, its arguments
  // one a line.
  QTest::qWait(300);
  EXPECT_EQ(powered(), "systemctl\npoweroff\n");
  window_->action("shutDown")->trigger();
  EXPECT_FALSE(window_->powerOffArmed());
}

}  // namespace
