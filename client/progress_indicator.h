#pragma once
// QProgressIndicator: a busy spinner of twelve capsules round a centre; the
// opaque one moves on 30 degrees per tick, the others fade behind it. It
// draws nothing while stopped unless told to.
#include <QColor>
#include <QWidget>

class QProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit QProgressIndicator(QWidget* parent = nullptr);

  bool isAnimated() const { return timerId_ != -1; }
  int animationDelay() const { return delay_; }
  bool isDisplayedWhenStopped() const { return displayWhenStopped_; }
  const QColor& color() const { return color_; }
  // Degrees of the opaque capsule, clockwise from straight up.
  int angle() const { return angle_; }

 public slots:
  void startAnimation();
  void stopAnimation();
  void setAnimationDelay(int delay_time);
  void setDisplayWhenStop(bool is_display_when_stop);
  void setColor(const QColor& color);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int angle_ = 0;
  int timerId_ = -1;
  int delay_ = 40;
  bool displayWhenStopped_ = false;
  QColor color_ = Qt::black;
};
