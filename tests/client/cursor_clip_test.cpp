// The pointer while a window is dragged, on a real X display (xvfb-run).
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "client/modern_widget.h"
#include "client/orva_util.h"
#include "qt_support.h"

namespace {

TEST(CursorClip, APressKeepsThePointerInTheWorkAreaUntilTheRelease) {
  qttest::app();
  // Moving the real pointer with QCursor::setPos needs the xcb platform, so on any other platform,
  // offscreen included, the test is skipped rather than failed.
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  const QRect area(100, 100, 400, 300);
  OrvaUtil::setWorkAreaForTest(area);
  ModernWidget w;
  w.setGeometry(200, 200, 200, 150);
  w.show();
  qttest::mouse(&w, QEvent::MouseButtonPress, Qt::LeftButton, {20, 20}, w.mapToGlobal(QPoint(20, 20)));
  QCursor::setPos(10, 900);
  // While the press holds, the pointer is kept inside `area`. A move to (10, 900) is clamped to x
  // 100, the left edge, and y 399, the last row of 100 + 300.
  EXPECT_TRUE(qttest::waitFor([&] { return QCursor::pos() == QPoint(100, 399); })) << QCursor::pos().x() << ","
                                                                                   << QCursor::pos().y();
  qttest::mouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton, {20, 20}, w.mapToGlobal(QPoint(20, 20)));
  QCursor::setPos(10, 900);
  // The condition never holds, so this only lets events run for about 100 ms before checking that,
  // after the release, the pointer stayed where it was put.
  qttest::waitFor([] { return false; }, 100);
  EXPECT_EQ(QCursor::pos(), QPoint(10, 900));
  // Resets the test work area to an empty rectangle so it does not carry over into later tests in
  // the same process.
  OrvaUtil::setWorkAreaForTest(QRect());
}

}  // namespace
