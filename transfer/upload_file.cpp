// The upload job: request intake, key, state machine dispatch, block-thread
// life cycle, pause and retirement, and the progress texts.
#include "transfer/upload_file.h"

#include <json/json.h>

#include <cmath>

#include "platform/beneath.h"
#include "shared/encode_util.h"
#include "shared/file_folder_detail.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "transfer/local_boundary.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_log.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_threads.h"

namespace {

// Hooks shared by all jobs. step copies the pointer under the lock, so a concurrent setStageHooks
// cannot free the hooks while they run.
std::mutex hooksLock;
std::shared_ptr<const UploadStageHooks> hooks;

// A retired job is kept this many seconds (more than 120) before it is freed.
constexpr int64_t kRetireGraceSeconds = 121;

}  // namespace

std::wstring normaliseUploadPath(const std::wstring& path) {
  return file_folder_detail::trimPath(path, L"/\r\n");
}

// Lowercasing makes two requests that differ only in letter case produce the same key.
std::string uploadKeyText(const std::string& text) { return StringUtil::toLower(text); }

// Set at construction so isExpired never reads an unset time.
CUploadFile::CUploadFile() { retireTime_ = upload_clock::nowSeconds(); }

CUploadFile::~CUploadFile() {
  std::lock_guard<std::mutex> hold(jobMutex_);
  for (BlockThread* t : blockThreads_) delete t;  // joins a thread still alive
  blockThreads_.clear();
}

// Accepted only in UPLOAD_NEW; parent and local_path must be strings, and remote_path is optional.
// The paths are stored before the checks, but the state becomes UPLOAD_QUEUED only after every
// check and the open succeed. The key joins the lowercased parent and path with no separator.
bool CUploadFile::init(const std::string& requestText, TransferCallback callback) {
  if (state_.load() != UPLOAD_NEW) return false;
  Json::Value request;
  if (!EncodeUtil::getJsonValue(requestText, request) || !request.isObject()) return false;
  if (!request.isMember("parent") || !request.isMember("local_path")) return false;
  if (!request["parent"].isString() || !request["local_path"].isString()) return false;
  const std::string remote = request.isMember("remote_path") ? EncodeUtil::jsonToString(request["remote_path"]) : "";
  const std::string parent = StringUtil::trim(request["parent"].asString(), " \r\n");
  const std::wstring path = normaliseUploadPath(EncodeUtil::utf8ToWide(request["local_path"].asString()));
  if (path.empty()) return false;
  {
    std::lock_guard<std::mutex> hold(textLock_);
    remotePath_ = remote;
    localPath_ = path;
  }
  // Nothing is read through a symbolic link below the sync folder: a file
  // that is a link, or lies below one, is refused like one that will not open.
  confineToSyncFolder();
  const std::string linked = platform::symlinkOnTheWay(EncodeUtil::wideToUtf8(path));
  if (!linked.empty()) {
    LOG_ERROR(uploadLog(), "符号链接不上传: " << linked);
    return false;
  }
  if (!FileFolderUtil::isFile(path)) return false;
  // A file another program holds locked is refused like one that will not open.
  if (FileFolderUtil::isFileInUse(path)) return false;
  if (file_.open(path, L"rb") != 0) return false;
  // The size is taken once here; reports call currentFileSize to read it again.
  fileSize_ = FileFolderUtil::getFileSize(path);
  nowSize_ = 0;
  callback_ = callback;
  {
    std::lock_guard<std::mutex> hold(textLock_);
    key_ = uploadKeyText(parent) + uploadKeyText(EncodeUtil::wideToUtf8(path));
    requestText_ = requestText;
  }
  state_ = UPLOAD_QUEUED;
  return true;
}

std::string CUploadFile::getKey() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return key_;
}

std::wstring CUploadFile::localPath() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return localPath_;
}

std::string CUploadFile::remotePath() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return remotePath_;
}

std::string CUploadFile::requestText() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return requestText_;
}

void CUploadFile::setStageHooks(std::shared_ptr<const UploadStageHooks> h) {
  std::lock_guard<std::mutex> hold(hooksLock);
  hooks = std::move(h);
}

std::shared_ptr<const UploadStageHooks> CUploadFile::stageHooks() {
  std::lock_guard<std::mutex> hold(hooksLock);
  return hooks;
}

// Runs one stage for the current state, and each stage can be replaced separately by a hook. Any
// other state does nothing.
void CUploadFile::step() {
  const std::shared_ptr<const UploadStageHooks> h = stageHooks();
  try {
    switch (state_.load()) {
      case UPLOAD_QUEUED:
        if (h && h->run) h->run(*this);
        else run();
        break;
      case UPLOAD_PREPARED:
        if (h && h->startBlocks) h->startBlocks(*this);
        else startBlocks();
        break;
      case UPLOAD_BLOCKS_STARTED:
      case UPLOAD_SENDING:
        if (h && h->checkFinished) h->checkFinished(*this);
        else checkFinished();
        break;
      default:
        break;
    }
  } catch (...) {
    // The job stays as the step left it; the next pass dispatches again.
  }
}

// Fails if threads already exist. A count below 1 becomes 1. Threads that fail to start are
// discarded, so the result is false when fewer than `count` are running.
bool CUploadFile::startBlockThreads(int count) {
  stopping_ = false;
  if (count < 1) count = 1;
  std::lock_guard<std::mutex> hold(jobMutex_);
  if (!blockThreads_.empty()) return false;
  liveBlockThreads_ = 0;
  for (int i = 0; i < count; ++i) {
    auto* t = new BlockThread();
    t->setJob(this);
    if (t->start()) {
      blockThreads_.push_back(t);
    } else {
      t->stopAndWait();
      delete t;
    }
  }
  return static_cast<int>(blockThreads_.size()) == count;
}

size_t CUploadFile::blockThreadCount() {
  std::lock_guard<std::mutex> hold(jobMutex_);
  return blockThreads_.size();
}

// Re-clears every run flag on each tick until no block thread reports itself live. The thread
// objects stay allocated; stopBlockThreads joins and frees them.
void CUploadFile::stopUpload() {
  stopping_ = true;
  for (;;) {
    upload_clock::waitTick();
    if (liveBlockThreads_.load() < 1) break;
    std::lock_guard<std::mutex> hold(jobMutex_);
    for (BlockThread* t : blockThreads_) t->clearRunFlag();
  }
  outputDebugText(traceSwitch, std::string("CUploadFile::stopUpload() finished") + "\r\n");
}

// Joins and frees every thread, then puts the job back in UPLOAD_QUEUED so the next pass can
// prepare it again.
void CUploadFile::stopBlockThreads() {
  std::lock_guard<std::mutex> hold(jobMutex_);
  for (BlockThread* t : blockThreads_) {
    t->stopAndWait();
    delete t;
  }
  blockThreads_.clear();
  liveBlockThreads_ = 0;
  state_ = UPLOAD_QUEUED;
}

// Asks the threads to stop without waiting for them.
void CUploadFile::haltBlockThreads() {
  stopping_ = true;
  std::lock_guard<std::mutex> hold(jobMutex_);
  for (BlockThread* t : blockThreads_) t->clearRunFlag();
}

void CUploadFile::stop() {
  stopUpload();
  state_ = UPLOAD_QUEUED;
}

// Stops, joins and then clears the job, returning it to UPLOAD_NEW so init can accept it again.
void CUploadFile::reset() {
  stopping_ = true;
  stopUpload();
  stopBlockThreads();
  callback_ = nullptr;
  state_ = UPLOAD_NEW;
  file_.close();
  {
    std::lock_guard<std::mutex> hold(textLock_);
    key_.clear();
    requestText_.clear();
    localPath_.clear();
  }
  stopping_ = false;
  liveBlockThreads_ = 0;
}

// Changes state only if it still equals `from`, so a concurrent change in between is not
// overwritten.
bool CUploadFile::moveState(int from, int to) { return state_.compare_exchange_strong(from, to); }

bool CUploadFile::isFinished() const {
  const int s = state_.load();
  // Any state numbered below UPLOAD_QUEUED also counts as finished.
  return s == UPLOAD_SUCCEEDED || s == UPLOAD_FAILED || s < UPLOAD_QUEUED;
}

// The pause report goes out only on the move into UPLOAD_PAUSED, but the state is set in every
// case.
void CUploadFile::pause() {
  if (state_.load() != UPLOAD_PAUSED) {
    const std::string report = makeReport("pause", fileIdText(), currentFileSize(), nowSize_.load(), 0, 0);
    if (callback_.load()) {
      outputDebugText(traceSwitch, "upload pause\r\n");
      notify(report);
    }
  }
  state_ = UPLOAD_PAUSED;
}

// Has no effect unless the job is paused.
void CUploadFile::resume() { moveState(UPLOAD_PAUSED, UPLOAD_QUEUED); }

void CUploadFile::retire() {
  retireTime_ = upload_clock::nowSeconds();
  retired_ = true;
}

bool CUploadFile::isExpired() const {
  // The absolute difference also expires a job when the clock steps backwards. Example: retired at
  // 1000, it expires from 1121 on.
  return retired_.load() && std::llabs(upload_clock::nowSeconds() - retireTime_.load()) >= kRetireGraceSeconds;
}

// Only one caller at a time holds the step claim; claimForRetire polls for it every 10 ms.
bool CUploadFile::tryClaimStep() {
  bool expected = false;
  return stepClaimed_.compare_exchange_strong(expected, true);
}

void CUploadFile::releaseStep() { stepClaimed_ = false; }

void CUploadFile::claimForRetire() {
  while (!tryClaimStep()) upload_clock::waitMs(10);
}

void CUploadFile::notify(const std::string& text) {
  if (TransferCallback cb = callback_.load()) cb(text, 0);
}

int64_t CUploadFile::currentFileSize() const {
  const int64_t size = FileFolderUtil::getFileSize(localPath());
  // A file that can no longer be measured reports size 0.
  return size < 0 ? 0 : size;
}

std::string CUploadFile::fileIdText() const {
  const int64_t id = fileId_.load();
  return std::to_string(id < 0 ? 0 : id);
}

// A "loading" report carries the speed. Every other state reports speed 0 and adds the error code
// and the original request text.
std::string CUploadFile::makeReport(const std::string& state, const std::string& fileIdText, int64_t fileSize,
                                    int64_t nowSize, double speed, int errCode) const {
  Json::Value v(Json::objectValue);
  v["file_id"] = fileIdText;
  v["file_path"] = remotePath();
  v["file_size"] = Json::Int64(fileSize);
  v["local_file_path"] = EncodeUtil::wideToUtf8(localPath());
  v["now_size"] = Json::Int64(nowSize);
  v["state"] = state;
  if (state == "loading") {
    v["speed"] = speed;
  } else {
    v["speed"] = 0;
    v["file"] = requestText();
    v["err_code"] = errCode;
  }
  return EncodeUtil::toJsonText(v);
}
