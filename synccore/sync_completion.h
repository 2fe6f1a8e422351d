#pragma once
// The end of a sync cycle and the progress of the current one, as the
// handler task announces them at every tick it is not paused.
class SyncHandlerTask;

// Ends the cycle (notices "tray_msg" 1 and "ui_event" 2) at the fourth check
// in a row that finds the task syncing, its queues, both transfer managers
// and the comparison passes idle and both queue tables empty, unless
// downloads are waiting for room on the disk.
void checkSyncCompleted(SyncHandlerTask* task);
// Sends "ui_event" 3 with the managers' byte totals, at most once a second.
void reportSyncProgress(SyncHandlerTask* task);
