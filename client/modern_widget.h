#pragma once
// ModernWidget: the base of the client's frameless windows. A press with any
// mouse button on the window (its background or a child that passes the press
// on) lets the user drag the window; while a button is held the pointer is
// kept inside the desktop's work area.
#include <QWidget>

class ModernWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ModernWidget(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The last press in the window's coordinates; -1 while no drag is under way.
  int pressX_ = -1;
  int pressY_ = -1;
};
