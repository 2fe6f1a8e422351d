// The sync engine's facade and the sync-now thread.
#include "synccore/imp_file_folder_sync.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <new>
#include <system_error>

#include <json/json.h>

#include "include/i_disk_scan.h"
#include "include/i_download.h"
#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_detail.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "synccore/file_upload_manager.h"
#include "synccore/imp_event_file_update.h"
#include "synccore/local_links.h"
#include "synccore/start_faults.h"

namespace {

const char* const kManualTask = "manual_sync_task";
const uint32_t kBeforeScanWaitMs = 1000;

std::mutex& instanceLock() {
  static std::mutex lock;
  return lock;
}
ImpFileFolderSync* instance = nullptr;

// Set when a sync-now thread has done everything but return.
std::atomic<bool> manualRunEnded{false};

// The sync-now thread's run: registered in the running-task list for its
// length.
void onHandleSyncAtOnce() {
  engine_runtime::trace("ManualSyncThread::onHandleSyncAtOnce() \r\n");
  addRunningTask(kManualTask);
  manualSyncThread.running = true;
  if (ImpFileFolderSync* facade = ImpFileFolderSync::getInstance()) facade->HandleSyncAtOnce();
  removeRunningTask(kManualTask);
  engine_runtime::trace("ManualSyncThread::onHandleSyncAtOnce() end\r\n");
}

// The record's part at the end of a run: the flag is cleared; the thread is
// waited for by the next sync-now or by stopAll.
void stopManualSyncThread() {
  engine_runtime::trace("ManualSyncThread::stop() 1\r\n");
  manualSyncThread.running = false;
}

void manualSyncThreadEntry() {
  onHandleSyncAtOnce();
  stopManualSyncThread();
  manualRunEnded = true;
}

// Waits for the held sync-now thread and forgets it.
void joinManualSyncThread() {
  std::thread* held = nullptr;
  {
    std::lock_guard<std::mutex> hold(manualSyncThread.handleLock);
    held = manualSyncThread.handle;
    manualSyncThread.handle = nullptr;
  }
  if (held == nullptr) return;
  engine_runtime::trace("ManualSyncThread::stop() 2\r\n");
  if (held->joinable()) held->join();
  delete held;
}

}  // namespace

ImpFileFolderSync::ImpFileFolderSync() = default;

ImpFileFolderSync::~ImpFileFolderSync() = default;

ImpFileFolderSync* ImpFileFolderSync::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock());
  if (instance == nullptr) {
    instance = new (std::nothrow) ImpFileFolderSync();
    if (instance == nullptr) LOG_ERROR(fileSyncLog(), "创建ImpFileFolderSync失败");
  }
  return instance;
}

void ImpFileFolderSync::releaseInstance() {
  ImpFileFolderSync* gone = nullptr;
  {
    std::lock_guard<std::mutex> hold(instanceLock());
    gone = instance;
    instance = nullptr;
  }
  delete gone;
}

bool ImpFileFolderSync::init(const std::string&) {
  LogStream banner;
  banner << "file sync start ------------------------------\r\n";
  fileSyncLog().milestone(banner, __LINE__, __FILE__);
  if (m_s_param_manager_i != nullptr) m_s_param_manager_i->setLastSyncTime(std::string());
  maxFileSize = FileSyncUtil::loadMaxFileSize();
  if (m_s_download_i != nullptr) m_s_download_i->resumeDownloads();
  lastSyncTimeCopy.clear();
  personTask.fullListing = true;
  DeletedPathIndex::instance().clear();
  // A login: uploads that failed (a full quota among them) are tried again.
  if (FileUploadManager* uploads = FileUploadManager::getInstance()) uploads->retryNow();
  return true;
}

void ImpFileFolderSync::stopHandler() {
  handlerTask.stop();
}

bool ImpFileFolderSync::start() {
  if (m_s_param_manager_i != nullptr) {
    std::string dir = m_s_param_manager_i->getSyncDir();
    engineSyncRoot = EncodeUtil::utf8ToWide(dir);
    m_s_param_manager_i->freeString(dir);
  }
  local_links::confineTo(EncodeUtil::wideToUtf8(engineSyncRoot));
  // Without its rows the engine would take every file for new and every
  // change for none: it does not run without an open store.
  if (m_s_db_manager_i == nullptr || !m_s_db_manager_i->isOpen()) {
    LOG_ERROR(fileSyncLog(), "本地数据库没有打开,不能启动同步");
    return false;
  }
  start_faults::tell();
  int err = 0;
  m_s_db_manager_i->clearTable("ov_cm_sync_big", &err);
  m_s_db_manager_i->clearTable("ov_cm_sync_small", &err);
  syncStopFlag = false;
  if (m_s_net_control_i != nullptr) m_s_net_control_i->setAbort(false);
  if (!personTask.start()) {
    LOG_ERROR(fileSyncLog(), "个人比对任务启动失败");
    return false;
  }
  if (!shareTask.start()) {
    LOG_ERROR(fileSyncLog(), "共享比对任务启动失败");
    return false;
  }
  if (!handlerTask.start()) {
    LOG_ERROR(fileSyncLog(), "同步处理模块启动失败");
    return false;
  }
  return true;
}

void ImpFileFolderSync::stopAll() {
  syncStopFlag = true;
  if (m_s_net_control_i != nullptr) m_s_net_control_i->setAbort(true);
  handlerTask.syncing = false;
  handlerTask.running = false;
  if (m_s_upload_i != nullptr) m_s_upload_i->stopAll();
  for (int check = 0; check < 30; ++check) {
    if (RunningTaskList.size() == 0) break;
    engine_runtime::sleepMs(1000);
  }
  personTask.stop();
  shareTask.stop();
  handlerTask.stop();
  syncActivityTracker.resetActivity();
  syncCycle.reset();
  joinEndedSyncNow();
}

void ImpFileFolderSync::joinEndedSyncNow() {
  {
    std::lock_guard<std::mutex> hold(manualSyncThread.handleLock);
    if (manualSyncThread.handle == nullptr) return;
  }
  // A run still listed after the wait goes on; its thread is waited for by
  // the next sync-now. One that has left the list has only its last steps
  // to do.
  if (RunningTaskList.contains(kManualTask)) return;
  for (int i = 0; i < 200 && !manualRunEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (manualRunEnded) joinManualSyncThread();
}

void ImpFileFolderSync::syncNow() {
  std::lock_guard<std::mutex> hold(manualSyncThread.handleLock);
  if (manualSyncThread.running) return;
  manualSyncThread.running = true;
  // The previous run has ended (its flag is clear): wait for its thread.
  if (manualSyncThread.handle != nullptr) {
    if (manualSyncThread.handle->joinable()) manualSyncThread.handle->join();
    delete manualSyncThread.handle;
    manualSyncThread.handle = nullptr;
  }
  manualRunEnded = false;
  try {
    manualSyncThread.handle = new std::thread(manualSyncThreadEntry);
  } catch (const std::system_error&) {
    // A flag left set would keep every later sync-now from running.
    manualSyncThread.running = false;
  } catch (const std::bad_alloc&) {
    manualSyncThread.running = false;
  }
}

void ImpFileFolderSync::pauseAllButUploads() {
  personTask.paused = true;
  shareTask.paused = true;
  handlerTask.paused = true;
  FileDownloadManager::getInstance()->paused = true;
}

void ImpFileFolderSync::pause() {
  pauseAllButUploads();
  FileUploadManager::getInstance()->pause();
}

void ImpFileFolderSync::resume() {
  personTask.paused = false;
  shareTask.paused = false;
  handlerTask.paused = false;
  FileUploadManager::getInstance()->paused = false;
  if (m_s_upload_i != nullptr) m_s_upload_i->start();
  FileDownloadManager::getInstance()->paused = false;
  if (m_s_download_i != nullptr) m_s_download_i->resumeDownloads();
}

void ImpFileFolderSync::enableAutoSync() {
  personTask.postState(TIMER_SYNC_STATE);
  shareTask.postState(TIMER_SYNC_STATE);
}

void ImpFileFolderSync::disableAutoSync() {
  personTask.postState(MANUAL_SYNC_STATE);
  shareTask.postState(MANUAL_SYNC_STATE);
}

void ImpFileFolderSync::setSyncRoot(const std::wstring& root) {
  engineSyncRoot = file_folder_detail::trimPath(root, L" \r\n/");
  local_links::confineTo(EncodeUtil::wideToUtf8(engineSyncRoot));
}

void ImpFileFolderSync::setNotifyCallback(EngineNotifyCallback callback, intptr_t context) {
  FileSyncUtil::setNotifyTarget(callback, context);
}

void ImpFileFolderSync::setMonitor(IFileMonitor* monitor) { m_s_file_monitor_i = monitor; }
void ImpFileFolderSync::setLocalStore(ILocalStore* store) { m_s_db_manager_i = store; }
void ImpFileFolderSync::setNetControl(INetControl* net) { m_s_net_control_i = net; }
void ImpFileFolderSync::setParamManager(IParamManager* params) { m_s_param_manager_i = params; }
void ImpFileFolderSync::setUserManager(IUserManager* users) { m_s_user_manager_i = users; }
void ImpFileFolderSync::setUpload(IUpload* upload) { m_s_upload_i = upload; }
void ImpFileFolderSync::setDownload(IDownload* download) { m_s_download_i = download; }
void ImpFileFolderSync::setDiskScan(IDiskScan* scan) { m_s_disk_scan_i = scan; }

void ImpFileFolderSync::HandleSyncAtOnce() {
  engine_runtime::trace("HandleSyncAtOnce \r\n");
  FileUploadManager* uploads = FileUploadManager::getInstance();
  uploads->syncNowBegins();
  if (m_s_net_control_i != nullptr) m_s_net_control_i->setAbort(true);
  // The uploads queued or running go on: stopping them would send each file
  // again from its start, and the run's passes find them waiting or running.
  pauseAllButUploads();
  // The watcher records the changes made just before the sync-now first (its
  // event thread works every 100 ms), so the scan finds them recorded, as it
  // did when stopping the upload queue took this long.
  engine_runtime::sleepMs(kBeforeScanWaitMs);
  if (m_s_disk_scan_i != nullptr) m_s_disk_scan_i->scan();
  handlerTask.syncing = false;
  handlerTask.clearSmallQueue();
  handlerTask.clearBigQueue();
  // Files waiting for their next try go at the next start.
  uploads->retryWaitingNow();
  FileDownloadManager::getInstance()->cancelAll();
  // The run ended the cycle unfinished: its queues are emptied and its
  // downloads cancelled. The actions it handled must not keep the run's own
  // passes from queueing them again (a file whose download failed would
  // otherwise be dropped as handled and never fetched).
  handledBigActions.clear();
  handledSmallActions.clear();
  startUpdate(0);
  if (m_s_net_control_i != nullptr) m_s_net_control_i->setAbort(false);
  uploads->syncNowEnds();
  // Resumed before the passes are asked for, so a task that takes the state
  // at once is no longer paused and does not skip the pass.
  resume();
  // Every sync-now ends with its completion notices, also when its passes
  // find nothing to do.
  syncCycle.syncNowPosted();
  // The flag before the state: a task that takes the state at once lists
  // the server in full.
  personTask.fullListing = true;
  personTask.postState(DOING_SYNC_STATE);
  shareTask.postState(DOING_SYNC_STATE);
  StringMap notice;
  notice["type"] = "ui_event";
  notice["event_id"] = "1";
  notice["msg"] = "立刻同步一次";
  notice["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(notice);
}

void applyTagJson(const std::string& json) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(json, v) || !v.isObject()) return;
  auto member = [&v](const char* key) { return v[key].isString() ? v[key].asString() : std::string(); };
  StringMap values, where;
  values["TAG"] = member("tag");
  where["FILE_ID"] = member("file_id");
  where["FILE_PATH"] = member("file_path");
  ErrorInfo ignored;
  FileSyncUtil::updateDbFile(ignored, values, where);
}

void applyTagJson(const std::string& json, int apply) {
  if (apply != 0) applyTagJson(json);
}
