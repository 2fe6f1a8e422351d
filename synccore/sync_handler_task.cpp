/*
 * Runs the sync handler's worker thread. Every 50 ms it refreshes the trace switch, reports
 * completion and progress, refills the small and big action queues from the sync rows when both
 * are empty, dispatches one action by its action word and position, and starts the download and
 * upload managers. start, stop and afterWork hand the thread handle over under threadLock_: either
 * a caller joins the thread or the thread detaches itself. The database-only executors rewrite or
 * delete file-table rows without touching files.
 */
#include "synccore/sync_handler_task.h"

#include <sstream>
#include <system_error>
#include <vector>

#include "include/i_download.h"
#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_sync_util.h"
#include "synccore/file_upload_manager.h"
#include "synccore/sync_completion.h"
#include "synccore/task_thread.h"

namespace {

// Each pass of workProc sleeps one tick and then takes at most one action.
const uint32_t kTickMs = 50;
// The trace switch file is checked at most once every 120 seconds.
const int64_t kTraceCheckSeconds = 120;

std::string num(int64_t v) { return StringUtil::int64ToString(v); }
std::string num(uint8_t v) { return StringUtil::int64ToString(static_cast<int64_t>(v)); }

// The fields of an action as the log and trace lines give them.
std::string actionFields(const SyncAction& a) {
  std::ostringstream out;
  // The casts to int make the uint8_t type fields print as numbers, not characters.
  out << a.action << "," << a.position << "," << a.file_id << "," << a.file_path << "," << static_cast<int>(a.type)
      << "," << a.hash << "," << a.parent_id << "," << a.new_file_id << "," << a.new_file_path << ","
      << static_cast<int>(a.new_type) << "," << a.new_hash << "," << a.new_parent_id << ","
      << static_cast<int>(a.confilict);
  return out.str();
}

// Folders handled as a whole (type 2) are folders to the file table.
void foldersAsFolders(SyncAction& a) {
  if (a.type == 2) a.type = 0;
  if (a.new_type == 2) a.new_type = 0;
}

// One action off a queue, looked up in and added to its cycle's handled list.
bool takeAction(std::deque<SyncAction>& queue, CSLocker& lock, HandledActionList& handled, const char* label,
                SyncHandlerTask* task) {
  SyncAction action;
  {
    CAutoLock hold(&lock);
    // Only the pop runs under the lock; the dispatch runs after it has been released.
    if (queue.empty()) return false;
    action = queue.front();
    queue.pop_front();
  }
  // An action already in the handled list is dropped but still counts as taken, so in that pass
  // handleNextAction does not go on to the big queue.
  if (handled.contains(action)) return true;
  handled.add(action);
  const std::string text = std::string(label) + actionFields(action);
  LOG_DEBUG(fileSyncLog(), text);
  engine_runtime::trace(text);
  // The dispatch result is ignored; a failed action is not queued again here.
  dispatchSyncAction(action, task);
  return true;
}

// Appends the rows read to a queue under its lock; false when the stop flag
// ended the copy.
bool appendRows(std::vector<SyncAction>& rows, std::deque<SyncAction>& queue, CSLocker& lock) {
  CAutoLock hold(&lock);
  for (SyncAction& a : rows) {
    // A stop in the middle of the copy leaves the rows already pushed in the queue.
    if (syncStopFlag) return false;
    queue.push_back(std::move(a));
  }
  return true;
}

}  // namespace

const char* const SyncHandlerTask::kTaskName = "sync_handle_task";

// Builds the pair with the two sides exchanged: the action's plain fields become the new_* ones,
// and its new_* fields become the plain ones.
SyncItemPair SyncItemPair::fromSwappedAction(const SyncAction& a) {
  SyncItemPair p;
  p.new_file_id = a.file_id;
  p.new_file_path = a.file_path;
  p.new_type = a.type;
  p.new_parent_id = a.parent_id;
  p.new_hash = a.hash;
  p.file_id = a.new_file_id;
  p.file_path = a.new_file_path;
  p.type = a.new_type;
  p.parent_id = a.new_parent_id;
  p.hash = a.new_hash;
  return p;
}

std::wstring traceSwitchPath() { return FileFolderUtil::getAppDataDir() + L"/halvern/show_mem_debug_info"; }

SyncHandlerTask::SyncHandlerTask() = default;

SyncHandlerTask::~SyncHandlerTask() {
  running = false;
  waitForThread();
}

// The handle is moved out under the lock and joined outside it, because afterWork takes the same
// lock. On the worker thread itself it is detached, since a thread cannot join itself.
void SyncHandlerTask::waitForThread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(threadLock_);
    t = std::move(thread_);
  }
  if (t.joinable()) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

bool SyncHandlerTask::start() {
  // The upload interface is started on every call, even when the thread already runs.
  if (IUpload* upload = m_s_upload_i) upload->start();
  if (running) return true;
  running = true;
  std::thread previous;
  bool started = true;
  {
    std::lock_guard<std::mutex> hold(threadLock_);
    // A thread that ended on its own may not have let its handle go yet.
    previous = std::move(thread_);
    try {
      thread_ = std::thread(taskThreadProc<SyncHandlerTask>, this);
    } catch (const std::system_error&) {
      started = false;
    }
  }
  // The old handle is joined only after the lock is released, so that thread's afterWork can take
  // the lock and finish.
  if (previous.joinable()) previous.join();
  if (!started) running = false;
  return started;
}

void SyncHandlerTask::stop() {
  LOG_DEBUG(fileSyncLog(), "SyncHandlerTask::stop");
  engine_runtime::trace("----SyncHandlerTask::stop\r\n");
  // With running false, the loop ends at its next check, at most one tick after the current pass.
  // Downloads and uploads are stopped before the wait.
  syncing = false;
  running = false;
  if (IDownload* download = m_s_download_i) {
    int error = 0;
    download->cancelAllDownloads(&error);
  }
  if (IUpload* upload = m_s_upload_i) upload->stop();
  waitForThread();
  LOG_DEBUG(fileSyncLog(), "SyncHandlerTask::stop success");
  engine_runtime::trace("----SyncHandlerTask::stop success\r\n");
}

void SyncHandlerTask::clearSmallQueue() {
  CAutoLock hold(&smallLock_);
  smallQueue_.clear();
}

void SyncHandlerTask::clearBigQueue() {
  CAutoLock hold(&bigLock_);
  bigQueue_.clear();
}

size_t SyncHandlerTask::smallQueueSize() {
  CAutoLock hold(&smallLock_);
  return smallQueue_.size();
}

size_t SyncHandlerTask::bigQueueSize() {
  CAutoLock hold(&bigLock_);
  return bigQueue_.size();
}

bool SyncHandlerTask::beforeWork() {
  IParamManager* params = m_s_param_manager_i;
  if (params != nullptr) {
    // The directory is copied into syncRoot_ before freeString gives the param manager's string
    // back.
    std::string dir = params->getSyncDir();
    syncRoot_ = dir;
    params->freeString(dir);
  }
  // A missing param manager or an empty sync dir stops the task before workProc runs.
  if (params == nullptr || syncRoot_.empty()) return false;
  // Removing first leaves the name registered once, even if an earlier run left it behind.
  removeRunningTask(kTaskName);
  addRunningTask(kTaskName);
  return true;
}

void SyncHandlerTask::workProc() {
  for (;;) {
    engine_runtime::sleepMs(kTickMs);
    // Checked after the sleep, so a stop takes effect within one tick.
    if (!running || syncStopFlag) break;
    checkTraceSwitch();
    // While paused, downloads are paused on each tick and no action is loaded or taken.
    if (paused) {
      if (FileDownloadManager* downloads = FileDownloadManager::getInstance()) downloads->pauseDownloads();
      continue;
    }
    checkSyncCompleted(this);
    reportSyncProgress(this);
    loadSyncQueues();
    handleNextAction();
    if (FileDownloadManager* downloads = FileDownloadManager::getInstance()) downloads->startDownloads();
    if (FileUploadManager* uploads = FileUploadManager::getInstance()) uploads->startUploads();
  }
  engine_runtime::trace("SyncHandlerTask 退出 workProc\r\n");
}

void SyncHandlerTask::afterWork() {
  removeRunningTask(kTaskName);
  engine_runtime::trace("SyncHandlerTask 退出 afterWork\r\n");
  running = false;
  // The handle goes here only when stop has not taken it: this thread then
  // ends on its own, and nothing below touches the task.
  std::lock_guard<std::mutex> hold(threadLock_);
  // The thread detaches only while the handle still belongs to it; if start or stop has already
  // moved the handle out, that caller joins it.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
}

void SyncHandlerTask::loadSyncQueues() {
  // Rows are read only when both queues are empty: small rows first, then big rows in the same
  // pass unless the big queue filled in between.
  if (smallQueueSize() > 0 || bigQueueSize() > 0) return;
  std::vector<SyncAction> rows;
  FileSyncUtil::readSyncSmallRows(rows);
  // A stop during the small copy skips the big read.
  if (!rows.empty() && !appendRows(rows, smallQueue_, smallLock_)) return;
  if (bigQueueSize() > 0) return;
  rows.clear();
  FileSyncUtil::readSyncBigRows(rows);
  if (!rows.empty()) appendRows(rows, bigQueue_, bigLock_);
}

bool SyncHandlerTask::handleNextAction() {
  // The small queue always goes first; the big queue is served only when no small action was
  // taken.
  if (handleSmallAction()) {
    syncing = true;
    engine_runtime::trace("SyncHandlerTask running small\r\n");
    return true;
  }
  if (handleBigAction()) {
    engine_runtime::trace("SyncHandlerTask running big\r\n");
    syncing = true;
    return true;
  }
  return false;
}

bool SyncHandlerTask::handleSmallAction() {
  return takeAction(smallQueue_, smallLock_, handledSmallActions, "small info action:", this);
}

bool SyncHandlerTask::handleBigAction() {
  return takeAction(bigQueue_, bigLock_, handledBigActions, "big info action:", this);
}

void SyncHandlerTask::checkTraceSwitch() {
  const int64_t now = engine_runtime::nowSeconds();
  const int64_t since = now - lastTraceCheck_;
  // A clock that moved back by 120 seconds or more also forces a check; e.g. last 1200 and now
  // 1000 gives -200, so the file is checked.
  if (since < kTraceCheckSeconds && since > -kTraceCheckSeconds) return;
  lastTraceCheck_ = now;
  traceEnabled = FileFolderUtil::pathExists(traceSwitchPath());
}

bool dispatchSyncAction(const SyncAction& action, SyncHandlerTask* task) {
  typedef bool (*Run)(SyncHandlerTask*, const SyncAction&);
  struct Row {
    const char* action;
    const char* position;
    const char* name;
    Run run;
  };
  static const Row rows[] = {
      {"create", "server", "addServer", [](SyncHandlerTask* t, const SyncAction& a) { return t->addServer(a); }},
      {"create", "local", "addLocal", [](SyncHandlerTask* t, const SyncAction& a) { return t->addLocal(a); }},
      {"modify", "server", "modifyServer", [](SyncHandlerTask* t, const SyncAction& a) { return t->modifyServer(a); }},
      {"modify", "local", "modifyLocal", [](SyncHandlerTask* t, const SyncAction& a) { return t->modifyLocal(a); }},
      {"modify", "localDB", "updateLocalDB",
       [](SyncHandlerTask* t, const SyncAction& a) { return t->updateLocalDB(a); }},
      {"delete", "server", "deleteServer", [](SyncHandlerTask* t, const SyncAction& a) { return t->deleteServer(a); }},
      {"delete", "local", "deleteLocal", [](SyncHandlerTask* t, const SyncAction& a) { return t->deleteLocal(a); }},
      {"delete", "localDB", "deleteLocalDB",
       [](SyncHandlerTask* t, const SyncAction& a) { return t->deleteLocalDB(a); }},
      {"rename", "server", "renameServer", [](SyncHandlerTask* t, const SyncAction& a) { return t->renameServer(a); }},
      {"rename", "local", "renameLocal", [](SyncHandlerTask* t, const SyncAction& a) { return t->renameLocal(a); }},
      {"rename", "localDB", "renameLocalDB",
       [](SyncHandlerTask* t, const SyncAction& a) { return t->renameLocalDB(a); }},
  };
  // A null task matches nothing and returns false.
  if (task == nullptr) return false;
  // Only the action word is lowercased, and the position must match exactly: "Create" with
  // "server" reaches addServer, but "create" with "Server" returns false.
  const std::string word = StringUtil::toLower(action.action);
  for (const Row& r : rows) {
    if (word != r.action || action.position != r.position) continue;
    LOG_DEBUG(fileSyncLog(), r.name << ":" << actionFields(action));
    return r.run(task, action);
  }
  return false;
}

// ---- database-only executors ----

bool SyncHandlerTask::updateLocalDB(SyncAction action) {
  foldersAsFolders(action);
  StringMap values;
  StringMap where;
  // A conflicting action only tags the row that matches both its id and its path. Otherwise, the
  // row at the path takes the action's id, parent, hash and type, and its tag and pending change
  // are cleared.
  if (action.confilict != 0) {
    values = {{"TAG", "conflict"}, {"CHANGED", "0"}, {"HASH_NEW", ""}};
    where = {{"FILE_ID", num(action.file_id)}, {"FILE_PATH", action.file_path}};
  } else {
    values = {{"FILE_ID", num(action.file_id)}, {"FILE_PATH", action.file_path}, {"PARENT_ID", num(action.parent_id)},
              {"HASH_OLD", action.hash},        {"TYPE", num(action.type)},     {"TAG", ""},
              {"CHANGED", "0"},                 {"HASH_NEW", ""}};
    where = {{"FILE_PATH", action.file_path}};
  }
  ErrorInfo error;
  return FileSyncUtil::updateDbFile(error, values, where) == 0;
}

bool SyncHandlerTask::deleteLocalDB(const SyncAction& action) {
  ErrorInfo error;
  const int shared = FileSyncUtil::getSharedType(action.file_path);
  // A shared type outside the valid range is deleted by id and path. A valid one is deleted by id,
  // path and type, with path and type alone as the fallback.
  if (shared < NO_SHARED || shared > GROUP_SHARED) {
    return FileSyncUtil::deleteFileRowByIdPath(action.file_id, action.file_path, error) == 0;
  }
  if (FileSyncUtil::deleteFileRow(action.file_id, action.file_path, shared, error) == 0) return true;
  return FileSyncUtil::deleteFileRowByPathShared(action.file_path, shared, error) == 0;
}

bool SyncHandlerTask::renameLocalDB(SyncAction action) {
  foldersAsFolders(action);
  // The row that matches the old id and path takes the whole new side. SHARED is recomputed from
  // the new path, so a move from the own area into a share area changes it.
  const StringMap values = {{"FILE_ID", num(action.new_file_id)},
                            {"FILE_PATH", action.new_file_path},
                            {"PARENT_ID", num(action.new_parent_id)},
                            {"TYPE", num(action.new_type)},
                            {"HASH_OLD", action.new_hash},
                            {"SIZE", num(action.size)},
                            {"TAG", ""},
                            {"CHANGED", "0"},
                            {"SHARED", StringUtil::int64ToString(FileSyncUtil::getSharedType(action.new_file_path))},
                            {"HASH_NEW", ""}};
  const StringMap where = {{"FILE_ID", num(action.file_id)}, {"FILE_PATH", action.file_path}};
  ErrorInfo error;
  return FileSyncUtil::updateDbFile(error, values, where) == 0;
}
