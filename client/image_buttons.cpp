/*
 * Three picture-driven buttons that share one state number: 0 normal, 1 under the pointer, 2
 * pressed, and for ToolButton also 3 current. PushButton draws one quarter-width slice of a single
 * horizontal strip, StatusButton draws a whole picture per state from its map, and ToolButton
 * switches its icon per state and paints a gradient beneath the standard tool-button drawing. Each
 * handles its own press and release and triggers its click itself.
 */
#include "client/image_buttons.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "client/widget_kit.h"

// --- PushButton ---------------------------------------------------------------

PushButton::PushButton(QWidget* parent) : QPushButton(parent) { initWidgetKit(); }

// The strip is split into four equal frames: an 80×20 picture gives 20×20 frames, the button is
// fixed at 20×20, and state 2 draws columns 40 to 59.
void PushButton::loadPixmap(const QString& path) {
  strip_.load(path);
  frameWidth_ = strip_.width() / 4;
  frameHeight_ = strip_.height();
  setFixedSize(frameWidth_, frameHeight_);
}

void PushButton::enterEvent(QEvent*) {
  state_ = 1;
  update();
}

void PushButton::leaveEvent(QEvent*) {
  state_ = 0;
  update();
}

// Only a left press counts; other buttons leave the state unchanged.
void PushButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  state_ = 2;
  update();
}

// A release without an earlier left press is ignored.
void PushButton::mouseReleaseEvent(QMouseEvent*) {
  if (!pressed_) return;
  // Wherever the release happens, a left press ends in a click.
  pressed_ = false;
  state_ = 1;
  update();
  emit clicked(false);
}

void PushButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The source rectangle selects frame number state_ in the strip.
  painter.drawPixmap(rect(), strip_, QRect(frameWidth_ * state_, 0, frameWidth_, frameHeight_));
}

// --- StatusButton -------------------------------------------------------------

StatusButton::StatusButton(const QMap<int, QString>& images, QWidget* parent)
    : QPushButton(parent), images_(images) {
  initWidgetKit();
}

// Pictures for states 0, 1 and 2 of the close buttons.
QMap<int, QString> StatusButton::closeImages() {
  return {{0, ":/Orva/Resources/image/close_button_normal.png"},
          {1, ":/Orva/Resources/image/close_button_enter.png"},
          {2, ":/Orva/Resources/image/close_button_press.png"}};
}

// updateGeometry is needed because sizeHint depends on the state-0 picture.
void StatusButton::setStatusImages(const QMap<int, QString>& images) {
  images_ = images;
  updateGeometry();
  update();
}

// The hint is the state-0 picture's size, or QPushButton's default when there is no state-0
// picture.
QSize StatusButton::sizeHint() const {
  const auto it = images_.find(0);
  if (it == images_.end()) return QPushButton::sizeHint();
  return QPixmap(it.value()).size();
}

void StatusButton::enterEvent(QEvent*) {
  state_ = 1;
  update();
}

void StatusButton::leaveEvent(QEvent*) {
  state_ = 0;
  update();
}

// Any mouse button presses; the release that follows always calls click() and returns the state to
// 0, not 1.
void StatusButton::mousePressEvent(QMouseEvent*) {
  state_ = 2;
  update();
}

void StatusButton::mouseReleaseEvent(QMouseEvent*) {
  state_ = 0;
  update();
  click();
}

// A state without a picture draws nothing; the picture is loaded on every paint, and the button is
// resized to match it.
void StatusButton::paintEvent(QPaintEvent*) {
  const auto it = images_.find(state_);
  if (it == images_.end()) return;
  const QPixmap image(it.value());
  if (size() != image.size()) resize(image.size());
  QPainter painter(this);
  painter.drawPixmap(0, 0, image);
}

// --- ToolButton -----------------------------------------------------------------

ToolButton::ToolButton(const QMap<int, QString>& images, QWidget* parent) : QToolButton(parent), images_(images) {
  initWidgetKit();
  QPalette text = palette();
  text.setColor(QPalette::ButtonText, QColor(230, 230, 230, 255));
  setPalette(text);
  QFont bold = font();
  bold.setWeight(75);
  setFont(bold);
  updateIcon();
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // "border: none" keeps the platform style from drawing its own panel over
  // the gradient: the tab is only the gradient, the icon and the text.
  setStyleSheet("QToolButton{background-color: transparent; border: none;}QToolButton::menu-indicator{image: None;}");
}

// setCurrent does not change the icon; the icon follows the state only on enter, leave, press and
// release.
void ToolButton::setCurrent(bool on) {
  current_ = on;
  state_ = on ? 3 : 0;
  update();
}

// A state missing from the map keeps the previous icon.
void ToolButton::updateIcon() {
  const auto it = images_.find(state_);
  if (it != images_.end()) setIcon(QIcon(QPixmap(it.value())));
}

void ToolButton::enterEvent(QEvent* event) {
  state_ = 1;
  updateIcon();
  update();
  // Enter and leave still reach QToolButton, while press and release bypass it and call click()
  // themselves.
  QToolButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent* event) {
  state_ = 0;
  updateIcon();
  update();
  QToolButton::leaveEvent(event);
}

void ToolButton::mousePressEvent(QMouseEvent*) {
  state_ = 2;
  updateIcon();
  update();
}

void ToolButton::mouseReleaseEvent(QMouseEvent*) {
  state_ = 0;
  updateIcon();
  update();
  click();
}

void ToolButton::paintEvent(QPaintEvent* event) {
  // A current tab keeps its look under the pointer.
  if (current_) state_ = 3;
  QColor stops[3];
  bool fill = true;
  // State 1 is a flat light blue, state 2 a flat darker blue, and state 3 fades from transparent
  // at the top to alpha 150 at the bottom; state 0 draws no fill.
  switch (state_) {
    case 1:
      stops[0] = stops[1] = stops[2] = QColor(90, 150, 240, 200);
      break;
    case 2:
      stops[0] = stops[1] = stops[2] = QColor(20, 100, 200, 200);
      break;
    case 3:
      stops[0] = QColor(20, 100, 200, 0);
      stops[1] = QColor(20, 100, 200, 100);
      stops[2] = QColor(20, 100, 200, 150);
      break;
    default:
      fill = false;
  }
  if (fill) {
    QPainter painter(this);
    // The gradient runs from the top-left to the bottom-left, so it is vertical.
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, stops[0]);
    gradient.setColorAt(0.5, stops[1]);
    gradient.setColorAt(1, stops[2]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRect(rect());
  }
  // The painter above lives only inside the if block and has ended before the base class paints
  // the icon and text over the gradient.
  QToolButton::paintEvent(event);
}
