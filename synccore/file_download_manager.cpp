#include "synccore/file_download_manager.h"

#include <mutex>
#include <new>

#include <json/json.h>

#include "include/i_download.h"
#include "include/i_param_manager.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_runtime.h"
#include "synccore/fault_notice.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/local_content.h"

namespace {

const uint32_t kCancelAllWaitMs = 3000;
const int kDefaultTransCount = 5;
// The download's error when the local file changed while it ran.
const char* const kTargetChangedText = "7571";
// ... when the disk had no room for it.
const char* const kNoSpaceText = "7572";
// The download's general failure, for a report that names no cause.
const char* const kGeneralFailureText = "7551";

// The server's record of the file cannot be read (7557) or is a folder (7566).
bool refusesRecord(const std::string& errorText) { return errorText == "7557" || errorText == "7566"; }

// The error text of a failure report; never empty and never "0".
std::string failureText(const Json::Value& report) {
  const std::string text = reportErrorText(report);
  return text.empty() || text == "0" ? std::string(kGeneralFailureText) : text;
}

std::atomic<FileDownloadManager*> downloadInstance{nullptr};
std::mutex downloadInstanceLock;

LockedFileList::Match sameId(int64_t id) {
  return [id](const FileInfo& f) { return f.file_id == id; };
}

std::wstring savePathOf(const std::string& path) { return EncodeUtil::utf8ToWide(path); }

}  // namespace

FileDownloadManager* FileDownloadManager::getInstance() {
  FileDownloadManager* m = downloadInstance.load(std::memory_order_acquire);
  if (m) return m;
  std::lock_guard<std::mutex> hold(downloadInstanceLock);
  m = downloadInstance.load(std::memory_order_relaxed);
  if (m) return m;
  m = new (std::nothrow) FileDownloadManager();
  if (m == nullptr) {
    LOG_ERROR(fileSyncLog(), "创建FileDownloadManager失败");
    return nullptr;
  }
  downloadInstance.store(m, std::memory_order_release);
  return m;
}

void downloadProgressCallback(const std::string& text, int /*context*/) {
  if (FileDownloadManager* m = FileDownloadManager::getInstance()) m->handleDownloadProgress(text);
}

int FileDownloadManager::addDownloadFileInfo(const FileInfo& info) {
  if (info.size >= maxFileSize) {
    LOG_ERROR(fileSyncLog(), "添加下载文件出错,文件大小:" << info.size << "超过最大限制文件大小:" << maxFileSize);
    return 0;
  }
  if (info.type == 0) {
    LOG_ERROR(fileSyncLog(), "是目录,不需要下载:" << info.file_path);
    return 0;
  }
  if (spaceWait.contains(info.file_id)) {
    LOG_DEBUG(fileSyncLog(), "文件等待磁盘空间后下载:" << info.file_path);
    return 1;
  }
  return enqueue(info);
}

int FileDownloadManager::enqueue(const FileInfo& info) {
  if (waitingList.contains(sameId(info.file_id))) {
    LOG_DEBUG(fileSyncLog(), "文件正在等待下载:" << info.file_path);
    return 1;
  }
  if (!runningList.contains(sameId(info.file_id))) {
    cycleFiles.insertIfAbsent(CycleFileMap::keyOf(info.file_path), info);
    waitingList.append(info);
    LOG_DEBUG(fileSyncLog(), "文件添加到下载队列中:" << info.file_path);
    return 2;
  }
  LOG_DEBUG(fileSyncLog(), "文件正在下载:" << info.file_path);
  return 1;
}

void FileDownloadManager::startDownloads() {
  if (syncStopFlag) return;
  if (paused) {
    pauseDownloads();
    return;
  }
  for (const FileInfo& info : spaceWait.due(engine_runtime::nowSeconds())) enqueue(info);
  if (waitingList.empty()) return;
  IParamManager* params = m_s_param_manager_i;
  const int64_t limit =
      params ? static_cast<int64_t>(static_cast<uint32_t>(params->getParamInt(PARAM_MAX_TRANS_COUNT)))
             : kDefaultTransCount;
  // As many run as the limit allows: one more would make downloadFile wait
  // on this thread until a download ends.
  if (static_cast<int64_t>(runningList.size()) >= limit) return;
  FileInfo info;
  if (!waitingList.takeFirst(info)) return;
  if (local_content::stateOf(info.file_path, file_sync_detail::hashText(info.hash_old)) ==
      local_content::Disk::Unsynced) {
    // The download would replace content that the engine has not
    // synchronised (changed since the file was queued, as before a retry):
    // the file is left to the next comparison, which keeps that content.
    LOG_ERROR(fileSyncLog(), "本地文件有未同步的修改,不下载覆盖:" << info.file_path);
    leaveToNextComparison(info);
    return;
  }
  IDownload* download = m_s_download_i;
  if (download == nullptr) {
    LOG_ERROR(fileSyncLog(), "下载模块为空,不能下载,fileid:" << info.file_id << ",文件名:" << info.file_path);
    return;
  }
  // Counted as running before the call: a small file may end, and report,
  // before downloadFile returns.
  runningList.append(info);
  int error = 0;
  download->setDownloadContext(static_cast<int>(reinterpret_cast<intptr_t>(this)));
  const bool started = download->downloadFile(info.file_id, savePathOf(info.file_path), &error,
                                              downloadProgressCallback);
  if (started) {
    LOG_DEBUG(fileSyncLog(), "downloadFile fileid:" << info.file_id << ",文件名:" << info.file_path);
  } else {
    runningList.removeFirst(sameId(info.file_id));
    LOG_ERROR(fileSyncLog(), "启动下载文件出错,error downloadFile fileid:" << info.file_id << ",文件名:" << info.file_path);
  }
  completedList.removeFirst(sameId(info.file_id));
}

void FileDownloadManager::pauseDownloads() {
  IDownload* download = m_s_download_i;
  if (download == nullptr) return;
  for (const FileInfo& info : runningList.snapshot()) {
    if (syncStopFlag) return;
    // Out of the running list first: the pause reports on this thread, and
    // a file is paused once however long the pause lasts.
    runningList.removeFirst(sameId(info.file_id));
    int error = 0;
    download->pauseDownload(info.file_id, savePathOf(info.file_path), &error);
    if (!waitingList.contains(sameId(info.file_id))) waitingList.append(info);
  }
}

void FileDownloadManager::cancelAll() {
  int error = 0;
  if (IDownload* download = m_s_download_i) download->cancelAllDownloads(&error);
  engine_runtime::sleepMs(kCancelAllWaitMs);
  waitingList.clear();
  runningList.clear();
  if (IDownload* download = m_s_download_i) download->resumeDownloads();
}

bool FileDownloadManager::isIdle() { return runningList.empty() && waitingList.empty(); }

void FileDownloadManager::resetCycle() {
  completedList.clear();
  cycleFiles.clear();
}

uint64_t FileDownloadManager::getTotalBytes() { return cycleFiles.totalBytes(); }

uint64_t FileDownloadManager::getCompletedBytes() { return completedList.totalBytes(); }

void FileDownloadManager::handleDownloadProgress(const std::string& text) {
  if (syncStopFlag) return;
  Json::Value report;
  if (!EncodeUtil::getJsonValue(text, report) || !report.isObject()) return;
  FileInfo r;
  r.file_id = reportInt64(report, "file_id");
  r.file_path = reportText(report, "file_path", std::string());
  r.size = reportInt64(report, "file_size");
  const std::string md5 = reportText(report, "file_md5", std::string());
  if (r.file_path.empty() || !report.isMember("state") || report["state"].isNull()) return;
  const std::string state = StringUtil::toLower(EncodeUtil::jsonToString(report["state"]));
  const std::string size = StringUtil::int64ToString(r.size);

  if (state == RESULT_SUCCESS) {
    completeDownload(r, md5, text);
  } else if (state == "loading") {
    const std::string nowSize = reportText(report, "now_size", "0");
    sendTransferNotice("4", "文件正在下载", r.file_path, reportText(report, "file_size", "0"), nullptr, &nowSize);
  } else if (state == "pause" || state == "cancel") {
    const std::string err = failureText(report);
    sendTransferNotice("3", "文件下载失败, error code:" + err, r.file_path, size, &err, nullptr);
  } else {
    runningList.removeFirst(sameId(r.file_id));
    if (IDownload* download = m_s_download_i) {
      int error = 0;
      download->cancelDownload(r.file_id, savePathOf(r.file_path), &error);
    }
    LOG_ERROR(fileSyncLog(), "文件下载失败:" << text);
    const std::string err = failureText(report);
    if (err == kNoSpaceText) {
      onNoSpace(r, err);
      return;
    }
    if (err == kTargetChangedText) {
      // The user changed the file while it downloaded, and the download left
      // it alone. A new order would take the changed file as its target and
      // replace it: the file is left to the next comparison instead.
      leaveToNextComparison(r);
      return;
    }
    // Any other failure is counted as usual, also for a file that waited for room.
    spaceWait.remove(r.file_id);
    onDownloadFailed(r, err);
  }
}

void FileDownloadManager::onNoSpace(const FileInfo& reported, const std::string& errorText) {
  completedList.removeFirst(sameId(reported.file_id));
  // The record the executor queued (type, hashes) waits, not the report's.
  FileInfo file = reported;
  FileInfo queued;
  if (cycleFiles.lookup(CycleFileMap::keyOf(reported.file_path), queued) && queued.file_id == reported.file_id)
    file = queued;
  if (file.size <= 0) file.size = reported.size;
  if (!spaceWait.add(file, engine_runtime::nowSeconds())) return;
  // Told once for the whole stretch of full disk, with the room it takes.
  const std::string need = EncodeUtil::formatSize(static_cast<int64_t>(spaceWait.waitingBytes()));
  const std::string err = errorText + " (磁盘空间不足,需要可用空间 " + need + ")";
  LOG_ERROR(fileSyncLog(), "磁盘空间不足,文件下载失败,有空间后再下载,需要可用空间:" << need << ",文件名:" << file.file_path);
  sendTransferNotice("3", "文件下载失败, error code:" + err, file.file_path, StringUtil::int64ToString(file.size), &err,
                     nullptr);
}

void FileDownloadManager::leaveToNextComparison(const FileInfo& info) {
  spaceWait.remove(info.file_id);
  completedList.removeFirst(sameId(info.file_id));
  failureCounts.erase(info.file_id);
  const std::string err = kTargetChangedText;
  sendTransferNotice("3", "文件下载失败, error code:" + err, info.file_path, StringUtil::int64ToString(info.size),
                     &err, nullptr);
}

void FileDownloadManager::completeDownload(FileInfo& r, const std::string& md5, const std::string& text) {
  runningList.removeFirst(sameId(r.file_id));
  spaceWait.remove(r.file_id);
  if (!completedList.contains(sameId(r.file_id))) completedList.append(r);

  r.name = FileFolderUtil::getFileName(r.file_path);
  r.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
  FileInfo::setHash(r.hash_old, md5.substr(0, 32));
  FileInfo::setHash(r.hash_new, std::string());
  r.mtime = FileFolderUtil::getModifyTime(EncodeUtil::utf8ToWide(r.file_path));
  IParamManager* params = m_s_param_manager_i;
  r.owner = StringUtil::int64ToString(params ? params->getUserId() : static_cast<int64_t>(0));
  r.scan = 0;
  r.changed = 0;
  const int shared = FileSyncUtil::getSharedType(r.file_path);
  r.shared = static_cast<uint8_t>(shared);
  r.type = 1;
  r.attribute.clear();
  r.tag.clear();
  r.status.clear();
  if (shared != NO_SHARED) {
    FileInfo server;
    if (FileSyncUtil::getSharedFileInfoFromServer(shareWordOf(shared), server, r.file_id) == 0) {
      r.authority = server.authority;
      r.owner = server.owner;
      r.owner_name = server.owner_name;
      if (r.parent_id < 0) r.parent_id = server.parent_id;
    }
  }
  ErrorInfo error;
  FileSyncUtil::updateFileTableByPath(error, r);
  LOG_DEBUG(fileSyncLog(), r.file_path << ",文件下载成功:" << text);
  sendTransferNotice("2", "文件下载成功", r.file_path, StringUtil::int64ToString(r.size), nullptr, nullptr);
}

void FileDownloadManager::onDownloadFailed(FileInfo& info, const std::string& errorText) {
  int count = 1;
  if (failureCounts.contains(info.file_id)) {
    count = failureCounts.incrementAndGet(info.file_id);
  } else {
    failureCounts.set(info.file_id, 1);
  }
  if (paused) {
    addDownloadFileInfo(info);
    LOG_ERROR(fileSyncLog(), "暂停下载,文件下载失败,重新下载,下载次数:" << count << ",文件名:" << info.file_path);
    return;
  }
  if (count > 2) {
    completedList.removeFirst(sameId(info.file_id));
    failureCounts.erase(info.file_id);
    LOG_ERROR(fileSyncLog(), "文件下载失败,下载次数:" << count << "已经超过最大下载次数,不再处理。文件名:" << info.file_path);
    // A server record the download refuses stays so for every later pass:
    // told once for the item; other failures each time they end a try.
    if (!refusesRecord(errorText) || fault_notice::firstTime("download refused:" + errorText + ":" + info.file_path)) {
      sendTransferNotice("3", "文件下载失败, error code:" + errorText, info.file_path,
                         StringUtil::int64ToString(info.size), &errorText, nullptr);
    }
    return;
  }
  addDownloadFileInfo(info);
  LOG_ERROR(fileSyncLog(), "文件下载失败,重新下载,下载次数:" << count << ",文件名:" << info.file_path);
}
