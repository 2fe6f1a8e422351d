#pragma once
// SyncThread: brings the local side up to date after a login, off the GUI
// thread: a full disk scan, then the file monitor, then the sync engine
// (initialised, monitor attached, started, switched to timed or manual mode
// by the user's auto-sync setting). The main window owns one object and
// starts it after each login and each move of the sync folder.
//
// Between its steps the thread ends early when the client quits (the
// process-wide quit flag) or the user logs out (the thread's cancel flag);
// both stop a running scan through IDiskScan::stop themselves. A scanner,
// monitor, engine or parameter store that is not there skips its step.
#include <atomic>

#include <QThread>

class SyncThread : public QThread {
  Q_OBJECT

 public:
  explicit SyncThread(QObject* parent = nullptr);

  // Starts the steps unless they are running; clears the cancel flag first.
  // False when the thread was still running.
  bool startSync();
  // Asks a running thread to end after its current step (logout).
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

  // The process-wide quit flag: set once by the quit sequence, never cleared.
  static void setQuitFlag() { quitFlag_ = true; }
  static bool quitFlag() { return quitFlag_; }

 protected:
  void run() override;

 private:
  bool shouldEnd() const { return quitFlag_ || cancelled_; }
  void scanDisk();
  void startMonitor();
  void startSyncEngine();

  std::atomic<bool> cancelled_{false};
  static std::atomic<bool> quitFlag_;
};
