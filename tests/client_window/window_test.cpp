// The main window on the real libraries and the test server: menu states,
// the space line and the information dialog, double clicks, the sync
// commands, the power-off entry, pages and their fallback, the update
// bubble, and notifications dispatched from the engine's callback.
#include <gtest/gtest.h>

#include "client/qt_support.h"
#include <httplib.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QUrl>
#include <thread>

#include "client/login_dialog.h"
#include "client/notify_queue_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/setting_dialog.h"
#include "client/status_window.h"
#include "client/sync_action_view.h"
#include "client/sync_info_dialog.h"
#include "include/i_user_manager.h"
#include "window_fixture.h"

namespace {

// The whole suite shares one window and one translator, created once. The notification worker is
// started once for all tests, and each test begins logged out with empty records.
class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    translator_ = new QTranslator();
    // The Chinese translation is installed before the window exists, so the texts the tests
    // compare come out in Chinese.
    ASSERT_TRUE(translator_->load(":/Orva/orva_zh.qm"));
    QCoreApplication::installTranslator(translator_);
    window_ = new OrvaWindow();
    window_->setTranslator(translator_);
    window_->startNotifyThread();
  }
  static void TearDownTestSuite() {
    // The worker is stopped before the window it delivers to is deleted.
    window_->stopNotifyThread();
    delete window_;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  void SetUp() override {
    // logoutSuccess runs only if an earlier test left the window logged in.
    if (window_->isLoggedIn()) window_->logoutSuccess();
    wintest::clearRecords();
  }
  static void logIn() {
    // The login happens on the server first, and only then is the window told. The name given to
    // setUserName is the one the "user" entry shows.
    ASSERT_TRUE(OrvaUtil::userManager->login("corp", "ann", "pw"));
    OrvaUtil::setUserName("ann");
    window_->loginSuccess();
  }
  static QAction* a(const char* name) { return window_->action(name); }

  static OrvaWindow* window_;
  static QTranslator* translator_;
};
OrvaWindow* Window::window_ = nullptr;
QTranslator* Window::translator_ = nullptr;

TEST_F(Window, MenuFollowsTheLoginState) {
  struct Entry {
    const char* name;
    bool out, in;
  };
  // Each entry gives visibility when logged out ("out") and when logged in ("in"). continueSync is
  // hidden in both states because sync has not been paused.
  const Entry entries[] = {
      {"login", true, false},       {"openSyncDir", false, true}, {"openPage", true, true},
      {"user", false, true},        {"space", false, true},       {"syncSet", false, true},
      {"instantSync", false, true}, {"shutDown", false, true},    {"pauseSync", false, true},
      {"continueSync", false, false}, {"mistakeDel", false, true}, {"syncInfo", false, true},
      {"setting", false, true},     {"help", true, true},         {"about", true, true},
      {"instruction", true, true},  {"update", true, true},       {"logout", false, true},
      {"quit", true, true},
  };
  for (const Entry& e : entries) EXPECT_EQ(a(e.name)->isVisible(), e.out) << "logged out: " << e.name;
  EXPECT_FALSE(window_->isLoggedIn());
  logIn();
  EXPECT_TRUE(window_->isLoggedIn());
  for (const Entry& e : entries) EXPECT_EQ(a(e.name)->isVisible(), e.in) << "logged in: " << e.name;
  EXPECT_EQ(a("user")->text(), "ann");
  // The user and space entries show text only; being disabled, they cannot be triggered.
  EXPECT_FALSE(a("user")->isEnabled());
  EXPECT_FALSE(a("space")->isEnabled());
  EXPECT_EQ(window_->trayMenu()->actions().size(), 16);  // the entries with their four separators
}

TEST_F(Window, ContextAndClickFetchTheSpaceLine) {
  // Logged out the menu opens without asking the server.
  const size_t before = wintest::server().requests("/user/info").size();
  window_->iconActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(wintest::server().requests("/user/info").size(), before);
  window_->iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(window_->syncInfoDialog()->isVisible());

  logIn();
  // The figures arrive from the background; the menu opens at once.
  const auto spaceShown = [] { return a("space")->text().toStdString() == "已用空间1.5KB  总空间10GB"; };
  EXPECT_TRUE(wintest::waitUntil(spaceShown));
  // Blanking the text makes each following wait prove that a fresh fetch came from that
  // activation.
  a("space")->setText(QString());
  window_->iconActivated(QSystemTrayIcon::Context);
  EXPECT_TRUE(wintest::waitUntil(spaceShown));
  a("space")->setText(QString());
  window_->iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(wintest::waitUntil(spaceShown));

  const QRect desk = QGuiApplication::primaryScreen()->geometry();
  QWidget* info = window_->syncInfoDialog();
  EXPECT_TRUE(info->isVisible());
  // The dialog sits 20 px from the right edge and 40 px from the bottom. For example, a 1024x768
  // screen and a 300x200 dialog give (704, 528).
  EXPECT_EQ(info->pos(), QPoint(desk.width() - info->width() - 20, desk.height() - info->height() - 40));
  // The activity list goes right above it.
  window_->showSyncInfo();
  QWidget* view = window_->syncActionView();
  EXPECT_TRUE(view->isVisible());
  // The list sits the same distance from the right, raised by the information dialog's height so
  // the two stack.
  EXPECT_EQ(view->pos(),
            QPoint(desk.width() - view->width() - 20, desk.height() - view->height() - 40 - info->height()));
  info->hide();
  view->hide();
}

TEST_F(Window, DoubleClickLogsInOrOpensTheSyncFolder) {
  window_->loginDialog()->hide();
  window_->iconActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window_->loginDialog()->isVisible());
  // When logged out, a double click only shows the login dialog and asks the open recorder for
  // nothing.
  EXPECT_EQ(wintest::opened(), "");

  logIn();
  // The folder has a blank and non-ASCII characters, so the recorder must receive the fully
  // percent-encoded file URL on one line.
  const QString folder = "/home/ann/澜汐 云盘";
  OrvaUtil::setSyncDirW(folder.toStdWString());
  window_->iconActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(wintest::opened(), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toStdString() + "\n");
  EXPECT_EQ(wintest::opened().rfind("file:///home/ann/", 0), 0u);
}

TEST_F(Window, PauseContinueAndSyncNow) {
  logIn();
  // Records are cleared again after logIn, so the engine log holds only the four calls below.
  wintest::clearRecords();
  window_->pauseSync();
  EXPECT_FALSE(a("pauseSync")->isVisible());
  EXPECT_TRUE(a("continueSync")->isVisible());
  window_->continueSync();
  EXPECT_TRUE(a("pauseSync")->isVisible());
  EXPECT_FALSE(a("continueSync")->isVisible());
  window_->pauseSync();
  window_->instantSync();
  EXPECT_TRUE(a("pauseSync")->isVisible());
  EXPECT_FALSE(a("continueSync")->isVisible());
  // After sync-now, the pause entry is shown but disabled, even though sync was paused before,
  // until the engine reports back.
  EXPECT_FALSE(a("pauseSync")->isEnabled());
  EXPECT_EQ(wintest::engineCalls(), "pause\nresume\npause\nsyncNow\n");
  // The engine's sync-now event enables the entry again, through the queue.
  wintest::engineSend(R"({"type":"ui_event","event_id":"1"})");
  EXPECT_TRUE(wintest::waitUntil([&] { return a("pauseSync")->isEnabled(); }));
}

TEST_F(Window, PowerOffEntryKeepsItsStateAcrossALanguageSwitch) {
  logIn();
  QAction* entry = a("shutDown");
  EXPECT_EQ(entry->text().toStdString(), "同步完成后关机");
  // The entry's data becomes 1 when armed and 0 when disarmed; its text follows that state.
  entry->trigger();
  EXPECT_EQ(entry->text().toStdString(), "取消自动关机");
  EXPECT_EQ(entry->data().toInt(), 1);
  // A language switch retranslates the entry but keeps it armed, so it reads as the cancel text in
  // English.
  window_->uiLangChange(UI_LANG_EN);
  EXPECT_EQ(entry->text().toStdString(), "CancelShutDown");
  EXPECT_EQ(a("instantSync")->text().toStdString(), "Sync Now");
  entry->trigger();
  EXPECT_EQ(entry->text().toStdString(), "Sync and Power-off");
  EXPECT_EQ(entry->data().toInt(), 0);
  window_->uiLangChange(UI_LANG_ZH);
  EXPECT_EQ(entry->text().toStdString(), "同步完成后关机");
  EXPECT_EQ(a("instantSync")->text().toStdString(), "立即进行一次同步");
}

TEST_F(Window, FinishedSyncBubbleAndArmedPowerOff) {
  logIn();
  // Each signal carries the title, the message and the display time in ms.
  QSignalSpy bubbles(window_, &OrvaWindow::trayBubbleShown);
  // Another type is dropped; "TRAY_MSG" in capitals is a tray message.
  wintest::engineSend(R"({"type":"other","msg_id":"1"})");
  wintest::engineSend(R"({"type":"TRAY_MSG","msg_id":"1"})");
  ASSERT_TRUE(wintest::waitUntil([&] { return bubbles.count() >= 1; }));
  EXPECT_EQ(bubbles.count(), 1);
  EXPECT_EQ(bubbles[0][0].toString().toStdString(), "提示");
  EXPECT_EQ(bubbles[0][1].toString().toStdString(), "同步完成");
  EXPECT_EQ(bubbles[0][2].toInt(), 2000);
  // Power-off is not armed yet, so the finished sync must not run the power command.
  EXPECT_EQ(wintest::powered(), "");

  a("shutDown")->trigger();
  // Lower-case "tray_msg" also counts as a tray message. With power-off armed, it both shows a
  // bubble and runs the power command with "poweroff".
  wintest::engineSend(R"({"type":"tray_msg","msg_id":"1"})");
  ASSERT_TRUE(wintest::waitUntil([&] { return bubbles.count() >= 2; }));
  EXPECT_TRUE(wintest::waitUntil([&] { return !wintest::powered().empty(); }));
  EXPECT_NE(wintest::powered().find("poweroff"), std::string::npos) << wintest::powered();
  // Disarming here keeps later tests from powering off.
  a("shutDown")->trigger();

  // Sync information: a value reaches the dialog, an empty one does not.
  wintest::engineSend(R"({"type":"ui_event","event_id":"3","msg_val":""})");
  wintest::engineSend(
      R"({"type":"ui_event","event_id":"3","msg_val":"{\"result\":\"success\",\"sync_state\":\"syncing\",\"all_sync_filesize\":\"2048\",\"completed_sync_filesize\":\"1024\"}"})");
  EXPECT_TRUE(wintest::waitUntil(
      [&] { return window_->syncInfoDialog()->infoText() == "同步文件:2.00KB\r\n已完成同步:1KB\r\n"; }));
}

TEST_F(Window, ASecondStartMakesNoSecondWorker) {
  NotifyQueueThread* queue = OrvaWindow::notifyQueue();
  ASSERT_NE(queue, nullptr);
  // A second start must keep the same queue and must not register the engine callback again; the
  // engine log is empty of setNotifyCallback since SetUp cleared it.
  window_->startNotifyThread();
  EXPECT_EQ(OrvaWindow::notifyQueue(), queue);
  EXPECT_EQ(wintest::engineCalls().find("setNotifyCallback"), std::string::npos);
}

TEST_F(Window, NoNewerVersionShowsTheBubble) {
  wintest::server().setUpdateInfo("1.0.0.0", wintest::server().baseUrl() + "/dl");
  QSignalSpy bubbles(window_, &OrvaWindow::trayBubbleShown);
  window_->showUpdateDialog();
  ASSERT_TRUE(wintest::waitUntil([&] { return bubbles.count() == 1; }));
  EXPECT_EQ(bubbles[0][0].toString().toStdString(), "更新提示");
  EXPECT_EQ(bubbles[0][1].toString().toStdString(), "当前已经是最新版本。");
  EXPECT_EQ(bubbles[0][2].toInt(), 10000);
  EXPECT_EQ(wintest::opened(), "");
}

TEST_F(Window, HomePageFallsBackToTheServersStartPage) {
  logIn();
  // A server whose page answers the test decides.
  std::string body;
  httplib::Server pages;
  pages.Get("/orvanta/index.php", [&](const httplib::Request&, httplib::Response& res) {
    if (body == "<none>") {
      res.status = 500;
      return;
    }
    res.set_content(body, "application/json");
  });
  // A free port is bound first, so the base URL is known before serving starts on its own thread;
  // the server is stopped and joined at the end.
  const int port = pages.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { pages.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The fixture's server URL is restored afterwards, so later tests keep using the test server.
  const std::string saved = OrvaUtil::getServerUrl();
  OrvaUtil::setServerUrl(base);

  struct Case {
    std::string reply;
    std::string opened;
  };
  // Only the http URL is opened as given. An empty URL, a javascript: URL, a file: URL or a failed
  // reply all open base + "/orvanta".
  const Case cases[] = {
      {R"({"result":"success","url":"http://127.0.0.1:1/home"})", "http://127.0.0.1:1/home"},
      {R"({"result":"success","url":""})", base + "/orvanta"},
      {R"x({"result":"success","url":"javascript:alert(1)"})x", base + "/orvanta"},
      {R"({"result":"success","url":"file:///etc/passwd"})", base + "/orvanta"},
      {"<none>", base + "/orvanta"},
  };
  for (const Case& c : cases) {
    body = c.reply;
    // Clearing before each case lets the wait see only this case's open.
    wintest::clearRecords();
    window_->showMyPage();
    EXPECT_TRUE(wintest::waitUntil([&] { return !wintest::opened().empty(); })) << c.reply;
    EXPECT_EQ(wintest::opened(), c.opened + "\n") << c.reply;
  }
  OrvaUtil::setServerUrl(saved);
  pages.stop();
  serving.join();
}

// This platform has no tray (offscreen): after a login the client keeps a
// window of its own whose menu button opens the tray's menu; closing it
// minimises it, and a second start brings it back.
TEST_F(Window, WithoutATrayAWindowOfItsOwnReachesEveryMenuEntry) {
  // The offscreen platform has no tray, which is the condition this test depends on.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  StatusWindow* status = window_->statusWindow();
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isVisible());
  logIn();
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->statusText().toStdString(), "澜汐云盘");

  status->menuButton()->click();
  QMenu* menu = window_->trayMenu();
  ASSERT_TRUE(wintest::waitUntil([&] { return menu->isVisible(); }));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
  // Every entry of the open menu, the sub-menus' included, is there and
  // does its work (logout and quit have tests of their own).
  std::vector<QAction*> entries;
  // Sub-menus are flattened one level, so their entries count as reachable from the open menu.
  for (QAction* e : menu->actions()) {
    if (e->menu())
      for (QAction* sub : e->menu()->actions()) entries.push_back(sub);
    else
      entries.push_back(e);
  }
  for (const char* name : {"openSyncDir", "openPage", "instantSync", "shutDown", "pauseSync", "mistakeDel",
                           "syncInfo", "setting", "about", "instruction", "update", "logout", "quit"}) {
    QAction* entry = a(name);
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << name;
    EXPECT_TRUE(entry->isVisible() && entry->isEnabled()) << name;
  }
  menu->hide();
  a("openSyncDir")->trigger();
  EXPECT_NE(wintest::opened().find("file:///"), std::string::npos);
  a("pauseSync")->trigger();
  EXPECT_TRUE(a("continueSync")->isVisible());
  a("continueSync")->trigger();
  a("syncInfo")->trigger();
  EXPECT_TRUE(window_->syncActionView()->isVisible());
  window_->syncActionView()->hide();
  a("setting")->trigger();
  EXPECT_TRUE(window_->settingDialog()->isVisible());
  window_->settingDialog()->hide();
  a("shutDown")->trigger();
  EXPECT_TRUE(window_->powerOffArmed());
  a("shutDown")->trigger();

  // Closing only minimises; a second start brings it to the front again.
  status->close();
  EXPECT_TRUE(status->isMinimized());
  EXPECT_TRUE(status->isVisible());
  window_->newInstance();
  EXPECT_FALSE(status->isMinimized());
  // Logging out hides the status window and shows the login dialog, which is hidden again to leave
  // the shared window clean.
  a("logout")->trigger();
  EXPECT_FALSE(status->isVisible());
  EXPECT_TRUE(window_->loginDialog()->isVisible());
  window_->loginDialog()->hide();
}

}  // namespace
