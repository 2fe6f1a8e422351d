#include "transfer/imp_download.h"

#include <exception>
#include <thread>
#include <vector>

#include "include/i_file_monitor.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/block_download.h"
#include "transfer/block_ini_list.h"
#include "transfer/download_errors.h"
#include "transfer/download_log.h"
#include "transfer/download_no_block.h"
#include "transfer/fl_file_block.h"
#include "transfer/local_boundary.h"
#include "transfer/transfer_globals.h"
#include "transfer/transfer_pacing.h"

namespace {

ImpDownload* instance = nullptr;
std::mutex instanceLock;

constexpr uint32_t kKeyPollMs = 100;
// Without a parameter store the limits keep the store's defaults.
constexpr int kDefaultMaxTransCount = 5;
constexpr int64_t kDefaultSmallFileLimit = 1048576;

int readMaxTransCount() {
  IParamManager* pm = paramManager;
  return pm ? static_cast<int>(pm->getParamInt(PARAM_MAX_TRANS_COUNT)) : kDefaultMaxTransCount;
}

int64_t readSmallFileLimit() {
  IParamManager* pm = paramManager;
  return pm ? pm->getParamInt(PARAM_IF_SMALL_BLOCK_SIZE) : kDefaultSmallFileLimit;
}

// The slot an order took (takeDownloadSlot), given back unless the order
// handed it to the download's thread.
struct SlotHold {
  bool held = true;
  ~SlotHold() {
    if (held) leaveDownloadThread();
  }
};

}  // namespace

ImpDownload* ImpDownload::getInstance() {
  DL_LOG_DEBUG("In ImpDownload::getInstance()");
  std::lock_guard<std::mutex> hold(instanceLock);
  if (instance == nullptr) instance = new ImpDownload();
  return instance;
}

void ImpDownload::releaseInstance() {
  DL_LOG_DEBUG("In ImpDownload::releaseInstance()");
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

ImpDownload::ImpDownload() { DL_LOG_DEBUG("In ImpDownload::ImpDownload(void)"); }

ImpDownload::~ImpDownload() {
  DL_LOG_DEBUG("In ImpDownload::~ImpDownload(void)");
  cancelAllFlag = true;
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    for (auto& item : taskMap)
      if (item.second && item.second->running) item.second->running->store(false);
  }
  // The threads use this object until their last step.
  while (getRunningDownloads() > 0) platform::sleepMs(50);
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  taskMap.clear();
}

std::wstring ImpDownload::getSyncDir() const {
  std::lock_guard<std::mutex> hold(syncDirLock_);
  return syncDir;
}

bool ImpDownload::init() {
  DL_LOG_DEBUG("In ImpDownload::init()");
  if (IParamManager* pm = paramManager) {
    std::string temp;
    pm->getTempDir(temp);
    const std::wstring tempW = EncodeUtil::utf8ToWide(temp);
    pm->freeString(temp);
    std::string sync;
    pm->getSyncDir(sync);
    const std::wstring syncW = EncodeUtil::utf8ToWide(sync);
    pm->freeString(sync);
    // An empty folder text would put the work files at the root.
    if (!tempW.empty()) setTempDir(tempW);
    confineToSyncFolder();
    std::lock_guard<std::mutex> hold(syncDirLock_);
    syncDir = syncW;
  }
  setTempDir(EncodeUtil::utf8ToWide(privateCacheFolder(EncodeUtil::wideToUtf8(getTempDir()))));
  const std::wstring sync = getSyncDir();
  if (!sync.empty() && !FileFolderUtil::isDirectory(sync) && !FileFolderUtil::createDirectories(sync))
    DL_LOG_ERROR("FL_DOWNLOAD_SYNC_ERROR");
  return true;
}

void ImpDownload::unInit() { DL_LOG_DEBUG("In ImpDownload::unInit()"); }

int ImpDownload::taskCount() {
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  return static_cast<int>(taskMap.size());
}

void ImpDownload::setDownloadContext(int context) { downloadContext = context; }

void ImpDownload::setFileMonitor(IFileMonitor* monitor) { fileMonitor = monitor; }

bool ImpDownload::resumeDownloads() {
  cancelAllFlag = false;
  return true;
}

void ImpDownload::reportOrderFailure(TransferCallback callback, const FileInfo& info, const std::wstring& savePath,
                                     int err) {
  const std::string text = TransferProgress()
                               .fileId(info.file_id)
                               .fileSize(info.size)
                               .filePath(EncodeUtil::wideToUtf8(savePath))
                               .nowSize(0)
                               .speed(0.0)
                               .state("fail")
                               .errCode(err)
                               .text();
  sendProgress(callback, text, downloadContext);
}

bool ImpDownload::downloadFile(int64_t fileId, const std::wstring& savePath, int* err, TransferCallback callback) {
  DL_LOG_DEBUG("In ImpDownload::downloadFile()");
  int localErr = 0;
  if (!err) err = &localErr;
  *err = 0;
  lastCallback = callback;
  // What the target is now: the download replaces it only while it stays so.
  const TargetState target = TargetState::of(EncodeUtil::wideToUtf8(savePath));

  BlockIniList::getInstance()->purgeIdle();

  // Nothing is written through a link below the sync folder: not the target,
  // not a folder on its way.
  confineToSyncFolder();
  const std::string linked = platform::symlinkOnTheWay(EncodeUtil::wideToUtf8(savePath));
  if (!linked.empty()) {
    *err = FL_DOWNLOAD_LINK_REFUSED;
    DL_LOG_ERROR("ERROR: a symbolic link is on the way of the download, nothing is written: " << linked);
    reportOrderFailure(callback, FileInfo(), savePath, *err);
    return false;
  }
  // The work files go only into a cache folder of this user alone.
  setTempDir(EncodeUtil::utf8ToWide(privateCacheFolder(EncodeUtil::wideToUtf8(getTempDir()))));

  // Wait for a free slot and take it; every failure exit below gives it back.
  maxTransCount = readMaxTransCount();
  while (!takeDownloadSlot(maxTransCount)) {
    if (cancelAllFlag) return false;
    maxTransCount = readMaxTransCount();
    platform::sleepMs(transfer_pacing::downloadWaitMs());
  }
  SlotHold slot;
  if (cancelAllFlag) return false;

  FileInfo info;  // file_id -1 and size 0 until the server record is read
  const std::wstring tempPath = getTempFilePath(savePath);
  if (tempPath.empty()) {
    *err = FL_DOWNLOAD_TEMPPATH_ERROR;
    reportOrderFailure(callback, info, savePath, *err);
    return false;
  }
  if (fileId == 0 || savePath.empty() || !getOneFileInfo(fileId, info, err)) {
    if (*err == 0) *err = FL_DOWNLOAD_ERROR;
    DL_LOG_ERROR("file_id = " << fileId);
    DL_LOG_ERROR("sava_file_path = " << EncodeUtil::wideToUtf8(savePath));
    reportOrderFailure(callback, info, savePath, *err);
    return false;
  }
  if (FileFolderUtil::isDirectory(savePath)) {
    *err = FL_DOWNLOAD_IS_FOLDER;
    DL_LOG_ERROR("ERROR: There is a same name folder in the path");
    reportOrderFailure(callback, info, savePath, *err);
    return false;
  }
  if (!FileFolderUtil::createDirectories(FileFolderUtil::getParentDir(savePath))) {
    *err = FL_DOWNLOAD_MKDIR_ERROR;
    DL_LOG_ERROR("ERROR: Can't create the download path!");
    reportOrderFailure(callback, info, savePath, *err);
    return false;
  }

  _ThreadPara para;
  para.fileId = info.file_id;
  para.localPath = EncodeUtil::wideToUtf8(savePath);
  para.tempPath = EncodeUtil::wideToUtf8(tempPath);
  para.fileSize = info.size;
  para.startOffset = 0;
  para.md5 = std::string(info.hash_old);
  para.owner = this;
  para.callback = callback;
  para.target = target;
  DL_LOG_DEBUG(para.tempPath);

  // One task per key: an order for a path whose earlier download is still
  // registered waits until that download has ended and removed its task.
  const std::string key = taskKey(savePath);
  auto task = std::make_shared<DownloadTask>();
  task->running = std::make_shared<std::atomic<bool>>(true);
  task->fileLock = std::make_shared<CriticalSectionLock>();
  for (;;) {
    smallFileLimit = readSmallFileLimit();
    if (para.fileSize < smallFileLimit) {
      para.mode = "no_block";
      para.statePath.clear();
    } else {
      para.mode = "block";
      para.statePath = EncodeUtil::wideToUtf8(getBlockStatePath(savePath));
    }
    task->params = std::make_shared<_ThreadPara>(para);
    if (addTask(key, task)) break;
    if (cancelAllFlag) return false;
    platform::sleepMs(kKeyPollMs);
  }

  // From here the thread owns the slot: its last step gives it back.
  para.slotTaken = true;
  try {
    if (para.mode == "no_block") {
      std::thread(downloadNoBlockThread, para).detach();
    } else {
      std::thread(downloadBlockMainThread, para).detach();
    }
  } catch (const std::exception& e) {
    // No thread: the order fails here, its task goes and the slot stays ours to give back.
    DL_LOG_ERROR("ERROR: cannot start the download thread: " << e.what());
    removeTaskIf(key, task);
    *err = FL_DOWNLOAD_ERROR;
    reportOrderFailure(callback, info, savePath, *err);
    return false;
  }
  slot.held = false;
  startSemaphore.release();
  return true;
}

bool ImpDownload::cancelDownload(const int64_t& fileId, const std::wstring& savePath, int* err) {
  int localErr = 0;
  if (!err) err = &localErr;
  *err = 0;
  if (savePath.empty()) {
    *err = FL_DOWNLOAD_SAVEPATH_ERROR;
    return false;
  }
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    auto it = taskMap.find(taskKey(savePath));
    if (it != taskMap.end() && it->second) {
      DownloadTask& task = *it->second;
      if (task.running) task.running->store(false);
      closeTaskWorkFile(task);
      if (task.blockFile) task.blockFile->closeBlockFile();
    }
  }
  FileFolderUtil::deleteFile(getTempFilePath(savePath));
  const std::wstring statePath = getBlockStatePath(savePath);
  BlockIniList* list = BlockIniList::getInstance();
  list->clearIni(statePath);
  list->closeIni(statePath);
  FileFolderUtil::deleteFile(statePath);
  return true;
}

bool ImpDownload::pauseDownload(const int64_t& fileId, const std::wstring& savePath, int* err) {
  int localErr = 0;
  if (!err) err = &localErr;
  *err = 0;
  if (savePath.empty()) {
    *err = FL_DOWNLOAD_SAVEPATH_ERROR;
    return false;
  }
  const std::string key = taskKey(savePath);
  int64_t size = 0;
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    auto it = taskMap.find(key);
    if (it != taskMap.end() && it->second) {
      DownloadTask& task = *it->second;
      if (task.running) task.running->store(false);
      if (task.params) size = task.params->fileSize;
      closeTaskWorkFile(task);
      if (task.blockPool) task.blockPool->stop();
    }
  }
  const std::string text =
      TransferProgress().fileId(fileId).filePath(key).state("pause").errCode(0).fileSize(size).text();
  sendProgress(lastCallback.load(), text, 0);
  return true;
}

bool ImpDownload::cancelAllDownloads(int* err) {
  int localErr = 0;
  if (!err) err = &localErr;
  *err = 0;
  cancelAllFlag = true;
  std::vector<std::string> texts;
  bool stopped = false;
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    for (auto& item : taskMap) {
      if (networkStopFlag) {
        stopped = true;
        break;
      }
      if (!item.second) continue;
      DownloadTask& task = *item.second;
      if (task.running) task.running->store(false);
      if (task.params && lastCallback.load()) {
        texts.push_back(TransferProgress()
                            .state("cancel")
                            .errCode(0)
                            .fileId(task.params->fileId)
                            .filePath(task.params->localPath)
                            .text());
      }
    }
  }
  // The texts go out after the lock is released, so a callback that calls
  // back into the service cannot block the download threads.
  for (const std::string& text : texts) sendProgress(lastCallback.load(), text, 0);
  // The library is quitting: the tasks not reached stay as they are.
  if (stopped) return false;
  platform::sleepMs(transfer_pacing::downloadWaitMs());
  // The threads keep their own references to their tasks, so dropping the
  // entries here frees nothing that a running thread still uses.
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  taskMap.clear();
  return true;
}

std::wstring ImpDownload::getLocalSavePath(FileInfo& info) {
  std::wstring root = getSyncDir();
  if (root.empty()) {
    if (IParamManager* pm = paramManager) {
      std::string sync;
      pm->getSyncDir(sync);
      root = EncodeUtil::utf8ToWide(sync);
      pm->freeString(sync);
      std::lock_guard<std::mutex> hold(syncDirLock_);
      syncDir = root;
    }
  }
  if (root.empty()) {
    // Without a sync folder the path would be built from the file-system root.
    DL_LOG_ERROR("ERROR: no sync folder is set");
    return std::wstring();
  }
  if (info.file_path.empty() || info.file_path[0] != '/' || !FileFolderUtil::isCleanServerPath(info.file_path)) {
    DL_LOG_ERROR("ERROR: the server path leaves the sync folder: " << info.file_path);
    return std::wstring();
  }
  const std::wstring path = root + L"/" + FOLDER_MY_FILES + EncodeUtil::utf8ToWide(info.file_path);
  if (!FileFolderUtil::createDirectories(FileFolderUtil::getParentDir(path))) return std::wstring();
  return path;
}
