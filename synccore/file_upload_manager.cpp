/*
 * Queues local files for upload, hands at most one waiting file per startUploads call to the
 * upload module, and takes the module's JSON reports back through uploadProgressCallback. A file
 * moves from the waiting list to the running list just before prepareUpload and leaves it when a
 * report ends the job. A success writes the server's record into the file table; a failure parks
 * the record in retrying_ with a due time, and promoteDueRetries moves it back to the waiting list
 * on a later start. Reports that arrive while a sync-now holds the requests are parked in
 * unconfirmed_ and replayed by confirmUnread.
 */
#include "synccore/file_upload_manager.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include <json/json.h>

#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

namespace {

// How long cancelAll waits after stopping the upload module before it empties the lists.
const uint32_t kCancelAllWaitMs = 3000;
// Slept on the calling thread before every prepareUpload.
const uint32_t kBeforeStartWaitMs = 1000;
// Concurrent upload limit used only when no parameter manager is set.
const int kDefaultTransCount = 5;
// Error code that onUploadFailed treats as a full quota, told once until quotaTold_ is cleared.
const int kNotEnoughSpace = 609;
// Failures in a row after which a file's failure is told.
const int kFailuresTold = 3;
// A job's last aborted request may end, and be reported, this long after a
// sync-now let the requests go.
const int64_t kAbortReportSeconds = 2;

// The first delay: a minute, or ORVA_UPLOAD_RETRY_MS for tests.
int64_t baseRetrySeconds() {
  // Worked out once per process: ORVA_UPLOAD_RETRY_MS=2500 gives 2 s, 500 gives max(1, 0) = 1 s,
  // and an unset, empty or non-positive value gives 60 s.
  static const int64_t base = [] {
    const char* v = std::getenv("ORVA_UPLOAD_RETRY_MS");
    const int64_t ms = v && *v ? std::atoll(v) : 0;
    return ms > 0 ? std::max<int64_t>(1, ms / 1000) : 60;
  }();
  return base;
}

// Double-checked creation: the release store pairs with the acquire load, so a thread that sees a
// non-null pointer also sees a fully built object.
std::atomic<FileUploadManager*> uploadInstance{nullptr};
std::mutex uploadInstanceLock;

// The identity of an upload: the normalised path, letter case ignored.
std::wstring identityOf(const std::string& path) {
  // Converts to wide text, normalises the path, then lowercases it, so "A/b.txt" and "a/B.txt"
  // give the same key.
  return StringUtil::toLower(FileSyncUtil::normalisePath(EncodeUtil::utf8ToWide(path)));
}

// The key is computed once, but each list entry is normalised again on every comparison.
LockedFileList::Match samePath(const std::string& path) {
  const std::wstring key = identityOf(path);
  return [key](const FileInfo& f) { return identityOf(f.file_path) == key; };
}

}  // namespace

FileUploadManager* FileUploadManager::getInstance() {
  FileUploadManager* m = uploadInstance.load(std::memory_order_acquire);
  if (m) return m;
  std::lock_guard<std::mutex> hold(uploadInstanceLock);
  m = uploadInstance.load(std::memory_order_relaxed);
  if (m) return m;
  // With nothrow, a failed allocation yields null. Callers then get null and can try again on
  // their next call.
  m = new (std::nothrow) FileUploadManager();
  if (m == nullptr) {
    LOG_ERROR(fileSyncLog(), "创建FileUploadManager失败");
    return nullptr;
  }
  uploadInstance.store(m, std::memory_order_release);
  return m;
}

// The context argument is ignored; every report goes to the single instance.
void uploadProgressCallback(const std::string& text, int /*context*/) {
  if (FileUploadManager* m = FileUploadManager::getInstance()) m->handleUploadProgress(text);
}

std::string FileUploadManager::buildUploadRequest(const FileInfo& info) {
  Json::Value request(Json::objectValue);
  // An empty id is sent when the record has no server id yet (file_id 0 or negative).
  request["id"] = info.file_id > 0 ? StringUtil::int64ToString(info.file_id) : std::string();
  request["parent"] = StringUtil::int64ToString(info.parent_id);
  request["type"] = 1;
  request["local_path"] = info.file_path;
  std::string serverPath;
  FileSyncUtil::getServerPath(serverPath, info.file_path);
  request["remote_path"] = "/" + serverPath;
  request["owner"] = std::string();
  // owner_type is "1" only for group-shared paths; user-shared and unshared paths both send "0".
  request["owner_type"] = FileSyncUtil::getSharedType(info.file_path) == GROUP_SHARED ? "1" : "0";
  return file_sync_detail::compactJson(request);
}

int FileUploadManager::addUploadFileInfo(const FileInfo& info) {
  // A size equal to maxFileSize is refused as well.
  if (info.size >= maxFileSize) {
    LOG_ERROR(fileSyncLog(), "添加上传文件出错,文件大小:" << info.size << "超过最大限制文件大小:" << maxFileSize);
    return 1;
  }
  if (info.type == 0) {
    LOG_ERROR(fileSyncLog(), "是目录,不需要上传:" << info.file_path);
    return 0;
  }
  if (FileSyncUtil::isSyncPath(info.file_path, info.type, true) != 0) {
    LOG_ERROR(fileSyncLog(), "不是同步目录,不需要上传:" << info.file_path);
    return 1;
  }
  if (FileFolderUtil::isIgnoredItem(EncodeUtil::utf8ToWide(info.file_path))) {
    LOG_DEBUG(fileSyncLog(), "是临时文件,不需要上传:" << info.file_path);
    return 1;
  }
  // The waiting check runs first. Only if it fails does refreshRetry swap in the newer record of a
  // file that is waiting for its retry, so the same file is never queued twice.
  if (waitingList.contains(samePath(info.file_path)) || refreshRetry(info)) {
    LOG_DEBUG(fileSyncLog(), "文件正在等待上传:" << info.file_path);
    return 2;
  }
  if (!runningList.contains(samePath(info.file_path))) {
    // insertIfAbsent keeps the cycle's byte total counting each file once, even when it is queued
    // again.
    cycleFiles.insertIfAbsent(CycleFileMap::keyOf(info.file_path), info);
    waitingList.append(info);
    LOG_DEBUG(fileSyncLog(), "文件添加到上传队列中:" << info.file_path);
    return 3;
  }
  LOG_DEBUG(fileSyncLog(), "文件正在上传:" << info.file_path);
  return 2;
}

int64_t FileUploadManager::retryDelaySeconds(int failures) {
  return engine_runtime::retryDelaySeconds(failures, baseRetrySeconds());
}

bool FileUploadManager::refreshRetry(const FileInfo& info) {
  const std::wstring key = identityOf(info.file_path);
  std::lock_guard<std::mutex> hold(retryLock_);
  for (Retry& r : retrying_) {
    if (identityOf(r.info.file_path) != key) continue;
    r.info = info;
    return true;
  }
  return false;
}

size_t FileUploadManager::retryingCount() const {
  std::lock_guard<std::mutex> hold(retryLock_);
  return retrying_.size();
}

// Due entries are collected and erased under the lock, then queued outside it. addUploadFileInfo
// calls refreshRetry, which takes the same non-recursive mutex. Erasing first also means
// refreshRetry no longer finds the entry, so the file is queued again.
void FileUploadManager::promoteDueRetries() {
  const int64_t now = engine_runtime::nowSeconds();
  std::vector<FileInfo> due;
  {
    std::lock_guard<std::mutex> hold(retryLock_);
    for (auto it = retrying_.begin(); it != retrying_.end();) {
      if (it->due <= now) {
        due.push_back(it->info);
        it = retrying_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const FileInfo& info : due) {
    LOG_ERROR(fileSyncLog(), "文件重新上传:" << info.file_path);
    addUploadFileInfo(info);
  }
}

void FileUploadManager::retryNow() {
  // After a login, the next full quota is told again.
  quotaTold_ = false;
  retryWaitingNow();
}

void FileUploadManager::retryWaitingNow() {
  std::lock_guard<std::mutex> hold(retryLock_);
  // A due time of 0 is never later than now, so each parked file is promoted at the next
  // startUploads.
  for (Retry& r : retrying_) r.due = 0;
}

void FileUploadManager::syncNowBegins() { ++syncNowRuns_; }

void FileUploadManager::syncNowEnds() {
  // The end time is stored before the count drops. When the count reaches 0, the grace window
  // therefore already starts from this end.
  syncNowEnded_ = engine_runtime::nowSeconds();
  --syncNowRuns_;
}

bool FileUploadManager::abortedByEngine() const {
  // If the last run ended at 100, a check at 102 is true and one at 103 is false. The initial
  // INT64_MIN/2 keeps the subtraction from overflowing and makes the check false before any
  // sync-now.
  return syncNowRuns_ > 0 || engine_runtime::nowSeconds() - syncNowEnded_ <= kAbortReportSeconds;
}

void FileUploadManager::confirmUnread() {
  // While requests are still being aborted, parked reports stay parked; replaying them now would
  // fail the server read again.
  if (abortedByEngine()) return;
  std::vector<std::string> reports;
  {
    std::lock_guard<std::mutex> hold(unconfirmedLock_);
    // The list is moved out under the lock and replayed outside it, because completeUpload may
    // take unconfirmedLock_ to park a report again.
    reports.swap(unconfirmed_);
  }
  for (const std::string& text : reports) handleUploadProgress(text);
}

void FileUploadManager::startUploads() {
  // The order is to replay parked successes, promote due retries, then start at most one file.
  if (syncStopFlag || paused) return;
  confirmUnread();
  promoteDueRetries();
  if (waitingList.empty()) return;
  IParamManager* params = m_s_param_manager_i;
  const int32_t limit = params ? static_cast<int32_t>(params->getParamInt(PARAM_MAX_TRANS_COUNT)) : kDefaultTransCount;
  if (static_cast<int64_t>(runningList.size()) >= limit) return;
  FileInfo info;
  if (!waitingList.takeFirst(info)) return;
  const std::wstring path = EncodeUtil::utf8ToWide(info.file_path);
  // A file missing on disk is dropped from the queue and is not retried.
  if (!FileFolderUtil::isFile(path)) {
    LOG_ERROR(fileSyncLog(), "文件在本地不存在,不能上传文件,文件名:" << info.file_path);
    return;
  }
  if (FileFolderUtil::isFileInUse(path)) {
    // A file in use goes to the back of the queue and is tried on a later call.
    waitingList.append(info);
    LOG_ERROR(fileSyncLog(), "文件正在使用,不能上传文件,文件名:" << info.file_path);
    return;
  }
  IUpload* upload = m_s_upload_i;
  if (upload == nullptr) {
    LOG_ERROR(fileSyncLog(), "上传模块为空,不能上传文件" << info.file_path);
    return;
  }
  const int shared = FileSyncUtil::getSharedType(info.file_path);
  // Any other share type drops the file without a log line.
  if (shared != NO_SHARED && shared != USER_SHARED && shared != GROUP_SHARED) return;
  const std::string request = buildUploadRequest(info);
  engine_runtime::sleepMs(kBeforeStartWaitMs);
  // Counted as running before the call: the job may end, and report, before
  // prepareUpload returns.
  runningList.append(info);
  // The instance pointer is narrowed to int; uploadProgressCallback ignores this value.
  upload->setUploadContext(static_cast<int>(reinterpret_cast<intptr_t>(this)));
  const int rc = upload->prepareUpload(request, uploadProgressCallback);
  if (rc == 0) {
    LOG_DEBUG(fileSyncLog(), "prepareUpload:\r\n" << request);
  } else {
    // When prepareUpload fails, the file leaves the running list and is not queued again.
    runningList.removeFirst(samePath(info.file_path));
    LOG_ERROR(fileSyncLog(), "启动上传文件出错,error prepareUpload:\r\n" << request);
  }
  // Dropped from the completed list either way, so completed bytes never include a file being sent
  // again.
  completedList.removeFirst(samePath(info.file_path));
}

void FileUploadManager::pause() {
  paused = true;
  IUpload* upload = m_s_upload_i;
  if (upload == nullptr) return;
  upload->stop();
  // Every job is gone from the queue now: the running files wait again, and
  // the next start after the resume sends each of them once.
  for (const FileInfo& info : runningList.snapshot()) {
    runningList.removeFirst(samePath(info.file_path));
    if (!waitingList.contains(samePath(info.file_path))) waitingList.append(info);
  }
}

void FileUploadManager::cancelAll() {
  if (IUpload* upload = m_s_upload_i) upload->stop();
  engine_runtime::sleepMs(kCancelAllWaitMs);
  waitingList.clear();
  runningList.clear();
  {
    std::lock_guard<std::mutex> hold(retryLock_);
    retrying_.clear();
  }
  {
    std::lock_guard<std::mutex> hold(unconfirmedLock_);
    unconfirmed_.clear();
  }
  // The module is started again only after every list is empty.
  if (IUpload* upload = m_s_upload_i) upload->start();
}

void FileUploadManager::removeUploadingFileInfo(const std::string& path) {
  LOG_DEBUG(fileSyncLog(), "FileUploadManager::removeUploadingFileInfo:" << path);
  runningList.removeFirst(samePath(path));
}

// Files waiting for their retry do not count here, so the manager can be idle while retries are
// pending.
bool FileUploadManager::isIdle() { return runningList.empty() && waitingList.empty(); }

void FileUploadManager::resetCycle() {
  completedList.clear();
  cycleFiles.clear();
}

// Bytes of every file queued since the last resetCycle; getCompletedBytes gives the share that
// succeeded.
uint64_t FileUploadManager::getTotalBytes() { return cycleFiles.totalBytes(); }

uint64_t FileUploadManager::getCompletedBytes() { return completedList.totalBytes(); }

void FileUploadManager::handleUploadProgress(const std::string& text) {
  if (syncStopFlag) return;
  Json::Value report;
  // Text that does not parse, is not an object, or has no state is ignored.
  if (!EncodeUtil::getJsonValue(text, report) || !report.isObject()) return;
  if (!report.isMember("state") || report["state"].isNull()) return;
  FileInfo r;
  // A missing file_id becomes -1 and a missing size becomes 0. The parent id comes from the local
  // path, not from the report.
  r.file_id = StringUtil::toInt64(reportText(report, "file_id", STR_MINUS_ONE));
  r.file_path = FileSyncUtil::normalisePath(reportText(report, "local_file_path", std::string()));
  r.size = StringUtil::toInt64(reportText(report, "file_size", "0"));
  r.parent_id = FileSyncUtil::getParentIdForPath(r.file_path);
  const std::string reportPath = r.file_path;
  const int64_t reportSize = r.size;
  const std::string state = StringUtil::toLower(EncodeUtil::jsonToString(report["state"]));

  if (state == RESULT_SUCCESS) {
    completeUpload(r, reportPath, reportSize, text);
  } else if (state == "loading") {
    const std::string nowSize = reportText(report, "now_size", "0");
    // A progress notice "7" carries both the total size and now_size.
    sendTransferNotice("7", "文件正在上传", reportPath, reportText(report, "file_size", "0"), nullptr, &nowSize);
  } else {
    // The file leaves the running list before onUploadFailed, so a requeue there is not refused as
    // already running.
    removeUploadingFileInfo(r.file_path);
    LOG_ERROR(fileSyncLog(), "文件上传失败,json:" << text);
    onUploadFailed(r, reportErrorText(report));
  }
}

void FileUploadManager::completeUpload(FileInfo& r, const std::string& reportPath, int64_t reportSize,
                                       const std::string& text) {
  LOG_DEBUG(fileSyncLog(), "文件已上传,json:" << text);
  // The file counts as running until its row is written: a pass that reads
  // the row before then and queues the file again finds it running.
  struct RunningUntilWritten {
    FileUploadManager* manager;
    std::string path;
    bool keep = false;
    ~RunningUntilWritten() {
      if (!keep) manager->removeUploadingFileInfo(path);
    }
  } running{this, r.file_path};
  // A success clears the failure count and allows the next full quota to be told.
  failureCounts.erase(r.file_path);
  quotaTold_ = false;
  if (!completedList.contains(samePath(r.file_path))) completedList.append(r);
  const std::string reportSizeText = StringUtil::int64ToString(reportSize);
  // The server's record could not be read. When a sync-now aborted that
  // request, the upload itself stands: the report is taken up again once the
  // requests go (the file still counts as running, so nobody sends it again).
  auto recordUnread = [&] {
    if (abortedByEngine()) {
      running.keep = true;
      std::lock_guard<std::mutex> hold(unconfirmedLock_);
      unconfirmed_.push_back(text);
      return;
    }
    sendTransferNotice("6", "文件上传失败", reportPath, reportSizeText, nullptr, nullptr);
  };

  const int shared = FileSyncUtil::getSharedType(r.file_path);
  ErrorInfo error;
  if (shared == NO_SHARED) {
    const int64_t id = r.file_id;
    // Fills r from the server by the reported id. If that fails, the report is parked or the
    // failure is told through recordUnread.
    if (!FileSyncUtil::getFileInfoFromServer(r, id)) {
      recordUnread();
      return;
    }
    r.changed = 0;
    r.shared = 0;
    // changed 0 and an empty new hash mark the row as synced.
    FileInfo::setHash(r.hash_new, std::string());
    FileSyncUtil::updateFileTableByOldPath(error, r.file_path, r);
  } else {
    const int64_t id = r.file_id;
    if (FileSyncUtil::getSharedFileInfoFromServer(shareWordOf(shared), r, id) != 0) {
      recordUnread();
      return;
    }
    r.changed = 0;
    r.shared = static_cast<uint8_t>(shared);
    FileInfo::setHash(r.hash_new, std::string());
    // A shared record without a server id is told as a failure; the guard still removes the file
    // from the running list.
    if (r.file_id <= 0) {
      sendTransferNotice("6", "文件上传失败", reportPath, reportSizeText, nullptr, nullptr);
      return;
    }
    FileInfo existing;
    // Updates the row found by id, else the row found by path, else inserts a new row.
    if (FileSyncUtil::getFileRowById(r.file_id, existing)) {
      FileSyncUtil::updateFileTableById(r.file_id, error, r);
    } else if (FileSyncUtil::getFileRowByPath(r.file_path, existing)) {
      FileSyncUtil::updateFileTableByOldPath(error, r.file_path, r);
    } else {
      FileSyncUtil::updateFileTable(r, error);
    }
  }
  // When the server record carries a blank path, the upload is only logged, and no success notice
  // is sent.
  if (!StringUtil::trim(r.file_path, " \r\n").empty()) {
    sendTransferNotice("5", "文件上传成功", r.file_path, StringUtil::int64ToString(r.size), nullptr, nullptr);
  } else {
    LOG_ERROR(fileSyncLog(), "返回文件名为空,上传文件失败,上传的文件名:" << reportPath);
  }
}

void FileUploadManager::onUploadFailed(FileInfo& info, const std::string& errorText) {
  // Stopped by the engine's pause or cut by its sync-now: the file waits
  // again at once, and the failure counts towards no delay.
  if (paused || abortedByEngine()) {
    addUploadFileInfo(info);
    LOG_ERROR(fileSyncLog(), "暂停上传,文件上传失败,重新上传,文件名:" << info.file_path);
    return;
  }
  int count = 1;
  // The count starts at 1 and goes up by one for each failure in a row.
  if (failureCounts.contains(info.file_path)) {
    count = failureCounts.incrementAndGet(info.file_path);
  } else {
    failureCounts.set(info.file_path, 1);
  }
  const int code = static_cast<int>(StringUtil::toInt64(errorText));
  completedList.removeFirst(samePath(info.file_path));
  // The change stays pending (the row keeps its changed flag): the file is
  // tried again after a delay that grows with its failures.
  const int64_t delay = retryDelaySeconds(count);
  LOG_ERROR(fileSyncLog(), "文件上传失败,上传次数:" << count << ",文件名:" << info.file_path << "\r\n错误码:" << code
                                          << ",下次上传在" << delay << "秒后");
  const bool quota = code == kNotEnoughSpace;
  // A full quota is told only by the call that flips quotaTold_ from false to true. Other failures
  // are told only when the count is exactly 3; for example, counts 1, 2 and 4 send nothing.
  if (quota ? !quotaTold_.exchange(true) : count == kFailuresTold) {
    sendTransferNotice(quota ? "39" : "6", "文件上传失败, error code:" + errorText, info.file_path,
                       StringUtil::int64ToString(info.size), &errorText, nullptr);
  }
  std::lock_guard<std::mutex> hold(retryLock_);
  // At most one retry entry per identity: an entry already present keeps its earlier due time, and
  // this record is dropped.
  for (const Retry& r : retrying_)
    if (identityOf(r.info.file_path) == identityOf(info.file_path)) return;
  // The file becomes due delay seconds from now, in engine seconds.
  retrying_.push_back(Retry{info, engine_runtime::nowSeconds() + delay});
}
