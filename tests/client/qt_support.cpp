/*
 * Implements the widget tests' Qt helpers. They build one QApplication per process on first use,
 * install translations for a scope, and send synthetic mouse and hover events straight to a
 * widget. They also poll the event loop until a condition holds, and do colour maths on grabbed
 * images. Anything that builds widgets or events needs app() to have run first, and Language calls
 * it itself. Events go through QApplication::sendEvent, so handlers have run by the time a helper
 * returns; waitFor is used for effects that arrive through timers or posted events.
 */
#include "qt_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QThread>
#include <cmath>
#include <map>

#include "client/widget_kit.h"

namespace qttest {

// argc and argv are statics because QApplication keeps references to them for its whole life. The
// lambda runs once, initialises the widget kit only after the application exists, and the instance
// is never deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "client-widgets-test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* a = new QApplication(argc, argv);
    initWidgetKit();
    return a;
  }();
  return *instance;
}

Language::Language(const char* lang) {
  app();
  // If the resource is missing, loaded_ stays false and nothing is installed; the destructor still
  // calls removeTranslator.
  loaded_ = translator_.load(QString(":/Orva/orva_%1.qm").arg(lang));
  if (loaded_) QApplication::installTranslator(&translator_);
}

Language::~Language() { QApplication::removeTranslator(&translator_); }

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, const QPoint& local, const QPoint& global) {
  // A press and a move report the button as held, while a release reports nothing held. A move's
  // own button field is NoButton, as Qt reports moves.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, Qt::MouseButton button, const QPoint& local, const QPoint& globalTo) {
  const QPoint from = w->mapToGlobal(local);
  mouse(w, QEvent::MouseButtonPress, button, local, from);
  // The local position is shifted by the same amount as the global one. For example, local (50,
  // 60) mapped to (350, 260) and dragged to (390, 290) gives a local position of (90, 90).
  mouse(w, QEvent::MouseMove, button, local + (globalTo - from), globalTo);
  mouse(w, QEvent::MouseButtonRelease, button, local + (globalTo - from), globalTo);
}

void enter(QWidget* w) {
  QEvent e(QEvent::Enter);
  QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

bool waitFor(const std::function<bool()>& test, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!test()) {
    // On timeout, the test is run once more, so a condition that became true during the last slice
    // still counts.
    if (clock.elapsed() > ms) return test();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

QImage shot(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

int distance(QRgb a, QRgb b) {
  // Alpha is ignored, and the result is the largest of the three channel differences.
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb blend(const QColor& c, int a, QRgb under) {
  // Adding 127 before dividing by 255 rounds to the nearest value. For example, a 0 channel at
  // alpha 200 over 255 gives (0 + 255 * 55 + 127) / 255 = 55.
  auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a) + 127) / 255; };
  return qRgb(mix(c.red(), qRed(under)), mix(c.green(), qGreen(under)), mix(c.blue(), qBlue(under)));
}

QRect buttonTextRoom(QPushButton* b) {
  QStyleOptionButton option;
  option.initFrom(b);
  option.text = b->text();
  return b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
}

double contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      v /= 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double x = luminance(a), y = luminance(b);
  // The lighter luminance goes on top. White against black gives (1 + 0.05) / (0 + 0.05) = 21, and
  // equal colours give 1.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QRgb commonColour(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  QRgb common = 0;
  int most = 0;
  for (const auto& c : counts)
    if (c.second > most) {
      most = c.second;
      common = c.first;
    }
  return common;
}

void saveScreenshot(QWidget* w, const std::string& name) {
  // Texts changed since the last layout pass get their room first.
  QCoreApplication::sendPostedEvents();
  if (w->layout()) w->layout()->activate();
  // ORVA_SCREENSHOT_DIR comes from the build; the folder is created if it is absent.
  QDir().mkpath(ORVA_SCREENSHOT_DIR);
  w->grab().save(QString::fromStdString(std::string(ORVA_SCREENSHOT_DIR) + "/" + name + ".png"));
}

}  // namespace qttest
