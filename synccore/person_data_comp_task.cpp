// The own-files comparison task.
#include "include/i_disk_scan.h"
#include "include/i_file_monitor.h"
#include "synccore/comp_task.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/imp_event_file_update.h"
#include "synccore/imp_person_data_comp.h"
#include "synccore/sync_completion.h"

CPersonDataCompTask::CPersonDataCompTask()
    : CompTask("persion_task", 0, 5, "PersonDataCompTask::workProc running\r\n") {}

void CPersonDataCompTask::stop() {
  stopWith("CPersonDataCompTask::stop()", "CPersonDataCompTask::stop success\r\n");
}

namespace {

// The watcher may have missed changes (its queue overflowed, or a folder has
// no watch): a full scan records them before the pass folds the events.
void scanWhenChangesWereMissed() {
  IFileMonitor* monitor = m_s_file_monitor_i;
  IDiskScan* scan = m_s_disk_scan_i;
  if (monitor == nullptr || scan == nullptr || !monitor->needsFullScan()) return;
  LOG_ERROR(fileSyncLog(), "the file watcher missed changes: full scan");
  scan->scan();
}

}  // namespace

void CPersonDataCompTask::runPass() {
  engine_runtime::trace("DOING_SYNC_STATE\r\n");
  syncActivityTracker.noteActivity(0);
  const uint64_t ticket = syncCycle.passBegins(SyncCycle::kOwnFiles);
  SyncCycle::PassResult result = SyncCycle::kPassSkipped;
  if (!paused) {
    scanWhenChangesWereMissed();
    const bool folded = startUpdate(0);
    const int rc = runPersonPass();
    result = folded && rc == 0 ? SyncCycle::kPassDone : SyncCycle::kPassFailed;
  }
  syncCycle.passEnded(SyncCycle::kOwnFiles, ticket, result);
  syncActivityTracker.noteActivity(1);
}

int CPersonDataCompTask::runPersonPass() {
  ImpPersonDataComp comp;
  comp.clear();
  // The flag is used up by a pass that received the listing; one whose
  // listing failed leaves it for the next pass.
  if (fullListing.exchange(false)) comp.fullListing = true;
  const int rc = runComparerSteps(comp);
  if (comp.fullListing && !comp.listed && !syncStopFlag) fullListing = true;
  comp.clear();
  return rc;
}
