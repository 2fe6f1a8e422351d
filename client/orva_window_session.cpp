// OrvaWindow: the notification queue, its worker and the dispatch of the
// engine's notifications.
#include <json/json.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "client/about_dialog.h"
#include "client/client_log.h"
#include "client/login_dialog.h"
#include "client/notify_queue_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/setting_dialog.h"
#include "client/sync_action_view.h"
#include "client/sync_dialog.h"
#include "client/sync_info_dialog.h"
#include "client/sync_thread.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_user_manager.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

namespace {

// The one queue pointer shared by every OrvaWindow, held in a function-local static and returned
// by reference so that start and stop can set and clear it in place.
NotifyQueueThread*& queuePointer() {
  static NotifyQueueThread* queue = nullptr;
  return queue;
}

// Compares two strings after lowercasing both, so a notification type matches whatever its case.
bool sameNoCase(const std::string& a, const std::string& b) {
  return StringUtil::toLower(a) == StringUtil::toLower(b);
}

}  // namespace

NotifyQueueThread* OrvaWindow::notifyQueue() { return queuePointer(); }

void OrvaWindow::startNotifyThread() {
  NotifyQueueThread*& queue = queuePointer();
  // A second call while a queue exists does nothing, so the first window to start stays the
  // queue's window.
  if (queue) return;
  queue = new NotifyQueueThread();
  queue->setWindow(this);
  // The engine and the monitor get the same callback with the queue's address passed as an integer
  // context, so both feed the one queue; either one may be absent and is then skipped.
  if (OrvaUtil::syncEngine)
    OrvaUtil::syncEngine->setNotifyCallback(&NotifyQueueThread::EngineNotifyCallback, reinterpret_cast<intptr_t>(queue));
  if (OrvaUtil::monitor)
    OrvaUtil::monitor->setNotifyCallback(&NotifyQueueThread::EngineNotifyCallback, reinterpret_cast<intptr_t>(queue));
  queue->start();
}

void OrvaWindow::stopNotifyThread() {
  NotifyQueueThread*& queue = queuePointer();
  if (!queue) return;
  queue->requestStop();
  // The worker tests its flag at least every 200 ms; a handler that hangs is
  // left behind after the wait.
  queue->waitForEnd(2);
  // A worker still running after the wait is terminated before the queue is deleted; clearing the
  // shared pointer lets a later startNotifyThread build a new queue.
  queue->terminate();
  delete queue;
  queue = nullptr;
}

void OrvaWindow::dispatchNotification(const std::string& text) {
  Json::Value v;
  // Text that is not JSON, is not an object, or has no "type" is dropped silently, and any type
  // other than the two handled ones is ignored.
  if (!EncodeUtil::getJsonValue(text, v) || !v.isObject() || !v.isMember("type")) return;
  const std::string type = EncodeUtil::jsonToString(v["type"], "");
  if (sameNoCase(type, NOTIFY_TRAY_MSG))
    showSystemTrayMessage(text);
  else if (sameNoCase(type, NOTIFY_UI_EVENT))
    doNotifyToUIAction(text);
}

void OrvaWindow::doNotifyToUIAction(std::string text) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(text, v) || !v.isObject() || !v.isMember("event_id")) return;
  // A missing event_id reads as "-1" and so matches no branch.
  const int64_t id = StringUtil::toInt64(EncodeUtil::jsonToString(v["event_id"], "-1"));
  if (id == 1) {
    // Enabling an enabled action changes nothing: no read of the GUI's state here.
    emit enablePauseSyncActionSignal(true);
  } else if (id == 2 || id == 3) {
    // Ids 2 and 3 both hand msg_val to the sync-info dialog; an empty value or a dialog not yet
    // made skips it.
    const std::string value = EncodeUtil::getJsonString(v, "msg_val", "");
    if (!value.empty() && syncInfoDialog_) syncInfoDialog_->showSyncState(value);
  }
}
