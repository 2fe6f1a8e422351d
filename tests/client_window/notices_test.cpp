// The client on a desktop without a tray (offscreen), on its own session bus
// (run under dbus-run-session): notices go to the desktop's notification
// service, which a small service of this test's own records; without the
// service the status window shows the last notice. A server that cannot be
// reached shows the client offline until a request is answered again, and
// the menu entries whose opener fails name the page or folder in a message.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStringList>
#include <QTranslator>
#include <QVariantMap>
#include <vector>

#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/status_window.h"
#include "client/sync_info_dialog.h"
#include "include/i_user_manager.h"
#include "support/test_env.h"
#include "window_fixture.h"
#include "window_suite.h"

OrvaWindow* WindowSuite::window_ = nullptr;
QTranslator* WindowSuite::translator_ = nullptr;

namespace {

struct Notice {
  QString app, icon, title, text;
  int ms;
};

// The desktop's notification service as far as the client uses it.
class NotificationRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Notice> notices;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& title, const QString& text,
              const QStringList&, const QVariantMap&, int ms) {
    notices.push_back({app, icon, title, text, ms});
    return static_cast<uint>(notices.size());
  }
};

const char* const kService = "org.freedesktop.Notifications";

class Notices : public WindowSuite {
 protected:
  void SetUp() override {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    if (window_->isLoggedIn()) window_->logoutSuccess();
    WindowSuite::SetUp();
  }
  void TearDown() override { stopService(); }

  // The service lives on a connection of its own, as another program's would.
  void startService() {
    bus_.reset(new QDBusConnection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notices")));
    ASSERT_TRUE(bus_->registerObject("/org/freedesktop/Notifications", &recorder_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus_->registerService(kService));
  }
  void stopService() {
    if (!bus_) return;
    bus_->unregisterService(kService);
    bus_->unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("notices");
    bus_.reset();
  }
  static void logIn() {
    ASSERT_TRUE(OrvaUtil::userManager->login("corp", "ann", "pw"));
    OrvaUtil::setUserName("ann");
    window_->loginSuccess();
  }
  static QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

  NotificationRecorder recorder_;
  std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(Notices, WithoutATrayTheDesktopsServiceShowsEachBubble) {
  startService();
  logIn();
  wintest::server().setUpdateInfo("1.0.0.0", wintest::server().baseUrl() + "/dl");
  struct Case {
    std::function<void()> cause;
    const char *title, *text;
    int ms;
  };
  const Case cases[] = {
      {[] { wintest::engineSend(R"({"type":"tray_msg","msg_id":"1"})"); }, "提示", "同步完成", 2000},
      {[] { window_->showUpdateDialog(); }, "更新提示", "当前已经是最新版本。", 10000},
      {[] { wintest::engineSend(R"({"type":"tray_msg","msg_id":"40","file_path":"/x"})"); }, "提示",
       "未找到同步目录中的文件,服务端的文件没有删除", 2000},
  };
  for (const Case& c : cases) {
    recorder_.notices.clear();
    c.cause();
    ASSERT_TRUE(wintest::waitUntil([&] { return !recorder_.notices.empty(); })) << c.text;
    const Notice& n = recorder_.notices.front();
    EXPECT_EQ(n.title.toStdString(), c.title);
    EXPECT_EQ(n.text.toStdString(), c.text);
    EXPECT_EQ(n.ms, c.ms) << c.text;
    EXPECT_EQ(n.icon.toStdString(), "dialog-information");
    EXPECT_EQ(n.app.toStdString(), "澜汐云盘");
  }
  // The service took them: the status window has nothing to show.
  EXPECT_EQ(window_->statusWindow()->noticeText(), "");
}

TEST_F(Notices, WithNeitherTrayNorServiceTheStatusWindowShowsTheLastNotice) {
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
  logIn();
  StatusWindow* status = window_->statusWindow();
  wintest::engineSend(R"({"type":"tray_msg","msg_id":"1"})");
  EXPECT_TRUE(wintest::waitUntil([&] { return status->noticeText() == QString::fromUtf8("提示\n同步完成"); }))
      << status->noticeText().toStdString();
  wintest::server().setUpdateInfo("1.0.0.0", wintest::server().baseUrl() + "/dl");
  window_->showUpdateDialog();
  EXPECT_TRUE(wintest::waitUntil(
      [&] { return status->noticeText() == QString::fromUtf8("更新提示\n当前已经是最新版本。"); }))
      << status->noticeText().toStdString();
  EXPECT_TRUE(status->isVisible());
}

// The server stops (an outage): from the first request that cannot connect
// the client is offline (icon off, the tip and the status window say so, no
// "sync finished"); the first answered request after the restart ends it.
TEST_F(Notices, AnUnreachableServerShowsOfflineUntilARequestIsAnswered) {
  startService();
  logIn();
  const QString online = QString::fromUtf8("澜汐云盘");
  const QString offline = QString::fromUtf8("澜汐云盘\n离线：无法连接服务器");
  const QImage onIcon = iconImage(QIcon(":/Orva/Resources/image/orva_on.png"));
  const QImage offIcon = iconImage(QIcon(":/Orva/Resources/image/orva_off.png"));
  StatusWindow* status = window_->statusWindow();
  ASSERT_TRUE(wintest::waitUntil([&] { return window_->trayIcon()->toolTip() == online; }));
  EXPECT_EQ(iconImage(window_->trayIcon()->icon()), onIcon);

  // The space figures are the client's own requests; the engine's go the same way.
  const auto ask = [] {
    window_->iconActivated(QSystemTrayIcon::Context);
    return true;
  };
  wintest::server().stop();
  EXPECT_TRUE(wintest::waitUntil([&] { return ask() && window_->trayIcon()->toolTip() == offline; }))
      << window_->trayIcon()->toolTip().toStdString();
  EXPECT_TRUE(window_->isOffline());
  EXPECT_EQ(status->statusText(), offline);
  EXPECT_EQ(iconImage(window_->trayIcon()->icon()), offIcon);
  // The small sync-information window says why, not that a login is under way.
  EXPECT_TRUE(wintest::waitUntil(
      [&] { return window_->syncInfoDialog()->infoText() == QString::fromUtf8("离线：无法连接服务器"); }))
      << window_->syncInfoDialog()->infoText().toStdString();

  recorder_.notices.clear();
  QSignalSpy bubbles(window_, &OrvaWindow::trayBubbleShown);
  wintest::engineSend(R"({"type":"tray_msg","msg_id":"1"})");
  wintest::engineSend(R"({"type":"tray_msg","msg_id":"40","file_path":"/x"})");
  ASSERT_TRUE(wintest::waitUntil([&] { return bubbles.count() >= 1; }));
  EXPECT_EQ(bubbles.count(), 1);
  EXPECT_NE(bubbles[0][1].toString().toStdString(), "同步完成");

  ASSERT_TRUE(wintest::server().start());
  EXPECT_TRUE(wintest::waitUntil([&] { return ask() && window_->trayIcon()->toolTip() == online; }))
      << window_->trayIcon()->toolTip().toStdString();
  EXPECT_FALSE(window_->isOffline());
  EXPECT_EQ(status->statusText(), online);
  EXPECT_EQ(iconImage(window_->trayIcon()->icon()), onIcon);
}

// No opener on the system (exit 127): the entry tells the user what to open.
TEST_F(Notices, AnEntryWhoseOpenerFailsNamesThePageOrFolder) {
  logIn();
  const QString folder = "/home/ann/澜汐 云盘";
  OrvaUtil::setSyncDirW(folder.toStdWString());
  orvatest::ScopedEnv opener("ORVA_OPEN_COMMAND", "/nonexistent/xdg-open");
  const std::string site = wintest::server().baseUrl() + "/orvanta/index.php?r=site/";
  struct Case {
    const char* entry;
    std::string shown;
    const char* says;
  };
  const Case cases[] = {
      {"openSyncDir", folder.toStdString(), "文件夹无法打开，请手动打开："},
      {"openPage", site + "home", "网页无法打开，请在浏览器中手动打开："},
      {"mistakeDel", site + "recycle", "网页无法打开，请在浏览器中手动打开："},
      {"instruction", site + "helpWindows", "网页无法打开，请在浏览器中手动打开："},
  };
  for (const Case& c : cases) {
    if (QMessageBox* box = window_->openFailedMessage()) box->hide();
    window_->action(c.entry)->trigger();
    const std::string expected = std::string(c.says) + "\n" + c.shown;
    EXPECT_TRUE(wintest::waitUntil([&] {
      QMessageBox* box = window_->openFailedMessage();
      return box && box->isVisible() && box->text().toStdString() == expected;
    })) << c.entry << ": " << (window_->openFailedMessage() ? window_->openFailedMessage()->text().toStdString() : "");
  }
  window_->openFailedMessage()->hide();
  // An opener that works shows no message.
  orvatest::ScopedEnv working("ORVA_OPEN_COMMAND", "/bin/true");
  window_->action("instruction")->trigger();
  EXPECT_FALSE(window_->openFailedMessage()->isVisible());
}

}  // namespace

#include "notices_test.moc"
