#pragma once
// ImpUpload: the transfer library's single upload queue, behind IUpload.
//
// prepareUpload turns each request into an upload job (CUploadFile) and keeps
// it in exactly one of three lists: pending (accepted, waiting), running
// (stepped by the file workers) and to-delete (retired: finished, failed,
// cancelled or stopped; freed by the scheduler's clean-up no sooner than
// 121 s later, at most five a pass). The scheduler thread admits at most one
// pending job a tick while fewer than MAX_TRANS_COUNT run; file worker i steps
// the running job at position i, one worker per job at a time.
//
// Every move of a job between two lists and the look-ups of prepareUpload
// happen under one admission lock, so a job is never missed between lists and
// a key never gets a second job. List locks are taken one at a time, inside
// the admission lock when both are needed.
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "include/i_upload.h"
#include "transfer/transfer_errors.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_threads.h"

class CUploadFile;

// A list of job pointers in insertion order; every operation holds the list's
// own lock for its own duration only.
class JobList {
 public:
  size_t size() const;
  void pushBack(CUploadFile* job);
  void pushFront(CUploadFile* job);
  CUploadFile* popFront();  // null when empty
  bool find(const std::string& key, CUploadFile*& job) const;
  bool findAndRemove(const std::string& key, CUploadFile*& job);
  bool remove(CUploadFile* job);
  std::vector<CUploadFile*> snapshot() const;
  std::vector<CUploadFile*> takeAll();

 private:
  mutable std::mutex lock_;
  std::list<CUploadFile*> jobs_;
};

// One plain request of the upload service (the home-page request).
struct UploadHttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> fields;  // sent in name order
  std::string cookieFile;
  std::string reply;
  long status = 0;
  bool verbose = false;
};

// libcurl write callback of UploadHttpRequest: appends size x count bytes to
// the record's reply (none without a record); always size x count.
size_t appendReply(char* data, size_t size, size_t count, void* record);
// One form POST of the record: 0, or 7516 for an empty URL or a failed
// transfer. The library's limits, proxy, https trust and session cookies apply.
int sendMsg(UploadHttpRequest& request);

// Library-wide values of the upload code.
extern std::atomic<int32_t> uploadRetryCount;     // MAX_TRANS_RETRY_NUM, read when the service is made
extern std::atomic<uint8_t> blockThreadNumber;    // MAX_TRANS_BLOCK_NUM, low 8 bits
extern LockedValue<std::string> uploadDeviceId;   // taken by init

class ImpUpload final : public IUpload {
 public:
  static ImpUpload* getInstance();
  // Destroys the service. Call stop first; threads still alive are joined.
  static void releaseInstance();
  // Entries of the upload record table: nothing fills it, so 0.
  static int uploadRecordCount();

  bool init(const std::string& config) override;
  void unInit() override;
  int uploadWithOption(const std::string& request, int option) override;
  int uploadOther(const std::string& request) override;
  int prepareUpload(const std::string& request, TransferCallback callback) override;
  int setUploadCallback(TransferCallback callback, int context) override;
  int setUploadContext(int context) override;
  void pauseUpload(const std::string& key) override;
  void resumeUpload(const std::string& key) override;
  void cancelUpload(const std::string& key) override;
  bool start() override;
  void stop() override;
  void stopAll() override;
  std::string getHomeUrl() override;
  int setRsyncStop(int flag) override;

  // Moves a job to the to-delete list after stopping and emptying it.
  void retireJob(CUploadFile* job);
  bool removeJob(JobList& list, const std::string& key, CUploadFile*& job);

  // The scheduler's pass: 1 ends the scheduler, 0 goes on.
  int schedulePass();
  // File worker `index`'s step.
  void stepJob(int index);
  void cleanRetired();
  void checkDebugSwitch();
  void startScheduler();
  void clearSchedulerFlag();
  void stopScheduler();
  bool ensureFileThreads(int count);
  void clearFileThreadFlags();
  void stopFileThreads();
  void stopRunningBlocks();

  // Views for diagnostics and tests.
  std::vector<CUploadFile*> pendingJobs() const { return pending_.snapshot(); }
  std::vector<CUploadFile*> runningJobs() const { return running_.snapshot(); }
  std::vector<CUploadFile*> retiredJobs() const { return toDelete_.snapshot(); }
  size_t fileThreadCount() const;
  // Scheduler and file workers whose threads are alive.
  int liveThreadCount() const;
  std::string homeBaseUrl() const { return homeUrl_.get(); }
  std::string homeCookieFile() const { return homeCookieFile_.get(); }

  // Ends every thread of the service at once (the library is unloaded).
  void shutdownThreads();

 private:
  ImpUpload();
  ~ImpUpload();

  bool queueJob(const std::string& request, TransferCallback callback);
  // Workers for the current MAX_TRANS_COUNT (5 when below 1 or without a store).
  static int workerCount();

  JobList pending_;
  JobList running_;
  JobList toDelete_;
  std::atomic<int64_t> lastCleanTime_{0};
  mutable std::mutex fileThreadsLock_;
  std::vector<FileThread*> fileThreads_;
  std::atomic<int64_t> lastDebugCheck_{0};
  UploadThread scheduler_;
  std::atomic<int64_t> retiring_{0};
  std::atomic<int64_t> freed_{0};

  std::mutex admissionLock_;  // see the header comment
  std::mutex prepareLock_;    // one prepareUpload at a time
  LockedValue<std::string> homeUrl_;
  LockedValue<std::string> homeCookieFile_;
  std::atomic<TransferCallback> callback_{nullptr};
  std::atomic<int> callbackContext_{0};
  std::atomic<int> context_{0};
};
