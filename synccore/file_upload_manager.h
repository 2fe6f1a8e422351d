#pragma once
// FileUploadManager: the engine's one queue of local files to send to the
// server.
//
// The executors hand it file records; the handler task's pump builds the
// upload request of at most one waiting file a call and gives it to the
// transfer library's upload queue, which reports back through
// uploadProgressCallback on its own threads. A success fetches the server's
// record of the file and writes its row. A failed upload keeps its pending
// change and waits for its next try, 1, 2, 4 ... minutes after its failures
// (at most 30); a success resets its count. A full quota (609) is told once,
// other failures once a file at the third failure in a row. A login or a
// sync-now tries every waiting file again at once. A failure the engine
// caused itself (its pause, or the requests it aborts for a sync-now) is no
// failure of the file: it waits again at once, uncounted. Two records are
// the same file when their normalised paths are equal without regard to
// case; a file counts as running until the row of its success is written.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/file_info.h"
#include "synccore/transfer_lists.h"

class FileUploadManager {
 public:
  // The one instance, made on first use (safe when several threads come at
  // once); null only when it could not be made.
  static FileUploadManager* getInstance();

  // 0 a folder, 1 refused (size at the limit, not selected for sync, an
  // ignored name), 2 already waiting or running, 3 queued.
  int addUploadFileInfo(const FileInfo& info);
  // Starts at most one waiting upload, while fewer than MAX_TRANS_COUNT run.
  void startUploads();
  // Stops the upload queue and puts every running file back in the waiting
  // list, once.
  void pause();
  // Stops every upload and empties the waiting and running lists; the files
  // waiting for their next try are let go (the run's own passes queue them
  // again at once).
  void cancelAll();
  // A login: every file waiting for its next try is tried at the next start.
  void retryNow();
  // A sync-now: the same, with a full quota not told again.
  void retryWaitingNow();
  // A sync-now aborts the requests of the running uploads from the first call
  // until a little after the second; their failures are not counted.
  void syncNowBegins();
  void syncNowEnds();
  // The seconds a file waits after its n-th failure in a row.
  static int64_t retryDelaySeconds(int failures);
  void removeUploadingFileInfo(const std::string& path);
  bool isIdle();
  void resetCycle();
  uint64_t getTotalBytes();
  uint64_t getCompletedBytes();

  void handleUploadProgress(const std::string& text);
  void onUploadFailed(FileInfo& info, const std::string& errorText);

  // The request text the upload queue gets for a record.
  static std::string buildUploadRequest(const FileInfo& info);

  size_t waitingCount() const { return waitingList.size(); }
  size_t retryingCount() const;
  size_t runningCount() const { return runningList.size(); }

  // Set by pause, cleared by the engine's resume.
  std::atomic<bool> paused{false};

 private:
  FileUploadManager() = default;
  void completeUpload(FileInfo& r, const std::string& reportPath, int64_t reportSize, const std::string& text);
  // Moves the files whose next try is due to the waiting list.
  void promoteDueRetries();
  // True when the file waits for its next try; that try then goes with
  // `info`, the newer record (the one of the failure names the parent
  // folder as it was then).
  bool refreshRetry(const FileInfo& info);
  // The engine aborted the uploads' requests now or moments ago.
  bool abortedByEngine() const;
  // Takes up again the success reports whose server record a sync-now kept
  // from being read.
  void confirmUnread();

  struct Retry {
    FileInfo info;
    int64_t due;  // engine seconds
  };
  mutable std::mutex retryLock_;
  std::vector<Retry> retrying_;
  // A full quota was told and not followed by a success or a login yet.
  std::atomic<bool> quotaTold_{false};
  // Sync-now runs under way, and when the last one let the requests go
  // (engine seconds).
  std::atomic<int> syncNowRuns_{0};
  std::mutex unconfirmedLock_;
  std::vector<std::string> unconfirmed_;
  std::atomic<int64_t> syncNowEnded_{INT64_MIN / 2};

  LockedFileList waitingList;
  LockedFileList runningList;
  LockedCounts<std::string> failureCounts;
  LockedFileList completedList;
  CycleFileMap cycleFiles;
};

// The TransferCallback of every upload: hands the text to the manager.
void uploadProgressCallback(const std::string& text, int context);
