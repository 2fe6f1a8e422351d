#pragma once
// FileDownloadManager: the engine's one queue of files to bring from the
// server into the sync folder.
//
// The executors hand it file records; the handler task's pump hands at most
// one waiting file a call to the transfer library's download service, which
// reports back through downloadProgressCallback on its own threads. A success
// writes the file's row and announces it; a failure queues the file again and
// gives it up at the third failure. The manager also keeps the byte totals of
// the current sync cycle. Two records are the same file when their server ids
// are equal.
#include <atomic>
#include <cstdint>
#include <string>

#include "include/file_info.h"
#include "synccore/download_space_wait.h"
#include "synccore/transfer_lists.h"

class FileDownloadManager {
 public:
  // The one instance, made on first use (safe when several threads come at
  // once); null only when it could not be made.
  static FileDownloadManager* getInstance();

  // 0 refused (size at the limit, a folder), 1 already waiting or running
  // (or waiting for room on the disk), 2 queued.
  int addDownloadFileInfo(const FileInfo& info);
  // Starts at most one waiting download, while fewer than MAX_TRANS_COUNT run.
  void startDownloads();
  // Pauses every running download once and puts it back in the waiting list.
  void pauseDownloads();
  // Cancels every download and empties the waiting and running lists.
  void cancelAll();
  bool isIdle();
  // Files are missing because the disk had no room for them; they are tried
  // again by the pump (see DownloadSpaceWait), and the cycle is not complete.
  bool waitingForSpace() const { return !spaceWait.empty(); }
  // Forgets the cycle's completed files and queued files.
  void resetCycle();
  uint64_t getTotalBytes();
  uint64_t getCompletedBytes();

  void handleDownloadProgress(const std::string& text);
  void onDownloadFailed(FileInfo& info, const std::string& errorText);

  size_t waitingCount() const { return waitingList.size(); }
  size_t runningCount() const { return runningList.size(); }

  // Set by the engine's pause, cleared by its resume.
  std::atomic<bool> paused{false};

 private:
  FileDownloadManager() = default;
  void completeDownload(FileInfo& r, const std::string& md5, const std::string& text);
  // Queues a file unless it already waits or runs (addDownloadFileInfo's
  // steps after its refusals).
  int enqueue(const FileInfo& info);
  // A download that found the disk full.
  void onNoSpace(const FileInfo& reported, const std::string& errorText);

  LockedFileList waitingList;
  LockedFileList runningList;
  LockedCounts<int64_t> failureCounts;
  LockedFileList completedList;
  CycleFileMap cycleFiles;
  DownloadSpaceWait spaceWait;
};

// The TransferCallback of every download: hands the text to the manager.
void downloadProgressCallback(const std::string& text, int context);
