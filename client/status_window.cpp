/*
 * A small window that stands in for the tray. It shows an icon and a wrapped status line, and a
 * selectable notice that stays hidden until the first showNotice. Its button pops up a menu owned
 * elsewhere, just below the button, and placeInsideScreen keeps that popup within the screen's
 * available area. Closing the window only minimises it.
 */
#include "client/status_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Uses the screen under the point, otherwise the primary screen; with neither, the point is
// returned unchanged. QRect's right edge is inclusive, hence the +1. Example: area x 0..1919,
// width 300, wanted x 1800 gives min(1800, 1620) = 1620. The outer max wins when the popup is
// wider than the area, pinning it to the left edge.
QPoint placeInsideScreen(const QPoint& wanted, const QSize& size) {
  QScreen* screen = QGuiApplication::screenAt(wanted);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return wanted;
  const QRect area = screen->availableGeometry();
  const int x = std::max(area.left(), std::min(wanted.x(), area.right() + 1 - size.width()));
  const int y = std::max(area.top(), std::min(wanted.y(), area.bottom() + 1 - size.height()));
  return QPoint(x, y);
}

StatusWindow::StatusWindow(QMenu* menu, QWidget* parent) : QWidget(parent), menu_(menu) {
  iconLabel_ = new QLabel(this);
  iconLabel_->setFixedSize(32, 32);
  statusLabel_ = new QLabel(this);
  statusLabel_->setWordWrap(true);
  noticeLabel_ = new QLabel(this);
  noticeLabel_->setWordWrap(true);
  noticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noticeLabel_->hide();
  menuButton_ = new QPushButton(this);
  connect(menuButton_, &QPushButton::clicked, this, &StatusWindow::openMenu);

  auto* row = new QHBoxLayout();
  row->addWidget(iconLabel_);
  row->addWidget(statusLabel_, 1);
  auto* main = new QVBoxLayout(this);
  main->addLayout(row);
  main->addWidget(noticeLabel_);
  main->addWidget(menuButton_, 0, Qt::AlignRight);
  setMinimumWidth(260);
  reTranslateUi();
}

void StatusWindow::setStatus(const QIcon& icon, const QString& text) {
  iconLabel_->setPixmap(icon.pixmap(32, 32));
  statusLabel_->setText(text);
  setWindowIcon(icon);
}

QString StatusWindow::statusText() const { return statusLabel_->text(); }

void StatusWindow::showNotice(const QString& title, const QString& text) {
  // Without a title the notice is the text alone; otherwise the title and the text go on two
  // lines.
  noticeLabel_->setText(title.isEmpty() ? text : title + "\n" + text);
  noticeLabel_->show();
}

QString StatusWindow::noticeText() const { return noticeLabel_->text(); }

void StatusWindow::reTranslateUi() {
  setWindowTitle(tr("SyncTooltip"));
  menuButton_->setText(tr("Menu"));
}

void StatusWindow::bringToFront() {
  showNormal();
  raise();
  activateWindow();
}

void StatusWindow::openMenu() {
  if (!menu_) return;
  // The menu is filled before it is shown; its size is then final.
  menu_->ensurePolished();
  const QSize size = menu_->sizeHint();
  const QPoint below = menuButton_->mapToGlobal(QPoint(0, menuButton_->height()));
  // popup places the menu at the clamped point.
  menu_->popup(placeInsideScreen(below, size));
}

void StatusWindow::closeEvent(QCloseEvent* event) {
  // The client's only window on this desktop: closing it keeps it reachable.
  event->ignore();
  showMinimized();
}
