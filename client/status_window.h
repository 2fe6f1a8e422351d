#pragma once
// StatusWindow: the client's own small window on a desktop without a tray
// (QSystemTrayIcon::isSystemTrayAvailable false). From a login to the next
// logout it shows what the tray icon would: its icon, the status that the
// tray tip shows, and a menu button that opens the tray's own menu with all
// its actions. Closing it minimises it, so the client stays reachable. On a
// desktop without a notification service either, it also shows the last
// notice the tray would have shown as a bubble.
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StatusWindow(QMenu* menu, QWidget* parent = nullptr);

  void setStatus(const QIcon& icon, const QString& text);
  QString statusText() const;
  // The last notice (title and text), below the status.
  void showNotice(const QString& title, const QString& text);
  QString noticeText() const;
  QPushButton* menuButton() const { return menuButton_; }
  void reTranslateUi();
  // Shows it normal, raised and active (after a login, a second start).
  void bringToFront();

 public slots:
  // The tray menu below the button, kept inside the screen.
  void openMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QMenu* menu_;
  QLabel* iconLabel_;
  QLabel* statusLabel_;
  QLabel* noticeLabel_;
  QPushButton* menuButton_;
};

// Moves a popup whose top-left corner would be `wanted` so that it lies
// wholly inside the available area of the screen at that point.
QPoint placeInsideScreen(const QPoint& wanted, const QSize& size);
