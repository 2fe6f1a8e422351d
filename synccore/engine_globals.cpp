// Definitions of the sync engine's process-wide values (see engine_globals.h).
#include "synccore/engine_globals.h"

IFileMonitor* m_s_file_monitor_i = nullptr;
ILocalStore* m_s_db_manager_i = nullptr;
INetControl* m_s_net_control_i = nullptr;
IParamManager* m_s_param_manager_i = nullptr;
EngineNotifyCallback m_s_notify_callback = nullptr;
intptr_t m_s_notify_context = 0;

std::atomic<bool> syncStopFlag(false);
std::wstring engineSyncRoot;
int64_t maxFileSize = DEFAULT_MAX_FILE_SIZE;
std::string previousUpdatesReply;
std::string lastSyncTimeCopy;
