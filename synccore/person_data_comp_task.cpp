// The own-files comparison task.
#include "synccore/comp_task.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/imp_event_file_update.h"
#include "synccore/imp_person_data_comp.h"

CPersonDataCompTask::CPersonDataCompTask()
    : CompTask("persion_task", 0, 5, "PersonDataCompTask::workProc running\r\n") {}

void CPersonDataCompTask::stop() {
  stopWith("CPersonDataCompTask::stop()", "CPersonDataCompTask::stop success\r\n");
}

void CPersonDataCompTask::runPass() {
  engine_runtime::trace("DOING_SYNC_STATE\r\n");
  syncActivityTracker.noteActivity(0);
  if (!paused) {
    startUpdate(0);
    runPersonPass();
  }
  syncActivityTracker.noteActivity(1);
}

void CPersonDataCompTask::runPersonPass() {
  ImpPersonDataComp comp;
  comp.clear();
  // The flag is used up by a pass that received the listing; one whose
  // listing failed leaves it for the next pass.
  if (fullListing.exchange(false)) comp.fullListing = true;
  runComparerSteps(comp);
  if (comp.fullListing && !comp.listed && !syncStopFlag) fullListing = true;
  comp.clear();
}
