/*
 * notify sends an asynchronous Notify call on the session bus. When there is no bus, or the reply
 * is an error (including no answer within the timeout), the notice is logged and failed() is
 * emitted with it. A successful reply emits nothing.
 */
#include "client/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include "client/client_log.h"

namespace {

// The service name also serves as the interface name in the method call below.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
// The icon of the tray's information bubble, by its freedesktop name.
const char* const kInformationIcon = "dialog-information";
// A service that does not answer within this time counts as absent.
constexpr int kReplyTimeoutMs = 5000;

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::notify(const QString& appName, const QString& title, const QString& text, int ms) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    LOG_ERROR(uiLog(), "没有会话总线，通知无法显示: " << text.toStdString());
    emit failed(title, text);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  // The arguments follow Notify's order: app name, replaces-id 0 (a new notice), icon, summary,
  // body, no actions, no hints, and the expiry in milliseconds.
  call << appName << 0u << QString(kInformationIcon) << title << text << QStringList() << QVariantMap() << ms;
  // The watcher is owned by the notifier and deleted later in its own handler; title and text are
  // captured by value, so they outlive this call.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text] {
    watcher->deleteLater();
    if (!watcher->isError()) return;
    LOG_ERROR(uiLog(), "桌面通知服务不可用(" << watcher->error().name().toStdString() << "): " << text.toStdString());
    emit failed(title, text);
  });
}
