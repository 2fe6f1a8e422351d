#pragma once
// DesktopNotifier: a notice through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), for desktops without a
// tray that could show it as a bubble. The call is asynchronous; a desktop
// without the service (no session bus, nobody owns the name, an error reply)
// gives failed() with the notice, so that the client can show it itself.
#include <QObject>
#include <QString>

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QObject* parent = nullptr);

  // One notice: the program's name, the title and text of the bubble, the
  // information icon, shown for `ms` milliseconds.
  void notify(const QString& appName, const QString& title, const QString& text, int ms);

 signals:
  void failed(QString title, QString text);
};
