// On a real X display (run under xvfb-run): the tray menu in both states and
// at its first opening in a screen corner; screenshots of the settings
// pages, the login window and the activity list in both languages; and the
// contrast of every button's text (and of the title buttons' marks) against
// its background, read from the pixels on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTranslator>
#include <cmath>
#include <map>

#include "client/orva_app.h"
#include "client/orva_util.h"
#include "client/image_buttons.h"
#include "client/login_dialog.h"
#include "client/orva_window.h"
#include "client/setting_dialog.h"
#include "client/sync_action_view.h"
#include "client/widget_kit.h"
#include "client/qt_support.h"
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

// The button as it is on screen (its window's pixels): its background is
// the colour most of its pixels have, its text (or mark) the pixel that
// stands out most from it. The ratio of the two, as WCAG reckons it.
double buttonContrast(QWidget* button) {
  QWidget* top = button->window();
  const QImage shot =
      top->grab(QRect(button->mapTo(top, QPoint(0, 0)), button->size())).toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
  const QRgb background = qttest::commonColour(shot);
  double best = 1;
  for (const auto& c : counts) best = std::max(best, qttest::contrast(QColor(c.first), QColor(background)));
  return best;
}

// Every visible push button of the window: its text fits and reads at
// 4.5:1 or better; a title button's mark (no text) at 3:1 or better.
void expectReadableButtons(QWidget* window, const std::string& where) {
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (!b->isVisible() || b->width() < 4) continue;
    const std::string name = where + " [" + b->text().toStdString() + "]";
    const double ratio = buttonContrast(b);
    if (b->text().isEmpty()) {
      if (qobject_cast<StatusButton*>(b)) EXPECT_GE(ratio, 3.0) << name;
      continue;
    }
    EXPECT_GE(ratio, 4.5) << name;
    const QRect room = qttest::buttonTextRoom(b);
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), room.width()) << name << " is cut";
    EXPECT_LE(b->fontMetrics().height(), room.height()) << name << " is cut at the top and bottom";
  }
}

void save(QWidget* w, const std::string& dir, const std::string& name) {
  EXPECT_TRUE(w->grab().save(QString::fromStdString(dir + "/" + name + ".png"))) << name;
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

  // The windows in both languages: screenshots, and every button readable.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const UILANG lang : {UI_LANG_ZH, UI_LANG_EN}) {
    window.uiLangChange(lang);
    const std::string tag = lang == UI_LANG_ZH ? "zh" : "en";
    SettingDialog* settings = window.settingDialog();
    window.showSettingDialog();
    settle(settings);
    for (int page = 0; page < 5; ++page) {
      settings->tab(page)->click();
      settle(settings);
      save(settings, dir, "settings_" + tag + "_page" + std::to_string(page));
      expectReadableButtons(settings, "settings " + tag + " page " + std::to_string(page));
    }
    settings->hide();
    CSyncActionView* view = window.syncActionView();
    const QString root = QString::fromStdWString(OrvaUtil::getSyncDirW());
    for (int id : {2, 4, 6, 38}) {
      SyncActionRecord r = {{"msg_id", QString::number(id)},
                            {"file_path", root + QString::fromUtf8("/我的文件/项目/第三季度/报告/总结-%1.docx").arg(id)},
                            {"file_size", "1.5MB"}, {"action_time", "2026-12-16 01:02:03"}};
      view->addSyncMessage(r);
    }
    window.showSyncInfo();
    settle(view);
    save(view, dir, "activity_" + tag);
    expectReadableButtons(view, "activity " + tag);
    view->hide();
    LoginDialog* login = window.loginDialog();
    window.showLoginDialog();
    settle(login);
    save(login, dir, "login_" + tag);
    expectReadableButtons(login, "login " + tag);
    login->hide();
  }
  window.hideDialog();

  // A fresh window's menu, first opened in the screen's bottom-right
  // corner, is complete and lies inside the screen.
  OrvaWindow fresh;
  fresh.loginSuccess();
  QMenu* menu = fresh.trayMenu();
  menu->popup(screen.bottomRight() - QPoint(2, 2));
  settle(menu);
  EXPECT_TRUE(screen.contains(menu->geometry()));
  EXPECT_TRUE(menu->grab().save(QString::fromStdString(dir + "/tray_menu_first_opening.png")));
  menu->hide();
  fresh.hideDialog();
}

}  // namespace
