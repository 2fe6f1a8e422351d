/*
 * Runs a busy spinner: startAnimation resets the angle and starts one repeating timer, each tick
 * moves the angle on 30 degrees and repaints, and paintEvent draws twelve capsules trailing that
 * angle with falling opacity. A timerId_ of -1 is the stopped state that every method reads.
 */
#include "client/progress_indicator.h"

#include <QPainter>
#include <QTimerEvent>

QProgressIndicator::QProgressIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
}

void QProgressIndicator::startAnimation() {
  angle_ = 0;
  // Starting while already running keeps the existing timer, so ticks never double up; only the
  // angle goes back to 0.
  if (timerId_ == -1) timerId_ = startTimer(delay_);
}

void QProgressIndicator::stopAnimation() {
  if (timerId_ != -1) killTimer(timerId_);
  timerId_ = -1;
  update();
}

void QProgressIndicator::setAnimationDelay(int delay_time) {
  const bool running = timerId_ != -1;
  if (running) killTimer(timerId_);
  delay_ = delay_time;
  // A new delay takes effect at once only while running; when stopped it is used by the next
  // start.
  timerId_ = running ? startTimer(delay_) : -1;
}

void QProgressIndicator::setDisplayWhenStop(bool is_display_when_stop) {
  displayWhenStopped_ = is_display_when_stop;
  update();
}

void QProgressIndicator::setColor(const QColor& color) {
  color_ = color;
  update();
}

void QProgressIndicator::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) return;
  angle_ = (angle_ + 30) % 360;
  update();
}

void QProgressIndicator::paintEvent(QPaintEvent*) {
  if (!displayWhenStopped_ && timerId_ == -1) return;
  const int side = qMin(width(), height());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // For a 33 px square: outer radius 16, inner 6, capsule height 10, width 3 (33 > 32, so 10 *
  // 0.3), corner radius 1.
  const int outerRadius = static_cast<int>((side - 1) * 0.5);
  const int innerRadius = static_cast<int>((side - 1) * 0.5 * 0.4);
  const int capsuleHeight = outerRadius - innerRadius;
  const int capsuleWidth = static_cast<int>(side <= 32 ? capsuleHeight * 0.35 : capsuleHeight * 0.3);
  const int capsuleRadius = capsuleWidth / 2;
  const QRect r = rect();
  const QPoint centre((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
  for (int i = 0; i < 12; ++i) {
    QColor c = color_;
    c.setAlphaF(1.0 - i / 12.0);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.save();
    p.translate(centre);
    // Capsule i sits 30 * i degrees behind the angle, so i = 0 is the opaque leader and i = 11 is
    // left at alpha 1/12.
    p.rotate(angle_ - 30 * i);
    p.drawRoundedRect(static_cast<int>(-capsuleWidth * 0.5), -(innerRadius + capsuleHeight), capsuleWidth,
                      capsuleHeight, capsuleRadius, capsuleRadius, Qt::AbsoluteSize);
    p.restore();
  }
}
