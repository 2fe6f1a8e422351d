#include "synccore/sync_completion.h"

#include <json/json.h>

#include "include/i_local_store.h"
#include "shared/common_method_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/file_upload_manager.h"
#include "synccore/sync_handler_task.h"

namespace {

const int kIdleChecksToComplete = 4;
const char* const kSyncDone = "同步完成";

std::string msgVal(const Json::Value& members) { return file_sync_detail::compactJson(members); }

void sendCompletedNotices() {
  StringMap tray;
  tray["type"] = NOTIFY_TRAY_MSG;
  tray["msg_id"] = "1";
  tray["msg"] = kSyncDone;
  tray["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(tray);

  Json::Value state(Json::objectValue);
  state["result"] = RESULT_SUCCESS;
  state["sync_state"] = "completed";
  StringMap window;
  window["type"] = NOTIFY_UI_EVENT;
  window[KEY_EVENT_ID] = "2";
  window["msg"] = kSyncDone;
  window["msg_val"] = msgVal(state);
  window["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(window);
}

}  // namespace

SyncCycle syncCycle;

void SyncCycle::syncNowPosted() {
  std::lock_guard<std::mutex> hold(lock_);
  asked_ = true;
  neededAfter_[kOwnFiles] = neededAfter_[kShares] = ++sequence_;
}

uint64_t SyncCycle::passBegins(PassKind) {
  std::lock_guard<std::mutex> hold(lock_);
  return ++sequence_;
}

void SyncCycle::passEnded(PassKind kind, uint64_t ticket, PassResult result) {
  std::lock_guard<std::mutex> hold(lock_);
  if (result == kPassDone) {
    if (ticket > lastDone_[kind]) lastDone_[kind] = ticket;
  } else if (result == kPassFailed) {
    neededAfter_[kind] = ++sequence_;
  }
}

void SyncCycle::requestFailed() {
  std::lock_guard<std::mutex> hold(lock_);
  neededAfter_[kOwnFiles] = neededAfter_[kShares] = ++sequence_;
}

void SyncCycle::hold() {
  std::lock_guard<std::mutex> g(lock_);
  ++holds_;
}

void SyncCycle::release() {
  std::lock_guard<std::mutex> g(lock_);
  if (holds_ > 0) --holds_;
}

bool SyncCycle::completionAsked() const {
  std::lock_guard<std::mutex> hold(lock_);
  return asked_;
}

bool SyncCycle::passesDone() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (holds_ > 0) return false;
  for (int kind : {kOwnFiles, kShares}) {
    if (neededAfter_[kind] != 0 && lastDone_[kind] < neededAfter_[kind]) return false;
  }
  return true;
}

void SyncCycle::cycleEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  asked_ = false;
}

void SyncCycle::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  asked_ = false;
  neededAfter_[kOwnFiles] = neededAfter_[kShares] = 0;
  holds_ = 0;
}

void checkSyncCompleted(SyncHandlerTask* task) {
  const bool asked = syncCycle.completionAsked();
  if (!task->syncing && !asked) {
    task->idleChecks = 0;
    return;
  }
  FileDownloadManager* downloads = FileDownloadManager::getInstance();
  FileUploadManager* uploads = FileUploadManager::getInstance();
  if (task->smallQueueSize() > 0 || task->bigQueueSize() > 0) return;
  if ((downloads && !downloads->isIdle()) || (uploads && !uploads->isIdle())) return;
  // A cycle a sync-now opened waits for the passes it posted, whatever order
  // they ran in; any other one for a shares pass after the last own-files pass.
  if (asked ? syncActivityTracker.anyPassRunning() : !syncActivityTracker.isSyncIdle()) return;
  if (!syncCycle.passesDone()) return;
  // Without the local store the tables cannot be seen empty: the cycle
  // goes on.
  ILocalStore* store = m_s_db_manager_i;
  if (store == nullptr) return;
  if (store->getCount("ov_cm_sync_small") != 0 || store->getCount("ov_cm_sync_big") != 0) {
    task->idleChecks = 0;
    return;
  }
  if (++task->idleChecks < kIdleChecksToComplete) return;
  // Files the disk had no room for are still missing: the cycle is not
  // complete while they wait (the download pump tries them again). What it
  // handled is forgotten all the same, so later changes are carried out.
  if (downloads && downloads->waitingForSpace()) {
    task->idleChecks = kIdleChecksToComplete;
    handledBigActions.clear();
    handledSmallActions.clear();
    return;
  }

  task->syncing = false;
  syncCycle.cycleEnded();
  if (downloads) downloads->resetCycle();
  if (uploads) uploads->resetCycle();
  handledBigActions.clear();
  handledSmallActions.clear();
  engine_runtime::trace("同步完成\r\n");
  sendCompletedNotices();
}

void reportSyncProgress(SyncHandlerTask* task) {
  const int64_t now = engine_runtime::nowSeconds();
  const int64_t since = now - task->lastProgressTime;
  if (since < 1 && since > -1) return;
  task->lastProgressTime = now;
  FileDownloadManager* downloads = FileDownloadManager::getInstance();
  FileUploadManager* uploads = FileUploadManager::getInstance();
  const uint64_t total = (downloads ? downloads->getTotalBytes() : 0) + (uploads ? uploads->getTotalBytes() : 0);
  const uint64_t done =
      (downloads ? downloads->getCompletedBytes() : 0) + (uploads ? uploads->getCompletedBytes() : 0);

  Json::Value state(Json::objectValue);
  state["all_sync_filesize"] = StringUtil::int64ToString(total);
  state["completed_sync_filesize"] = StringUtil::int64ToString(done);
  state["result"] = RESULT_SUCCESS;
  state["sync_state"] = "syncing";
  StringMap notice;
  notice["type"] = NOTIFY_UI_EVENT;
  notice[KEY_EVENT_ID] = "3";
  notice["msg"] = "正在同步";
  notice["msg_val"] = msgVal(state);
  notice["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(notice);
}
