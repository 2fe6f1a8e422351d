#pragma once
// The sync engine's process-wide values: the collaborators' pointers, the
// notification callback, the stop flag, the sync root, the size limit and
// the state the own-files listing keeps between passes. They exist from the
// moment the library is loaded until it is unloaded.
//
// The facade writes them from the client's thread (before the engine starts,
// or while it stops); every engine thread reads them without a lock. The stop
// flag is atomic because the loops read it while another thread sets it.
#include <atomic>
#include <cstdint>
#include <string>

#include "include/i_file_monitor.h"

class ILocalStore;
class INetControl;
class IParamManager;

// The file watcher; null while detached. Local deletions tell it to
// disregard their paths only when it is set.
extern IFileMonitor* m_s_file_monitor_i;
// The local store; every database access tests it.
extern ILocalStore* m_s_db_manager_i;
// The server-request object; the server operations test it.
extern INetControl* m_s_net_control_i;
// The parameter store.
extern IParamManager* m_s_param_manager_i;
// The client's notification callback and the context handed back with it.
extern EngineNotifyCallback m_s_notify_callback;
extern intptr_t m_s_notify_context;

// Set by stopAll, cleared by start; the long loops end early when it is set.
extern std::atomic<bool> syncStopFlag;
// The sync root, normalised (no separator or line end at either end, the
// leading "/" of an absolute path kept); the base of the three top-folder
// roots and of every option path.
extern std::wstring engineSyncRoot;
// The largest file size in bytes that is synchronised.
extern int64_t maxFileSize;
// The last changes-since answer as received; the next one is filtered
// against it.
extern std::string previousUpdatesReply;
// The user's last sync time as the last changes-since request read it.
extern std::string lastSyncTimeCopy;

// The size limit before the settings give one.
constexpr int64_t DEFAULT_MAX_FILE_SIZE = 102400000000LL;
