// The whole client on every real library against the test server: a login
// through the login window and the sync folder dialog with its default
// selection, then both directions of a running sync.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <filesystem>

#include "client/error_widget.h"
#include "client/login_dialog.h"
#include "client/sync_info_dialog.h"
#include "include/i_param_manager.h"

#include "client/orva_util.h"
#include "client/orva_window.h"
#include "login_fixture.h"
#include "support/test_env.h"

using namespace logintest;

namespace {

TEST(RealSync, AServerFileArrivesLocallyAndALocalFileReachesTheServer) {
  orvatest::TempDir folders("syncroot");
  const std::string root = folders.path() + "/澜汐云盘";
  const std::string own = root + "/我的文件";
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  EXPECT_TRUE(logInThrough(window, kDomain, kUser, kPassword, keepDefaultSelection(root)));
  ASSERT_TRUE(window->isLoggedIn());
  EXPECT_EQ(OrvaUtil::getSyncDir(), root);
  for (const char* top : {"/我的文件", "/我接收的共享", "/组文件"}) EXPECT_EQ(OrvaUtil::getSyncOption(top), 1) << top;

  // What the server held at the login, then a file added on the server while
  // the client runs.
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/a.txt"); }, syncBoundMs(1)));
  server().putFile(annaId(), "/docs/later.txt", "put on the server after the login");
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/later.txt"); }, syncBoundMs(1)));

  // A file, and a new folder with a file, made on this computer.
  orvatest::writeFile(own + "/docs/from-desk.txt", "written on this computer");
  std::filesystem::create_directories(own + "/新建");
  orvatest::writeFile(own + "/新建/笔记.txt", "本地的新文件");
  EXPECT_TRUE(waitUntil(
      [&] {
        return server().readFile(annaId(), "/docs/from-desk.txt") == std::string("written on this computer") &&
               server().readFile(annaId(), "/新建/笔记.txt") == std::string("本地的新文件");
      },
      syncBoundMs(2)));
  // Both sides alike, contents included; the client put nothing of its own
  // into the folder (its icons live in the file managers' metadata).
  EXPECT_EQ(server().compareWithLocal(annaId(), "/", own), "");
  EXPECT_FALSE(orvatest::exists(root + "/desktop.ini"));

  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

// The server forgets every session while the client syncs (a restart).
// With the password remembered the client logs in again by itself, at most
// once a re-login interval (3 s here; the first try is refused), shows
// itself offline meanwhile and never "sync finished"; then syncing goes on.
// Without a remembered password the login window asks for the login.
TEST(RealSync, ALostSessionIsLoggedInAgainOnceAndSyncingGoesOn) {
  orvatest::TempDir folders("syncroot");
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  window->loginDialog()->rememberBox()->setChecked(true);
  server().putFile(annaId(), "/docs/before.txt", "before the restart");
  // The folder asked for when none is stored yet (the test before may have stored one).
  logInThrough(window, kDomain, kUser, kPassword, keepDefaultSelection(folders.path() + "/澜汐云盘"));
  ASSERT_TRUE(window->isLoggedIn());
  const std::string own = OrvaUtil::getSyncDir() + "/我的文件";
  ASSERT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/before.txt"); }, syncBoundMs(1)));

  std::vector<std::pair<QString, bool>> bubbles;  // text, shown while offline
  QObject::connect(window, &OrvaWindow::trayBubbleShown, window,
                   [&](QString, QString text, int) { bubbles.emplace_back(text, window->isOffline()); });
  server().clearRequests();
  testserver::Fault refuse;
  refuse.kind = testserver::FaultKind::Status;
  refuse.route = "/user/login";
  refuse.value = 500;
  server().armFault(refuse);
  server().forgetSessions();
  QElapsedTimer lost;
  lost.start();
  const QString offline = QCoreApplication::translate("OrvaWindow", "Offline");
  ASSERT_TRUE(waitUntil([&] { return window->trayIcon()->toolTip().indexOf(offline) != -1; }, syncBoundMs(0)));
  EXPECT_TRUE(window->isOffline());
  window->syncInfoDialog()->show();
  QCoreApplication::processEvents();
  EXPECT_NE(window->syncInfoDialog()->infoText(), QCoreApplication::translate("CSyncInfoDialog", "sync completed"));
  window->instantSync();  // a sync-now while the session is gone
  ASSERT_TRUE(waitUntil([&] { return !window->isOffline(); }, syncBoundMs(0) + 3000));
  EXPECT_GE(lost.elapsed(), 3000);
  EXPECT_EQ(server().requests("/user/login").size(), 2u);
  // No "sync finished" while offline (other notices, such as the guard's
  // when the test before removed its sync folder, may come).
  const QString finished = QCoreApplication::translate("OrvaWindow", "sync finished");
  for (const auto& b : bubbles) EXPECT_FALSE(b.second && b.first == finished) << b.first.toStdString();
  EXPECT_EQ(window->trayIcon()->toolTip(), QCoreApplication::translate("OrvaWindow", "SyncTooltip"));
  window->syncInfoDialog()->hide();

  // Syncing goes on with the new session, and no further login follows.
  server().putFile(annaId(), "/docs/after.txt", "after the restart");
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/after.txt"); }, syncBoundMs(1)));
  EXPECT_EQ(server().requests("/user/login").size(), 2u);

  // Without a remembered password: the login window, with its message.
  OrvaUtil::paramManager->setUserPwdDomain(kUser, std::string(), std::string());
  server().forgetSessions();
  ASSERT_TRUE(waitUntil([&] { return !window->isLoggedIn(); }, syncBoundMs(0)));
  LoginDialog* dialog = window->loginDialog();
  EXPECT_TRUE(dialog->isVisible());
  auto* tip = dialog->tipLine()->findChild<QLabel*>("tipLabel");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text().toStdString(), dialog->tipText(608).toStdString());
  EXPECT_EQ(server().requests("/user/login").size(), 2u);

  window->stopNotifyThread();
  delete window;
}

// The server stops for a while (an outage): the engine's requests cannot
// connect, and from the first of them the client shows itself offline (the
// tip says so, the icon is off) and never "sync finished"; once the server
// answers again it is online and syncing goes on.
TEST(RealSync, AnOutageShowsOfflineUntilTheServerAnswersAgain) {
  orvatest::TempDir folders("syncroot");
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  logInThrough(window, kDomain, kUser, kPassword, keepDefaultSelection(folders.path() + "/澜汐云盘"));
  ASSERT_TRUE(window->isLoggedIn());
  const std::string own = OrvaUtil::getSyncDir() + "/我的文件";
  server().putFile(annaId(), "/docs/before-outage.txt", "before");
  ASSERT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/before-outage.txt"); }, syncBoundMs(1)));

  std::vector<std::pair<QString, bool>> bubbles;  // text, shown while offline
  QObject::connect(window, &OrvaWindow::trayBubbleShown, window,
                   [&](QString, QString text, int) { bubbles.emplace_back(text, window->isOffline()); });
  const QString offline = QCoreApplication::translate("OrvaWindow", "Offline: the server cannot be reached");
  server().stop();
  ASSERT_TRUE(waitUntil([&] { return window->trayIcon()->toolTip().indexOf(offline) != -1; }, syncBoundMs(0)));
  EXPECT_TRUE(window->isOffline());
  // Passes keep failing for a while; none of them counts as a finished sync.
  QElapsedTimer outage;
  outage.start();
  waitUntil([&] { return outage.elapsed() > 12000; }, 15000);
  EXPECT_TRUE(window->isOffline());
  ASSERT_TRUE(server().start());
  const QString online = QCoreApplication::translate("OrvaWindow", "SyncTooltip");
  ASSERT_TRUE(waitUntil([&] { return window->trayIcon()->toolTip() == online; }, syncBoundMs(0)));
  EXPECT_FALSE(window->isOffline());
  const QString finished = QCoreApplication::translate("OrvaWindow", "sync finished");
  for (const auto& b : bubbles) EXPECT_FALSE(b.second && b.first == finished) << b.first.toStdString();

  server().putFile(annaId(), "/docs/after-outage.txt", "after");
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/after-outage.txt"); }, syncBoundMs(1)));

  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
