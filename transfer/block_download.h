#pragma once
// The block download: for files of at least the small-file limit.
//
// The service registers the download's task under taskKey(p.localPath) and
// starts the main thread with its own copy of the parameters (p.mode "block",
// p.statePath set):
//
//   std::thread(downloadBlockMainThread, para).detach();
//
// The main thread opens the work file (reused as it is when it exists, else
// made new at the file's full size), loads its block-state file or makes a
// new one from the server's block list, and runs one block task per missing
// block on a BlockThreadPool. Each task fetches its block into memory
// (CurlDownload), checks the block's MD5, retries, writes the block at its
// offset and marks it "1" in the state file. When every block is done the
// thread checks the whole file's MD5, moves the work file onto the target in
// one atomic rename (the watcher filtering the target meanwhile), deletes the
// state file and reports "success"; a target that changed since the order
// noted it is left as the user made it ("fail" 7571, both work files
// removed). A paused, stopped or failed download
// keeps both work files, so the next order of the same target fetches only
// the missing blocks.
//
// Passes of block tasks go on only while they make progress: a block that
// fails for good, a pass that writes nothing, networkStopFlag or the
// cancel-all flag end them, and the download reports once and gives back its
// slot.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "transfer/block_ini_list.h"
#include "transfer/curl_download.h"
#include "transfer/download_task.h"

class FileBlock;
class PrefixHasher;

// The worker pool of one block download. Each pass queues its tasks first,
// then start() runs MAX_TRANS_BLOCK_NUM workers that end when the queue is
// empty, and joinAll() waits for them. stop() ends every worker at its next
// task boundary and makes running tasks skip their write (they ask
// interruptionRequested); a stopped pool stays stopped.
class BlockThreadPool {
 public:
  BlockThreadPool() = default;
  ~BlockThreadPool();
  BlockThreadPool(const BlockThreadPool&) = delete;
  BlockThreadPool& operator=(const BlockThreadPool&) = delete;

  void addTask(std::function<void()> task);
  void start();
  void stop();
  void joinAll();
  bool stopped() const { return stopFlag_.load(); }
  int workers() const { return workerCount_.load(); }

  // Inside a task: whether the pool that runs it was stopped.
  static bool interruptionRequested();

 private:
  void workerLoop();
  // Takes the front task in one step; false when the queue is empty.
  bool takeTask(std::function<void()>& task);

  std::deque<std::function<void()>> tasks_;
  std::condition_variable wake_;
  std::mutex mutex_;
  std::atomic<bool> stopFlag_{false};
  std::atomic<int> workerCount_{5};
  std::vector<std::thread> workers_;
  std::mutex workersLock_;
};

// What the tasks of one pass tell their main thread.
struct BlockPassState {
  std::atomic<int> written{0};         // blocks written in this pass
  std::atomic<bool> failedForGood{false};  // a block gave up while the download was to go on
  std::atomic<int> failCode{0};        // that block's last result code
  // Marks are saved at most every few hundred milliseconds (a save rewrites
  // and syncs the whole state file); the main thread saves the rest after
  // the pass. A mark that is not yet saved only makes a resume fetch that
  // block again.
  std::atomic<uint64_t> lastSave{0};
  std::atomic<bool> saving{false};
  std::atomic<int> unsaved{0};
};

// The argument of one block task, copied into the task.
struct _BlockThreadPara {
  _ThreadPara para;              // the download's parameters
  DownloadRequest blockRequest;  // the block's transfer order
  DownloadProgress* progress = nullptr;
  std::map<int64_t, BlockRecord>* pendingMap = nullptr;
  std::map<int64_t, BlockRecord>* doneMap = nullptr;
  FileBlock* fileBlock = nullptr;
  FILE* tempFile = nullptr;      // used only through DownloadTask::tempFile under the file lock
  CriticalSectionLock* fileLock = nullptr;
  CurlDownload* curl = nullptr;
  BlockPassState* pass = nullptr;
  PrefixHasher* hasher = nullptr;  // told about every block written
};

// The main thread of one block download; true when the file reached its target.
bool downloadBlockMainThread(_ThreadPara p);
// One block; true when it was written.
bool downloadBlockTask(_BlockThreadPara p);
