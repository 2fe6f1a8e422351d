// OrvaWindow: one "tray_msg" notification made visible. The sync-finished
// message becomes a tray bubble (and the power-off when the user armed it);
// every other id becomes a row of the activity list (the notice that the sync
// folder's files were not found a bubble as well), and the transfer ids
// set or clear the path's in-progress mark. Runs on the notification worker.
#include <json/json.h>

#include "client/orva_window.h"
#include "client/session_keeper.h"
#include "client/sync_action_view.h"
#include "client/tray_msg.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

void OrvaWindow::showSystemTrayMessage(std::string text) {
  Json::Value notice;
  if (!EncodeUtil::getJsonValue(text, notice)) return;
  if (!notice.isObject() || !notice.isMember("msg_id")) return;
  // An id beyond 32 bits is out of range as well, not folded into it.
  const int64_t id = StringUtil::toInt64(EncodeUtil::getJsonString(notice, "msg_id", "-1"));
  const TrayMsgInfo* info = (id >= 1 && id <= MSG_LAST) ? trayMsgInfo(static_cast<int>(id)) : nullptr;
  if (!info) return;

  if (info->id == MSG_SYNC_FINISHED) {
    // While the server no longer knows the session, or cannot be reached,
    // nothing was synced: no "sync finished", and no power-off behind it.
    if (sessionKeeper() && sessionKeeper()->isOffline()) return;
    emit showMessage(tr("Prompt"), tr("sync finished"));
    // The flag follows the power-off entry's data; the menu belongs to the
    // interface thread.
    if (powerOffArmed_) powerOffOS();
    return;
  }
  if (info->id == MSG_SYNC_FILES_NOT_FOUND) {
    emit showMessage(tr("Prompt"), tr("files not found, nothing deleted on the server"));
  }
  if (!syncActionView_) return;

  SyncActionRecord record;
  record["msg_id"] = QString::number(info->id);
  record["file_path"] = syncMsgFilePath(notice);
  record["error_msg"] = syncMsgErrno(notice, info->withErrno);
  record["file_size"] = info->size == TrayMsgSize::Zero ? QString("0B")
                                                        : syncMsgSize(notice, info->size == TrayMsgSize::Formatted);
  record["action_time"] = syncMsgTime(notice);

  const std::string path = EncodeUtil::getJsonString(notice, "file_path", "");
  switch (info->mark) {
    case TrayMsgMark::Set:
      if (syncActionView_->isPathSyncing(path)) return;
      syncActionView_->addSyncMessage(record);
      syncActionView_->addSyncingPath(path);
      break;
    case TrayMsgMark::Clear:
      syncActionView_->addSyncMessage(record);
      syncActionView_->removeSyncingPath(path);
      break;
    case TrayMsgMark::None:
      syncActionView_->addSyncMessage(record);
      break;
  }
}
