// The library-wide values of the download service, the task key and the
// download progress texts.
#include "transfer/download_task.h"

#include "shared/encode_util.h"
#include "shared/string_util.h"

CriticalSectionLock downloadTaskLock;
std::atomic<int> runningDownloads{0};
std::atomic<int> downloadContext{0};
std::atomic<IFileMonitor*> fileMonitor{nullptr};

// A negative count is stored back as 0 and read as 0; compare_exchange_weak reloads value when it
// fails, so a count another thread raised meanwhile is returned as it now stands.
int getRunningDownloads() {
  int value = runningDownloads.load();
  while (value < 0) {
    if (runningDownloads.compare_exchange_weak(value, 0)) return 0;
  }
  return value;
}

void enterDownloadThread() { runningDownloads.fetch_add(1); }

void leaveDownloadThread() {
  int value = runningDownloads.load();
  for (;;) {
    // The count is clamped at 0: a leave at 0 stores 0, so one leave too many cannot drive it
    // negative.
    int next = value > 0 ? value - 1 : 0;
    if (runningDownloads.compare_exchange_weak(value, next)) return;
  }
}

void closeTaskWorkFile(DownloadTask& task) {
  // The local copy keeps the lock object alive for both calls even if task.fileLock is reset
  // meanwhile.
  std::shared_ptr<CriticalSectionLock> lock = task.fileLock;
  if (lock) lock->enter();
  if (task.tempFile) {
    std::fclose(task.tempFile);
    task.tempFile = nullptr;
  }
  if (lock) lock->leave();
}

bool takeDownloadSlot(int limit) {
  int value = runningDownloads.load();
  for (;;) {
    // A negative count counts as 0 and is repaired by the same exchange: value -2 with limit 5
    // stores 1 and returns true.
    const int now = value > 0 ? value : 0;
    if (now >= limit) return false;
    if (runningDownloads.compare_exchange_weak(value, now + 1)) return true;
  }
}

// Both overloads end in the same UTF-8 text, so a wide and a UTF-8 spelling of one path give one
// key.
std::string taskKey(const std::wstring& savePath) { return StringUtil::toLower(EncodeUtil::wideToUtf8(savePath)); }

std::string taskKey(const std::string& savePathUtf8) { return StringUtil::toLower(savePathUtf8); }

TransferProgress& TransferProgress::fileId(int64_t id) {
  // Each setter overwrites its member, so the last call wins, and returns *this for chaining.
  value_["file_id"] = static_cast<Json::Int64>(id);
  return *this;
}

TransferProgress& TransferProgress::filePath(const std::string& path) {
  value_["file_path"] = path;
  return *this;
}

TransferProgress& TransferProgress::fileSize(int64_t size) {
  value_["file_size"] = static_cast<Json::Int64>(size);
  return *this;
}

TransferProgress& TransferProgress::fileMd5(const std::string& md5) {
  value_["file_md5"] = md5;
  return *this;
}

TransferProgress& TransferProgress::nowSize(int64_t size) {
  value_["now_size"] = static_cast<Json::Int64>(size);
  return *this;
}

TransferProgress& TransferProgress::speed(double value) {
  value_["speed"] = value;
  return *this;
}

TransferProgress& TransferProgress::state(const std::string& state) {
  value_["state"] = state;
  return *this;
}

TransferProgress& TransferProgress::errCode(int code) {
  value_["err_code"] = code;
  return *this;
}

std::string TransferProgress::text() const { return EncodeUtil::toJsonText(value_); }

// speed is always 0.0 in a final text.
std::string downloadResultText(const _ThreadPara& para, int64_t nowSize, const std::string& state, int errCode) {
  return TransferProgress()
      .fileId(para.fileId)
      .fileSize(para.fileSize)
      .filePath(para.localPath)
      .fileMd5(para.md5)
      .speed(0.0)
      .nowSize(nowSize)
      .state(state)
      .errCode(errCode)
      .text();
}

void sendProgress(TransferCallback callback, const std::string& text, int context) {
  if (callback) callback(text, context);
}
