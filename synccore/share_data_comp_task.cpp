// The shares comparison task (received shares and group files).
#include "synccore/comp_task.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/imp_event_file_update.h"
#include "synccore/sync_completion.h"
#include "synccore/imp_share_data_comp.h"

CShareDataCompTask::CShareDataCompTask()
    : CompTask("share_task", 1, 60, "ShareDataCompTask::workProc running \r\n") {}

void CShareDataCompTask::stop() {
  stopWith("CShareDataCompTask::stop()", "CShareDataCompTask::stop success\r\n");
}

void CShareDataCompTask::runPass() {
  syncActivityTracker.noteActivity(2);
  const uint64_t ticket = syncCycle.passBegins(SyncCycle::kShares);
  const SyncCycle::PassResult result = onTimerShareDataComp();
  syncCycle.passEnded(SyncCycle::kShares, ticket, result);
  syncActivityTracker.noteActivity(3);
}

SyncCycle::PassResult CShareDataCompTask::onTimerShareDataComp() {
  if (paused) return SyncCycle::kPassSkipped;
  engine_runtime::trace("Share Doing Sync State\r\n");
  LOG_DEBUG(fileSyncLog(), "ShareDataCompTask::onTimerShareDataComp()");
  const bool folded = startUpdate(0);
  LOG_DEBUG(fileSyncLog(), "doUpdateEvent, return:" << folded);
  const int rc = runSharePass();
  LOG_DEBUG(fileSyncLog(), "doShareDataComp");
  return folded && rc == 0 ? SyncCycle::kPassDone : SyncCycle::kPassFailed;
}

int CShareDataCompTask::runSharePass() {
  ImpShareDataComp comp;
  comp.clear();
  const int rc = runComparerSteps(comp);
  comp.clear();
  return rc;
}
