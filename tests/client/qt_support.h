#pragma once
// Qt helpers of the widget tests: one application for the process, the
// client's translations, synthetic mouse events and pixel checks on grab().
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTranslator>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QPushButton;

namespace qttest {

QApplication& app();
// Installs ":/Orva/orva_<lang>.qm" ("zh" or "en") for the object's life.
class Language {
 public:
  explicit Language(const char* lang);
  ~Language();
  bool loaded() const { return loaded_; }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};

// Sends a mouse event with the given local and global positions.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, const QPoint& local, const QPoint& global);
// Press at `local` (global from the widget's position), move to `globalTo`, release there.
void drag(QWidget* w, Qt::MouseButton button, const QPoint& local, const QPoint& globalTo);
void enter(QWidget* w);
void leave(QWidget* w);
// Processes events until the test holds or about `ms` milliseconds passed; the test's value.
bool waitFor(const std::function<bool()>& test, int ms = 3000);
// The widget as drawn now.
QImage shot(QWidget* w);
// Colour distance (largest channel difference).
int distance(QRgb a, QRgb b);
// `c` with alpha `a` (0..255) over the opaque `under`.
QRgb blend(const QColor& c, int a, QRgb under);
// The rectangle a push button's style leaves for its text (the borders and
// padding of its style sheet taken off).
QRect buttonTextRoom(QPushButton* b);
// WCAG contrast ratio of two colours (relative luminance, 1 to 21).
double contrast(const QColor& a, const QColor& b);
// The colour most pixels of the image have.
QRgb commonColour(const QImage& image);
// Saves a screenshot under the build's screenshots folder.
void saveScreenshot(QWidget* w, const std::string& name);

}  // namespace qttest
