#pragma once
// CUploadFile: one upload job, carrying one local file to the server.
//
// The upload service (ImpUpload) creates a job per accepted request, keeps it
// in its pending and running lists and frees it some time after it ended. A
// file worker steps the running job once a tick; the job is a state machine
// (UploadJobState) whose step negotiates with the server, starts the job's
// block threads, or checks whether every block arrived. Everything the caller
// learns arrives through the request's TransferCallback as progress texts
// (compact JSON, keys in order, ending in a line feed).
//
// Threads: `step` runs on one file worker at a time (claimStep), block passes
// on the job's block threads, `pause` on the caller of the service. The state
// and the flags are atomics; a transition that must not overwrite a
// concurrent one (a pause, a finish) is made with moveState.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "include/transfer_callback.h"
#include "shared/common_method_util.h"
#include "transfer/upload_block.h"

class BlockThread;
class CUploadFile;

// One request of a job: the URL, the form fields (sent in name order), the
// HTTP status of the last attempt and the reply of the last one that worked.
struct JobRequest {
  std::string url;
  std::map<std::string, std::string> fields;
  int status = 0;
  std::string reply;
};

// What the block upload reads the file part from.
struct BlockBodySource {
  const char* data = nullptr;
  int32_t length = 0;
  int32_t position = 0;
};

enum UploadJobState : int {
  UPLOAD_NEW = 0,
  UPLOAD_QUEUED = 1,
  UPLOAD_PREPARED = 2,
  UPLOAD_PAUSED = 3,
  UPLOAD_BLOCKS_STARTED = 4,
  UPLOAD_SENDING = 5,
  UPLOAD_SUCCEEDED = 7,
  UPLOAD_FAILED = 8,
};

// Replaces the job's three stage steps (negotiation, block start, completion
// check); lets the queue and thread tests drive jobs without a server.
struct UploadStageHooks {
  std::function<void(CUploadFile&)> run;
  std::function<void(CUploadFile&)> startBlocks;
  std::function<void(CUploadFile&)> checkFinished;
};

class CUploadFile {
 public:
  CUploadFile();
  ~CUploadFile();
  CUploadFile(const CUploadFile&) = delete;
  CUploadFile& operator=(const CUploadFile&) = delete;

  // Accepts an upload request ("parent", "local_path", optional
  // "remote_path") for a job in state 0: the local file must exist, not be a
  // folder, and open for reading. State 1 on success.
  bool init(const std::string& requestText, TransferCallback callback);
  std::string getKey() const;
  // One worker pass, by state: 1 negotiation, 2 block start, 4 and 5 the
  // completion check; anything else nothing. Exceptions are dropped.
  void step();

  // Block threads: start `count` (at least 1; false when some already exist
  // or not all started), stop and free them (state 1), ask them to end
  // without waiting, or ask and wait until their loops ended.
  bool startBlockThreads(int count);
  void stopBlockThreads();
  void haltBlockThreads();
  void stopUpload();
  // stopUpload, then state 1.
  void stop();
  // Stops everything and empties the job; it can be initialised again.
  void reset();

  // ---- negotiation ----
  // Tells the server about the file and ends in state 2 (block list loaded,
  // no report), 7 ("success") or 8 ("fail", or an empty text when stopped).
  int run();
  // One form POST; 0 or the client's code, 7516 for no URL, 7527 for an exception.
  int sendRequest(JobRequest& request);
  int filesStart(const std::string& description, std::string& reply);
  int blocksPrepare(std::string& reply, const std::string& fileIdText, int& errNo);

  // ---- block comparison ----
  int calcBlockWeakSum(const std::string& path, std::string& out, const int64_t& offset, const int64_t& length);
  int calcBlockMd5(const std::string& path, std::string& out, const int64_t& offset, const int64_t& length);
  // The local file's block list (BlockMatchList) from the prepare reply.
  int rsyncCheckBlock(const std::string& reply, const std::string& path, std::string& list);
  int checkTempBlocks(const std::string& reply, const std::string& path, std::string& list);
  int checkBlocks(const std::string& reply, const std::string& path, std::string& list);
  void makeSignatureJson(const std::string& reply, std::string& signature);
  int sendBlocksStart(const std::string& list, std::string& reply, const std::string& fileIdText, int& errNo);

  // ---- block upload ----
  int loadBlockList(const std::string& list);
  void startBlocks();
  void uploadNextBlock();
  int sendBlock(const UploadBlock& block, const char* data);
  void checkFinished();
  bool shouldAbort() const;
  static int onCurlProgress(void* job, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static size_t readBlockBody(char* buffer, size_t size, size_t count, void* source);
  bool serverComplete() const { return serverComplete_.load(); }

  // Reports "pause" (unless already paused) and sets state 3.
  void pause();
  // State 3 becomes 1; any other state is kept.
  void resume();

  int getState() const { return state_.load(); }
  void setState(int state) { state_ = state; }
  // Sets `to` only while the state is `from`; true when it did.
  bool moveState(int from, int to);
  bool isFinished() const;
  bool isStopping() const { return stopping_.load(); }
  void setStopping(bool on) { stopping_ = on; }

  void retire();
  bool isRetired() const { return retired_.load(); }
  // Retired at least 121 seconds ago.
  bool isExpired() const;
  void addBlockThread() { ++liveBlockThreads_; }
  void removeBlockThread() { --liveBlockThreads_; }
  int liveBlockThreads() const { return liveBlockThreads_.load(); }
  size_t blockThreadCount();

  // One file worker at a time: tryClaimStep takes the job for a step (false
  // while another worker holds it), releaseStep gives it back; claimForRetire
  // waits until no step runs and keeps the job claimed for good.
  bool tryClaimStep();
  void releaseStep();
  void claimForRetire();

  bool isFileOpen() { return file_.isOpen(); }
  std::wstring localPath() const;
  std::string remotePath() const;
  std::string requestText() const;
  int64_t fileId() const { return fileId_.load(); }
  int64_t nowSize() const { return nowSize_.load(); }

  // Hands a text to the callback (context 0) when there is one.
  void notify(const std::string& text);
  // A progress text: "loading" carries a real-number speed and no "file" or
  // "err_code"; the other states carry speed 0, the request text and errCode.
  std::string makeReport(const std::string& state, const std::string& fileIdText, int64_t fileSize,
                         int64_t nowSize, double speed, int errCode) const;
  // The local file's length now, 0 when it is gone.
  int64_t currentFileSize() const;
  // The server's file id as the reports give it ("0" before the server named one).
  std::string fileIdText() const;

  static void setStageHooks(std::shared_ptr<const UploadStageHooks> hooks);

 private:
  // The one exit of run: state 8 (or 7 for a success), then the report.
  int endRun(const std::string& report, int state, int code);
  int negotiate();
  // The resume plan, used only when it covers the local file and every
  // block's MD5 matches the file's bytes.
  bool tempPlanMatches(const std::string& list, const std::string& path, int64_t size);
  // Gives a block back for another pass (one more failed attempt).
  void failAttempt(UploadBlock block);
  static std::shared_ptr<const UploadStageHooks> stageHooks();

  std::atomic<TransferCallback> callback_{nullptr};
  std::vector<BlockThread*> blockThreads_;
  std::mutex jobMutex_;  // guards blockThreads_
  std::atomic<int> state_{UPLOAD_NEW};
  mutable std::mutex textLock_;  // guards the four texts below
  std::wstring localPath_;
  std::string remotePath_;
  std::string key_;
  std::string requestText_;
  std::atomic<int64_t> fileId_{-1};
  std::atomic<bool> serverComplete_{false};
  std::atomic<int> blockCount_{0};
  std::atomic<int64_t> nowSize_{0};
  std::atomic<int64_t> fileSize_{0};
  std::atomic<int64_t> firstSendTime_{0};
  std::atomic<int> liveBlockThreads_{0};
  LockedFile file_;
  BlockIndexMap doneBlocks_;
  BlockQueue pendingBlocks_;
  BlockIndexMap failedBlocks_;
  BlockQueue inFlightBlocks_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> retired_{false};
  std::atomic<int64_t> retireTime_{0};
  std::atomic<bool> stepClaimed_{false};
};

// The job key's path part: separators, CR and LF trimmed off both ends (an
// absolute path keeps its root "/"); blanks belong to the name. Empty when
// nothing is left.
std::wstring normaliseUploadPath(const std::wstring& path);
// ASCII lower case, as the key compares.
std::string uploadKeyText(const std::string& text);

// A job request with the retry rule: up to uploadRetryCount attempts, 50 ms
// after each, until one succeeds or the server answers 200; 7516 at once when
// the stop flag is found. The last attempt's code.
int sendWithRetries(CUploadFile& job, JobRequest& request);

// The upload's work folder (the parameter store's temp folder, fetched once;
// empty without a store).
std::string getUploadTempDir();
// A new empty file in the work folder ("." without one, made when missing)
// whose name begins with the first three characters of the prefix; its full
// name, or "" when it cannot be made.
std::string makeUploadTempFile(const std::string& prefix);
