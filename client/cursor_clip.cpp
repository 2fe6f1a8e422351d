// Keeping the mouse pointer inside the desktop's work area while a window is
// dragged: on every pointer move (and on a short poll, for moves the window
// is not told about) a pointer outside the area is put back at its edge,
// where the platform lets a program place the pointer.
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "client/orva_util.h"

namespace {

class CursorClip : public QObject {
 public:
  explicit CursorClip(const QRect& area) : area_(area) {
    qApp->installEventFilter(this);
    connect(&poll_, &QTimer::timeout, this, [this] { confine(); });
    poll_.start(15);
    confine();
  }
  ~CursorClip() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) confine();
    return QObject::eventFilter(watched, event);
  }

 private:
  void confine() {
    const QPoint pos = QCursor::pos();
    if (area_.contains(pos)) return;
    QCursor::setPos(qBound(area_.left(), pos.x(), area_.right()), qBound(area_.top(), pos.y(), area_.bottom()));
  }

  QRect area_;
  QTimer poll_;
};

QPointer<CursorClip>& activeClip() {
  static QPointer<CursorClip> clip;
  return clip;
}

QRect& areaOverride() {
  static QRect area;
  return area;
}

}  // namespace

QRect OrvaUtil::workArea() {
  if (areaOverride().isValid()) return areaOverride();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void OrvaUtil::setWorkAreaForTest(const QRect& area) { areaOverride() = area; }

void OrvaUtil::clipCursorToWorkArea() {
  if (!qApp) return;
  const QRect area = workArea();
  if (!area.isValid()) return;
  delete activeClip().data();
  activeClip() = new CursorClip(area);
}

void OrvaUtil::releaseCursorClip() {
  delete activeClip().data();
  activeClip() = nullptr;
}

bool OrvaUtil::isCursorClipped() { return !activeClip().isNull(); }
