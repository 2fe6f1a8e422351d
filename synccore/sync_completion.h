#pragma once
// The end of a sync cycle and the progress of the current one, as the
// handler task announces them at every tick it is not paused.
//
// A cycle ends (notices "tray_msg" 1 and "ui_event" 2) at the fourth check in
// a row that finds its work done: the handler's queues, both transfer
// managers and both queue tables empty, no comparison pass running, and
// SyncCycle::passesDone. A cycle is opened by the first action the handler
// takes, or by a sync-now run, which ends with its notices even when its
// passes find nothing to do.
//
// SyncCycle is the one place that decides whether the passes and the work
// outside the queues let a cycle end; anything that must keep a cycle open
// uses it:
//   - a comparison pass reports its begin and its end (passBegins,
//     passEnded): a pass that failed (its listing or one of its requests)
//     keeps the cycle open until a later pass of its kind succeeds;
//   - a request of the cycle that failed outside a pass (requestFailed)
//     keeps it open until a later pass of each kind succeeds;
//   - work that is waiting and will be done without another pass holds the
//     cycle (hold / release, counted).
// What is merely refused (a file that cannot be read, a name the server
// refuses) is told and does not keep a cycle open.
#include <cstdint>
#include <mutex>

class SyncHandlerTask;

class SyncCycle {
 public:
  enum PassKind { kOwnFiles = 0, kShares = 1 };
  enum PassResult { kPassDone, kPassFailed, kPassSkipped };

  // A sync-now run is about to post its two passes: the cycle ends with its
  // notices once a pass of each kind that began after this call succeeded.
  void syncNowPosted();
  // A comparison pass begins; the ticket goes back with passEnded.
  uint64_t passBegins(PassKind kind);
  // The pass ended: done, failed (listing or a request), or skipped (paused).
  void passEnded(PassKind kind, uint64_t ticket, PassResult result);
  // A request outside the passes failed (a lost session, the network gone):
  // a pass of each kind must succeed after it.
  void requestFailed();
  // Work that waits outside the queues and the transfer managers.
  void hold();
  void release();

  // A sync-now asked for the notices of the current cycle.
  bool completionAsked() const;
  // No failure since the last successful pass of each kind, the passes a
  // sync-now asked for have run, and nothing holds the cycle.
  bool passesDone() const;
  // The notices went out: a later cycle begins afresh.
  void cycleEnded();
  // The engine stopped.
  void reset();

 private:
  mutable std::mutex lock_;
  uint64_t sequence_ = 0;
  bool asked_ = false;
  // A pass of each kind that began after this point must succeed (0: none).
  uint64_t neededAfter_[2] = {0, 0};
  // The ticket of the newest successful pass of each kind.
  uint64_t lastDone_[2] = {0, 0};
  int holds_ = 0;
};

extern SyncCycle syncCycle;

// Ends the cycle when its work is done (see above) and no download waits
// for room on the disk.
void checkSyncCompleted(SyncHandlerTask* task);
// Sends "ui_event" 3 with the managers' byte totals, at most once a second.
void reportSyncProgress(SyncHandlerTask* task);
