#pragma once
// The shared core of the download service: the records that describe one
// download and one transfer, the library-wide values the download threads
// share, the task key, and the download progress texts.
//
// Ownership. A registered download is a DownloadTask held by shared pointer:
// the registry's map holds one reference and every thread of the download
// holds its own, so a task (and its run flag, parameters and file lock) stays
// alive until the last of them lets go, also when cancel-all empties the map
// while the threads still run. The run flag and the received-bytes counter
// are shared cells (shared pointers to atomics) that the progress and request
// records of the transport point to; copying a record copies the pointers.
//
// Locks. downloadTaskLock guards the map and the task fields; a task's
// fileLock guards its tempFile (every write through it, and closing it).
// Order: downloadTaskLock before a fileLock, never the other way round.
// The tempFile is closed at most once: whoever closes it does so under the
// fileLock and sets it to null; a null handle is neither written nor closed.
// After a download thread's teardown the task's running, params and fileLock
// are null: code that finds a task in the map checks them before use.
//
// Typical use by the service (under downloadTaskLock):
//
//   auto task = std::make_shared<DownloadTask>();
//   task->running = std::make_shared<std::atomic<bool>>(true);
//   task->params = std::make_shared<_ThreadPara>(para);
//   task->fileLock = std::make_shared<CriticalSectionLock>();
//   registry.addTask(taskKey(savePath), task);   // download_registry.h
//
// and every text to a caller is built with TransferProgress:
//
//   std::string text = TransferProgress().fileId(id).filePath(path).state("pause")
//                          .errCode(0).fileSize(size).text();
//   sendProgress(callback, text, 0);
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <json/json.h>

#include "include/transfer_callback.h"
#include "transfer/download_target.h"

class IFileMonitor;
class CurlDownload;
class DownloadRegistry;
class FileBlock;
class BlockThreadPool;

// A re-entrant lock with critical-section semantics: the holder may take it
// again (and releases it as often); others wait without a time-out. Also
// usable with std::lock_guard.
class CriticalSectionLock {
 public:
  CriticalSectionLock() = default;
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  void enter() { section_.lock(); }
  void leave() { section_.unlock(); }
  void lock() { enter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex section_;
};

// A counting semaphore whose taker yields the processor while the count is 0.
class SpinSemaphore {
 public:
  explicit SpinSemaphore(int count) : count_(count) {}
  void release() { count_.fetch_add(1); }
  void take() {
    for (;;) {
      int c = count_.load();
      if (c > 0 && count_.compare_exchange_weak(c, c - 1)) return;
      std::this_thread::yield();
    }
  }
  int count() const { return count_.load(); }

 private:
  std::atomic<int> count_;
};

// The run flag of a download: true while it may go on.
typedef std::shared_ptr<std::atomic<bool>> RunFlag;
// The received-bytes counter that all transfers of one download share.
typedef std::shared_ptr<std::atomic<int64_t>> SharedCounter;
// Tick count (platform::tickCountMs) of the last progress text of a download.
typedef std::shared_ptr<std::atomic<uint64_t>> SharedTick;

// The parameters of one download, filled by the service's downloadFile; each
// download thread gets its own copy, and the task keeps one more.
struct _ThreadPara {
  int64_t fileId = 0;          // server file id (from the server record)
  std::string localPath;       // save path as the caller gave it (UTF-8); taskKey(localPath) is the key
  std::string tempPath;        // the work file (getTempFilePath of the save path), UTF-8
  std::string statePath;       // block-state file (getBlockStatePath); block downloads only
  int64_t fileSize = 0;        // from the server record
  int64_t startOffset = 0;
  std::string mode = "no_block";  // "no_block" whole file, "block" block download
  std::string md5;             // the server's MD5 text (at most 32 characters)
  DownloadRegistry* owner = nullptr;  // the service that started the thread
  TransferCallback callback = nullptr;
  bool slotTaken = false;      // the order already counted the thread in runningDownloads (takeDownloadSlot)
  TargetState target;          // the target as the order found it; a thread started without one notes it first
};

// One registered download. Every field starts as null.
struct DownloadTask {
  RunFlag running;                           // cleared by pause, cancel, cancel-all
  std::shared_ptr<_ThreadPara> params;       // the registry's copy of the parameters
  FILE* tempFile = nullptr;                  // the open work file; set by the download thread
  std::shared_ptr<CriticalSectionLock> fileLock;  // guards tempFile
  FileBlock* blockFile = nullptr;            // block downloads: the block-state file (owned by that thread)
  BlockThreadPool* blockPool = nullptr;      // block downloads: the worker pool (owned by that thread)
};
typedef std::shared_ptr<DownloadTask> DownloadTaskPtr;

// One transfer order for the transport (curl_download.h): the whole file or
// one block. A plain value, copied field by field.
struct DownloadRequest {
  FILE* tempFile = nullptr;          // the download's work file (not used by the transport)
  CURL* handle = nullptr;            // set by the transport while the transfer runs
  CurlDownload* owner = nullptr;     // set by the transport
  unsigned char* buffer = nullptr;   // start of the buffer that receives the body
  unsigned char* writePos = nullptr; // where the next bytes go; advanced by the transport
  RunFlag running;                   // the task's run flag
  uint32_t bufferSize = 0;           // size of buffer; the transport never writes past it
  int64_t fileSize = 0;              // cap of the shared counter (the file size)
  std::string mode = "no_block";     // "no_block" or "block"
  std::string blockAdler32;          // block mode: the block's weak-sum text
  std::string blockMd5;              // block mode: the block's MD5 text
  int64_t serverIndex = 0;           // block mode: sent as index=
  int64_t blockIndex = 0;            // block mode: number in the block-state file
  int64_t startOffset = 0;           // offset in the file where the received bytes belong
  SharedCounter counter;             // the download's received-bytes counter
};

// ---- library-wide values of the download service (one each per process) ----

// Guards every access to the registry's task map.
extern CriticalSectionLock downloadTaskLock;
// Running download threads: +1 when an order takes the slot of its thread
// (or as the first step of a thread started without one), -1 as its last.
extern std::atomic<int> runningDownloads;
// Second argument of the progress texts of downloadFile and the threads.
extern std::atomic<int> downloadContext;
// The file watcher to tell about the downloads' own file operations; null:
// nobody is told.
extern std::atomic<IFileMonitor*> fileMonitor;

// The value of runningDownloads; a negative value reads as 0 and is stored back as 0.
int getRunningDownloads();
// runningDownloads + 1 / - 1 (never below 0).
void enterDownloadThread();
void leaveDownloadThread();
// runningDownloads + 1 when it is below `limit`, in one step; false (nothing
// changed) when it is not. An order takes its slot so before it starts the
// thread, so orders back to back cannot pass the limit together, and the
// thread counts as running from before it exists.
bool takeDownloadSlot(int limit);

// Closes the task's work file under its file lock when it is still open and
// sets tempFile to null (a task without a lock has its file closed without
// one). Callers may hold downloadTaskLock.
void closeTaskWorkFile(DownloadTask& task);

// The key of a save path in the task map: UTF-8, ASCII letters lower-cased.
std::string taskKey(const std::wstring& savePath);
std::string taskKey(const std::string& savePathUtf8);

// ---- progress texts ----

// A download progress text: one JSON object with the members that were set,
// written compactly (members in key order, ending in a line feed).
//   file_id (int), file_path (UTF-8), file_size (int), file_md5, now_size
//   (int), speed (real), state ("loading", "success", "fail", "pause",
//   "cancel"), err_code (int).
class TransferProgress {
 public:
  TransferProgress& fileId(int64_t id);
  TransferProgress& filePath(const std::string& path);
  TransferProgress& fileSize(int64_t size);
  TransferProgress& fileMd5(const std::string& md5);
  TransferProgress& nowSize(int64_t size);
  TransferProgress& speed(double value = 0.0);
  TransferProgress& state(const std::string& state);
  TransferProgress& errCode(int code);

  const Json::Value& value() const { return value_; }
  std::string text() const;

 private:
  Json::Value value_{Json::objectValue};
};

// The final text of a download thread: file_id, file_path, file_size,
// file_md5, now_size, speed 0.0, state, err_code.
std::string downloadResultText(const _ThreadPara& para, int64_t nowSize, const std::string& state, int errCode);

// Calls the callback with the text when there is a callback.
void sendProgress(TransferCallback callback, const std::string& text, int context);
