#pragma once
// The sync engine's process-wide values and objects: the collaborators'
// pointers, the notification callback, the stop and trace flags, the sync
// root, the size limit, the state the own-files listing keeps between passes,
// the lists several engine threads share, the sync-now record and the log
// objects. They exist from the moment the library is loaded until it is
// unloaded; the values keep their contents across logins (init and start
// reset what a new login needs).
//
// The facade writes the pointers and plain values from the client's thread
// (before the engine starts, or while it stops); every engine thread reads
// them without a lock. The flags are atomic because the loops read them while
// another thread sets them. The shared lists each hold a re-entrant lock of
// their own, taken for one operation at a time.
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>

#include "include/file_info.h"
#include "include/i_file_monitor.h"

class ILocalStore;
class INetControl;
class IParamManager;
class IUserManager;
class IUpload;
class IDownload;
class IDiskScan;
class LogWriter;

// ---- collaborators (null at load) ----
// The file watcher; null while detached. Local deletions tell it to
// disregard their paths only when it is set.
extern IFileMonitor* m_s_file_monitor_i;
// The local store; every database access tests it.
extern ILocalStore* m_s_db_manager_i;
// The server-request object; the server operations test it.
extern INetControl* m_s_net_control_i;
// The parameter store.
extern IParamManager* m_s_param_manager_i;
// The user manager: kept, never called by the engine.
extern IUserManager* m_s_user_manager_i;
// The upload queue and the download service of the transfer library.
extern IUpload* m_s_upload_i;
extern IDownload* m_s_download_i;
// The disk scanner the sync-now run uses; also set and cleared by the
// library's create_disk_scan and del_disk_scan.
extern IDiskScan* m_s_disk_scan_i;
// The client's notification callback and the context handed back with it.
extern EngineNotifyCallback m_s_notify_callback;
extern intptr_t m_s_notify_context;

// ---- library-wide values ----
// Set by stopAll, cleared by start; the long loops end early when it is set.
extern std::atomic<bool> syncStopFlag;
// Trace texts reach the debugger output only while it is on.
extern std::atomic<bool> traceEnabled;
// The sync root, normalised (no separator or line end at either end, the
// leading "/" of an absolute path kept); the base of the three top-folder
// roots and of every option path.
extern std::wstring engineSyncRoot;
// The largest file size in bytes that is synchronised.
extern int64_t maxFileSize;

// The size limit before the settings give one.
constexpr int64_t DEFAULT_MAX_FILE_SIZE = 102400000000LL;

// ---- state of the own-files listing between passes ----
// The user's last sync time as the last changes-since request read it.
extern std::string lastSyncTimeCopy;
// The last changes-since answer as received; the next one is filtered
// against it.
extern std::string previousUpdatesReply;
// The newest modification time of the last repeated answer examined, and how
// many times in a row it was seen.
extern std::string repeatedUpdatesMtime;
extern int repeatedUpdatesCount;

// ---- shared lists ----
// A list of texts under one re-entrant lock.
class LockedStringList {
 public:
  void add(const std::string& text);
  // Removes every entry equal to the text.
  void removeAll(const std::string& text);
  bool contains(const std::string& text) const;
  bool empty() const;
  size_t size() const;
  void clear();
  std::vector<std::string> snapshot() const;

 private:
  mutable std::recursive_mutex lock_;
  std::list<std::string> items_;
};

// Whether two queued actions are the same step: every field agrees (action,
// position and hashes without regard to case, paths as wide text without
// regard to ASCII case). False while the stop flag is set.
bool isSameSyncAction(const SyncAction& a, const SyncAction& b);

// The actions taken from one queue in the current sync cycle.
class HandledActionList {
 public:
  // True when an action isSameSyncAction finds equal is in the list.
  bool contains(const SyncAction& action) const;
  // Keeps a copy.
  void add(const SyncAction& action);
  void clear();
  size_t size() const;

 private:
  mutable std::recursive_mutex lock_;
  std::list<SyncAction> items_;
};

// What the comparison passes are doing, for the end-of-cycle check: one entry
// 0 per own-files pass in progress, one entry 2 per shares pass, and whether
// an own-files or a shares pass has begun since the last shares pass ended.
class SyncActivityTracker {
 public:
  // 0 own-files pass begins, 1 it ends, 2 shares pass begins, 3 it ends.
  void noteActivity(int code);
  // True when no pass runs and both flags are clear.
  bool isSyncIdle() const;
  // True while a comparison pass runs.
  bool anyPassRunning() const;
  void resetActivity();
  bool personSeen() const;
  bool shareSeen() const;

 private:
  mutable std::recursive_mutex lock_;
  std::list<int> codes_;
  bool personSeen_ = false;
  bool shareSeen_ = false;
  // How many of the own-files passes running now (the oldest ones) were
  // running when a shares pass ended.
  int coveredPersonPasses_ = 0;
};

// The names of the task threads at work ("persion_task", "share_task",
// "sync_handle_task", "manual_sync_task"); stopAll waits for it to empty.
extern LockedStringList RunningTaskList;
// The actions taken from the small and the big queue in this sync cycle.
extern HandledActionList handledSmallActions;
extern HandledActionList handledBigActions;
extern SyncActivityTracker syncActivityTracker;

// The sync-now record: at most one sync-now thread runs at a time.
struct ManualSyncThread {
  std::atomic<bool> running{false};
  std::mutex handleLock;           // guards handle
  std::thread* handle = nullptr;   // the running thread, null when none
};
extern ManualSyncThread manualSyncThread;

// ---- log objects (each creates its file in "log" when the library loads) ----
// The engine's writer "filesync".
LogWriter& fileSyncLog();
// The event folding's logger "ov_synccore_update", used directly.
log4cplus::Logger& updateLogger();
