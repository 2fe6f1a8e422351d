#pragma once
// The image buttons of the client's windows:
//   PushButton   - drawn from one strip of four equal frames (normal, hover,
//                  pressed, unused); clicks only after a left-button press;
//   StatusButton - one picture per state (the title-area buttons); takes the
//                  size of its picture;
//   ToolButton   - the settings window's page tabs: an icon above a bold
//                  light text on a gradient for the hover, pressed and
//                  current states.
// States: 0 normal, 1 hover, 2 pressed (3 current, tabs only).
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

class PushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit PushButton(QWidget* parent = nullptr);
  // Loads the strip; the button takes the size of one frame.
  void loadPixmap(const QString& path);
  int state() const { return state_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = 0;
  QPixmap strip_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool pressed_ = false;
};

class StatusButton : public QPushButton {
  Q_OBJECT

 public:
  explicit StatusButton(const QMap<int, QString>& images, QWidget* parent = nullptr);
  // The title areas' close set ("close_button_normal/enter/press.png").
  static QMap<int, QString> closeImages();
  void setStatusImages(const QMap<int, QString>& images);
  int state() const { return state_; }
  // The size of the normal picture, so that layouts give the button its size.
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = 0;
  QMap<int, QString> images_;
};

class ToolButton : public QToolButton {
  Q_OBJECT

 public:
  explicit ToolButton(const QMap<int, QString>& images, QWidget* parent = nullptr);
  void setCurrent(bool on);
  bool isCurrent() const { return current_; }
  // Shows the icon of the present state when the map has one.
  void updateIcon();
  int state() const { return state_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool current_ = false;
  int state_ = 0;
  QMap<int, QString> images_;
};
