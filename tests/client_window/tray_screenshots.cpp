// The tray menu in both states on a real X display (run under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>
#include <QTranslator>

#include "client/orva_app.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/widget_kit.h"
#include "support/test_env.h"

namespace {

void settle(QWidget* w) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 2000 && !w->isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

TEST(TrayMenu, ScreenshotsOfBothStates) {
  int argc = 1;
  char arg0[] = "test_client_tray";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  orvaapp::applyAppSettings(app);
  initWidgetKit();
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/Orva/orva_zh.qm"));
  QCoreApplication::installTranslator(&translator);
  OrvaWindow window;
  window.setTranslator(&translator);
  const std::string dir = orvatest::binDir() + "/../screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  for (const char* state : {"logged_out", "logged_in"}) {
    if (std::string(state) == "logged_in") {
      OrvaUtil::setUserName("ann");
      window.loginSuccess();
    }
    QMenu* menu = window.trayMenu();
    menu->popup(QPoint(40, 40));
    settle(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->grab().save(QString::fromStdString(dir + "/tray_menu_" + state + ".png")));
    menu->hide();
  }
  window.hideDialog();
}

}  // namespace
