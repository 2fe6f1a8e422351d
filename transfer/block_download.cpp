#include "transfer/block_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "include/i_file_monitor.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "transfer/download_errors.h"
#include "transfer/download_log.h"
#include "transfer/download_registry.h"
#include "transfer/fl_file_block.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"
#include "transfer/transfer_pacing.h"

namespace {

constexpr int kSeekError = 7569;      // the work file cannot be positioned for a block
constexpr int kAbortedByCallback = 42;  // libcurl: the transfer was stopped (pause, cancel, quit)
constexpr uint64_t kSaveIntervalMs = 250;

// The worker's pool while it runs a task (what interruption asks).
thread_local const BlockThreadPool* currentPool = nullptr;

int64_t paramOr(ParamId id, int64_t fallback) {
  IParamManager* pm = paramManager;
  return pm ? pm->getParamInt(id) : fallback;
}

// The server's errno from a failed attempt's bytes, when they are its error reply.
bool serverErrno(const unsigned char* data, size_t length, int& code) {
  if (!data || length == 0) return false;
  const std::string text(reinterpret_cast<const char*>(data), length);
  if (text.find("{\"errno\":") == std::string::npos) return false;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  if (!root.isObject() || !root.isMember("errno")) return false;
  const Json::Value& v = root["errno"];
  if (v.isIntegral()) {
    code = v.asInt();
  } else if (v.isString()) {
    code = static_cast<int>(StringUtil::toInt64(v.asString()));
  } else {
    return false;
  }
  return true;
}

bool retriableServerCode(int code) { return code == 605 || code == 617 || code == 661; }

}  // namespace

// ---- the whole-file digest ----

// Computes the MD5 of the work file from its start while the download runs:
// a thread of its own reads each block back from the file as soon as it and
// every block before it are written, so the whole-file check at the end
// costs nothing extra. The digest is of the bytes as they stand in the file,
// as a read of the finished file would give. When the blocks do not tile the
// file exactly, the hasher stays idle and the check reads the whole file.
class PrefixHasher {
 public:
  PrefixHasher(const std::string& path, int64_t fileSize, const std::map<int64_t, BlockRecord>& pending,
               const std::map<int64_t, BlockRecord>& done) {
    std::map<int64_t, BlockRecord> all = pending;
    all.insert(done.begin(), done.end());
    int64_t offset = 0;
    int64_t expectIndex = 0;
    for (const auto& item : all) {
      if (item.first != expectIndex++ || item.second.offset != offset) return;
      ranges_.push_back({item.second.offset, item.second.size});
      written_.push_back(done.count(item.first) != 0);
      offset += item.second.size;
    }
    if (offset != fileSize) return;
    fd_ = platform::openFile(path, O_RDONLY | O_NOFOLLOW);
    ctx_ = EVP_MD_CTX_new();
    if (fd_ < 0 || !ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) return;
    thread_ = std::thread(&PrefixHasher::run, this);
  }
  ~PrefixHasher() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    EVP_MD_CTX_free(ctx_);
  }
  void markWritten(int64_t index) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (index >= 0 && index < static_cast<int64_t>(written_.size())) written_[index] = true;
    }
    wake_.notify_all();
  }
  // Waits for the digest of the whole file; false when there is none.
  bool digest(std::string& md5) {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    md5 = md5_;
    return !md5_.empty();
  }

 private:
  void run() {
    std::vector<unsigned char> buffer;
    for (size_t next = 0; next < ranges_.size(); ++next) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return stop_ || finishing_ || written_[next]; });
        if (stop_ || !written_[next]) return;  // the download ended before this block
      }
      buffer.resize(static_cast<size_t>(ranges_[next].second));
      size_t got = 0;
      while (got < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got,
                                  static_cast<off_t>(ranges_[next].first + static_cast<int64_t>(got)));
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      if (EVP_DigestUpdate(ctx_, buffer.data(), buffer.size()) != 1) return;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, out, &length) != 1) return;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text += hex[out[i] >> 4];
      text += hex[out[i] & 15];
    }
    md5_ = text;
  }

  std::vector<std::pair<int64_t, int64_t>> ranges_;  // offset, size of each block in file order
  std::vector<bool> written_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool finishing_ = false;
  int fd_ = -1;
  EVP_MD_CTX* ctx_ = nullptr;
  std::string md5_;
  std::thread thread_;
};

// ---- BlockThreadPool ----

BlockThreadPool::~BlockThreadPool() {
  stop();
  joinAll();
}

void BlockThreadPool::addTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void BlockThreadPool::start() {
  int count = static_cast<int>(paramOr(PARAM_MAX_TRANS_BLOCK_NUM, 5));
  workerCount_ = count;
  std::lock_guard<std::mutex> hold(workersLock_);
  for (int i = 0; i < count; ++i) workers_.emplace_back(&BlockThreadPool::workerLoop, this);
}

void BlockThreadPool::stop() {
  stopFlag_ = true;
  wake_.notify_all();
}

void BlockThreadPool::joinAll() {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> hold(workersLock_);
    running.swap(workers_);
  }
  for (auto& t : running)
    if (t.joinable()) t.join();
}

bool BlockThreadPool::interruptionRequested() { return currentPool && currentPool->stopped(); }

bool BlockThreadPool::takeTask(std::function<void()>& task) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (tasks_.empty()) return false;
  task = std::move(tasks_.front());
  tasks_.pop_front();
  return true;
}

void BlockThreadPool::workerLoop() {
  currentPool = this;
  std::function<void()> task;
  while (!stopFlag_ && takeTask(task)) {
    try {
      task();
    } catch (...) {
      DL_LOG_ERROR("ERROR: a block task ended with an exception");
    }
    task = nullptr;
  }
  currentPool = nullptr;
}

// ---- one block ----

bool downloadBlockTask(_BlockThreadPara p) {
  DownloadRegistry* owner = p.para.owner;
  if (!owner) return false;
  const std::string key = taskKey(p.para.localPath);
  RunFlag running;
  DownloadTaskPtr task;
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    task = owner->taskMap.empty() ? DownloadTaskPtr() : owner->findTask(key);
    if (task) running = task->running;
  }
  if (!task || !running) {
    DL_LOG_ERROR("No download Thread!");
    return false;
  }
  auto stillRunning = [&] { return running->load(); };
  if (owner->cancelAllFlag || !stillRunning() || (p.pass && p.pass->failedForGood)) return false;

  DownloadRequest& req = p.blockRequest;
  req.running = running;
  const size_t size = req.bufferSize;
  std::unique_ptr<unsigned char[]> buffer;
  const std::string wantedMd5 = StringUtil::toLower(req.blockMd5);
  int code = 0;

  // One attempt: the block into a fresh buffer, then its MD5 check.
  auto attempt = [&]() -> bool {
    buffer.reset(new unsigned char[size > 0 ? size : 1]);
    req.buffer = buffer.get();
    req.writePos = buffer.get();
    code = 0;
    bool ok = false;
    try {
      ok = isHttpsEnabled() ? p.curl->downloadHttps(*p.progress, req, &code, std::string())
                            : p.curl->download(*p.progress, req, &code);
    } catch (...) {
      ok = false;
      if (code == 0) code = FL_DOWNLOAD_HTTP_STATUS_ERROR;
    }
    if (!ok || code != 0) return false;
    const size_t got = static_cast<size_t>(req.writePos - req.buffer);
    if (got != size || FileFolderUtil::getDataMd5(buffer.get(), static_cast<int64_t>(size)) != wantedMd5) return false;
    return stillRunning();
  };

  bool ok = attempt();
  int retries = 0;
  while (!ok) {
    if (owner->cancelAllFlag) break;
    if (networkStopFlag) return false;
    int serverCode = 0;
    if (serverErrno(req.buffer, static_cast<size_t>(req.writePos - req.buffer), serverCode)) {
      code = serverCode;
      if (!retriableServerCode(code)) break;
    }
    buffer.reset();
    if (owner->cancelAllFlag || !stillRunning()) break;
    if (retries >= paramOr(PARAM_MAX_TRANS_RETRY_NUM, 10)) break;
    ok = attempt();
    if (!ok) {
      ++retries;
      if (!stillRunning()) break;
    }
  }

  // A stopped pool ends its tasks here without writing or reporting.
  if (BlockThreadPool::interruptionRequested()) return false;

  const std::string section = "block" + StringUtil::int64ToString(req.blockIndex);
  if (ok && stillRunning()) {
    {
      std::lock_guard<CriticalSectionLock> hold(*p.fileLock);
      FILE* file = task->tempFile;
      if (file == nullptr) return false;  // closed by a pause, a cancel or a failed block
      if (fseeko(file, static_cast<off_t>(req.startOffset), SEEK_SET) != 0) {
        DL_LOG_ERROR(kSeekError);
        if (p.pass) p.pass->failCode = kSeekError;
        return false;
      }
      errno = 0;
      const size_t put = std::fwrite(buffer.get(), 1, size, file);
      int error = errno;
      if (std::fflush(file) != 0 && error == 0) error = errno;
      buffer.reset();
      if (put != size || std::ferror(file)) {
        std::clearerr(file);
        const int code = downloadErrorOf(FL_DOWNLOAD_WRITE_ERROR, error);
        DL_LOG_ERROR(code);
        if (p.pass) {
          p.pass->failCode = code;
          // A full disk refuses every further block as well: the download
          // ends now instead of fetching the rest to throw it away.
          if (code == FL_DOWNLOAD_NO_SPACE) p.pass->failedForGood = true;
        }
        return false;
      }
    }
    // The mark follows the bytes: a state file never calls a block done
    // before its bytes stand in the work file.
    p.fileBlock->setValue(section, "block_state", "1");
    if (p.pass) {
      ++p.pass->unsaved;
      const uint64_t now = platform::tickCountMs();
      if (now - p.pass->lastSave >= kSaveIntervalMs && !p.pass->saving.exchange(true)) {
        p.pass->unsaved = 0;
        p.fileBlock->saveBlockFile();
        p.pass->lastSave = platform::tickCountMs();
        p.pass->saving = false;
      }
    } else {
      p.fileBlock->saveBlockFile();
    }
    {
      std::lock_guard<CriticalSectionLock> hold(*p.fileLock);
      auto it = p.pendingMap->find(req.blockIndex);
      if (it != p.pendingMap->end()) {
        BlockRecord record = it->second;
        record.state = "1";
        p.pendingMap->erase(it);
        (*p.doneMap)[req.blockIndex] = record;
      }
    }
    if (p.hasher) p.hasher->markWritten(req.blockIndex);
    if (p.pass) ++p.pass->written;
    return true;
  }

  DL_LOG_ERROR(code);
  closeTaskWorkFile(*task);
  if (p.pass && stillRunning() && !owner->cancelAllFlag) {
    p.pass->failCode = code;
    p.pass->failedForGood = true;
  }
  const std::string text = TransferProgress()
                               .fileId(p.para.fileId)
                               .filePath(p.para.localPath)
                               .fileMd5(p.para.md5)
                               .fileSize(p.para.fileSize)
                               .state(code == kAbortedByCallback ? "pause" : "fail")
                               .errCode(code)
                               .text();
  sendProgress(p.para.callback, text, downloadContext);
  return false;
}

// ---- the download ----

namespace {

// Opens the work file for a resume, or makes it new at the file's full size.
// An existing one is used again only when it is a plain file of this user;
// anything else at its name (a link, a pipe, another user's file) fails the
// download rather than be written through.
FILE* openWorkFile(const std::string& path, int64_t size, bool& reused, int& result) {
  reused = false;
  if (FileFolderUtil::pathExists(EncodeUtil::utf8ToWide(path))) {
    if (FILE* f = platform::openPrivateStream(path, "rb+")) {
      reused = true;
      return f;
    }
    result = FL_DOWNLOAD_OPEN_TEMP_ERROR;
    DL_LOG_ERROR("FL_DOWNLOAD_OPEN_TEMP_ERROR");
  }
  FILE* f = platform::openPrivateStream(path, "wb+");
  if (!f) {
    result = downloadErrorOf(FL_DOWNLOAD_OPEN_TEMP_ERROR, errno);
    DL_LOG_ERROR("FL_DOWNLOAD_OPEN_TEMP_ERROR");
    return nullptr;
  }
  errno = 0;
  bool sized = true;
  if (size > 0) {
    sized = fseeko(f, static_cast<off_t>(size - 1), SEEK_SET) == 0 && std::fputc(0, f) != EOF;
  }
  sized = std::fflush(f) == 0 && sized;
  const int error = errno;
  std::fclose(f);
  f = sized ? platform::openPrivateStream(path, "rb+") : nullptr;
  if (!f) {
    result = downloadErrorOf(FL_DOWNLOAD_OPEN_TEMP_ERROR, sized ? errno : error);
    DL_LOG_ERROR("FL_DOWNLOAD_OPEN_TEMP_ERROR");
  }
  return f;
}

// Everything the main thread keeps for one download.
struct BlockDownload {
  explicit BlockDownload(const _ThreadPara& para) : p(para) {}

  _ThreadPara p;
  std::string key;
  std::wstring statePathW;
  std::wstring tempPathW;
  FILE* tempFile = nullptr;
  std::unique_ptr<FileBlock> fileBlock{new FileBlock()};
  std::unique_ptr<BlockThreadPool> pool{new BlockThreadPool()};
  std::unique_ptr<CurlDownload> curl;
  std::unique_ptr<PrefixHasher> hasher;
  DownloadTaskPtr task;
  std::shared_ptr<CriticalSectionLock> fileLock;
  DownloadProgress progress;
  std::map<int64_t, BlockRecord> pending;
  std::map<int64_t, BlockRecord> done;
  int result = 0;
  bool finished = false;

  bool prepare();
  void runPasses();
  void finish();
  void report();
  void tearDown();
};

bool BlockDownload::prepare() {
  key = taskKey(p.localPath);
  statePathW = EncodeUtil::utf8ToWide(p.statePath);
  tempPathW = EncodeUtil::utf8ToWide(p.tempPath);

  bool reused = false;
  tempFile = openWorkFile(p.tempPath, p.fileSize, reused, result);
  if (!tempFile) return false;

  bool loaded = false;
  if (reused && FileFolderUtil::pathExists(statePathW)) {
    loaded = fileBlock->loadBlockFile(statePathW, p.md5);
    if (!loaded) {
      result = FL_DOWNLOAD_LOAD_BLOCK_ERROR;
      DL_LOG_ERROR("FL_DOWNLOAD_LOAD_BLOCK_ERROR");
      fileBlock->closeBlockFile();
      FileFolderUtil::deleteFile(statePathW);
    }
  }
  if (!loaded) {
    if (!fileBlock->createBlockFile(p)) {
      result = FL_DOWNLOAD_CREATE_BLOCK_ERROR;
      DL_LOG_ERROR("FL_DOWNLOAD_CREATE_BLOCK_ERROR");
      return false;
    }
    result = 0;
    // Every block is fetched anew: a reused work file of another size is
    // brought to this file's size, so the whole-file check can succeed.
    if (reused && ftruncate(fileno(tempFile), static_cast<off_t>(p.fileSize)) != 0) {
      result = FL_DOWNLOAD_OPEN_TEMP_ERROR;
      DL_LOG_ERROR("FL_DOWNLOAD_OPEN_TEMP_ERROR");
      return false;
    }
  }

  curl.reset(new CurlDownload());

  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    task = p.owner->findTask(key);
    if (!task || !task->running || !task->fileLock) {
      task.reset();
      result = FL_DOWNLOAD_NO_TASK;
      DL_LOG_ERROR("ERROR: Download Main Thread is not exist!");
      return false;
    }
    fileLock = task->fileLock;
    std::lock_guard<CriticalSectionLock> file(*fileLock);
    task->tempFile = tempFile;
    task->blockFile = fileBlock.get();
    task->blockPool = pool.get();
  }

  progress.fileId = p.fileId;
  progress.tempFile = tempFile;
  progress.localPath = p.localPath;
  progress.tempPath = p.tempPath;
  progress.mode = "block";
  progress.fileSize = p.fileSize;
  progress.nowSize->store(fileBlock->getDoneBytes());
  progress.lastReport->store(platform::tickCountMs());
  progress.context = downloadContext;
  progress.callback = p.callback;
  progress.running = task->running;
  pending = fileBlock->getPendingBlocks();
  done = fileBlock->getDoneBlocks();
  hasher.reset(new PrefixHasher(p.tempPath, p.fileSize, pending, done));
  return true;
}

void BlockDownload::runPasses() {
  const int64_t blockCount = fileBlock->getBlockCount();
  for (;;) {
    if (static_cast<int64_t>(done.size()) >= blockCount) {
      DL_LOG_DEBUG("The file downloading has finished!");
      finished = true;
      return;
    }
    BlockPassState pass;
    for (const auto& item : pending) {
      const BlockRecord& block = item.second;
      _BlockThreadPara bp;
      bp.para = p;
      bp.blockRequest.tempFile = tempFile;
      bp.blockRequest.running = task->running;
      bp.blockRequest.bufferSize = static_cast<uint32_t>(block.size);
      bp.blockRequest.fileSize = p.fileSize;
      bp.blockRequest.mode = "block";
      bp.blockRequest.blockAdler32 = block.adler32;
      bp.blockRequest.blockMd5 = block.md5;
      bp.blockRequest.serverIndex = block.svr_index;
      bp.blockRequest.blockIndex = block.index;
      bp.blockRequest.startOffset = block.offset;
      bp.blockRequest.counter = progress.nowSize;
      bp.progress = &progress;
      bp.pendingMap = &pending;
      bp.doneMap = &done;
      bp.fileBlock = fileBlock.get();
      bp.tempFile = tempFile;
      bp.fileLock = fileLock.get();
      bp.curl = curl.get();
      bp.pass = &pass;
      bp.hasher = hasher.get();
      pool->addTask([bp]() { downloadBlockTask(bp); });
    }
    pass.lastSave = platform::tickCountMs();
    pool->start();
    pool->joinAll();
    if (pass.unsaved > 0) fileBlock->saveBlockFile();

    if (static_cast<int64_t>(done.size()) >= blockCount) continue;
    DownloadTaskPtr now = p.owner->findTask(key);
    if (now != task) {
      // Emptied by cancel-all, or replaced: this download is over.
      if (!p.owner->cancelAllFlag) {
        result = FL_DOWNLOAD_NO_TASK;
        DL_LOG_ERROR("ERROR: Download Main Thread is not exist!");
      }
      return;
    }
    if (!task->running->load()) return;  // paused or cancelled
    if (networkStopFlag) {
      result = kAbortedByCallback;
      return;
    }
    if (p.owner->cancelAllFlag) return;
    if (pass.failedForGood) {
      result = pass.failCode ? pass.failCode.load() : FL_DOWNLOAD_MD5_ERROR;
      return;
    }
    if (pass.written == 0) {
      // No worker could run, or nothing could be written: another pass
      // would do the same.
      result = pass.failCode ? pass.failCode.load() : FL_DOWNLOAD_ERROR;
      return;
    }
  }
}

void BlockDownload::finish() {
  {
    // The work file is about to replace the user's file: it must be on disk first.
    std::lock_guard<CriticalSectionLock> hold(*fileLock);
    if (task->tempFile) {
      std::fflush(task->tempFile);
      ::fsync(fileno(task->tempFile));
      std::fclose(task->tempFile);
      task->tempFile = nullptr;
    }
  }
  tempFile = nullptr;
  fileBlock->closeBlockFile();
  std::string md5;
  if (!hasher || !hasher->digest(md5)) md5 = FileFolderUtil::getFileMd5(tempPathW);
  hasher.reset();
  if (md5 != StringUtil::toLower(p.md5)) {
    DL_LOG_ERROR("This file had downloaded!!!!!!!!!!!! But MD5 Error!!");
    result = FL_DOWNLOAD_MD5_ERROR;
    finished = false;
    return;
  }
  FileFolderUtil::deleteFile(statePathW);
}

void BlockDownload::report() {
  TransferProgress text;
  text.fileId(p.fileId).filePath(p.localPath).fileSize(p.fileSize).fileMd5(p.md5).speed(0.0);
  if (finished) {
    const std::wstring target = EncodeUtil::utf8ToWide(p.localPath);
    if (!FileFolderUtil::createDirectories(FileFolderUtil::getParentDir(target))) {
      text.nowSize(p.fileSize).state("fail").errCode(downloadErrorOf(FL_DOWNLOAD_MKDIR_ERROR, errno));
    } else {
      IFileMonitor* monitor = fileMonitor.load();
      if (monitor) monitor->addFilterName(target);
      // One atomic rename over the target, and only while the target is as
      // the order found it: at every moment the target holds either the
      // user's content or the complete new file.
      const int rc = replaceUnchangedTarget(p.tempPath, p.localPath, p.target);
      if (monitor) monitor->removeFilterName(target);
      if (rc == 0) {
        text.nowSize(p.fileSize).state("success").errCode(0);
      } else {
        if (rc == FL_DOWNLOAD_TARGET_CHANGED) {
          // The user's file wins: the download's bytes and its block states go.
          FileFolderUtil::deleteFile(tempPathW);
          if (FileFolderUtil::pathExists(statePathW)) FileFolderUtil::deleteFile(statePathW);
        } else {
          DL_LOG_ERROR("ERROR: the work file cannot replace the target!");
        }
        text.nowSize(p.fileSize).state("fail").errCode(rc);
      }
    }
  } else {
    // A failure while the download was to go on reports its code; a
    // download that was paused, cancelled or dropped from the registry
    // reports that it no longer runs.
    DownloadTaskPtr current = p.owner->findTask(key);
    DownloadTaskPtr mine = task ? task : current;
    const bool goesOn = current && current == mine && mine->running && mine->running->load();
    if (goesOn) {
      // A failure always names its cause: one without a code of its own
      // (a pass ended by cancel-all) is the download's general failure.
      text.nowSize(progress.nowSize->load()).state("fail").errCode(result != 0 ? result : FL_DOWNLOAD_ERROR);
    } else {
      if (editionWord.get() == "ovview") return;
      text.nowSize(0).state("fail").errCode(FL_DOWNLOAD_NO_TASK);
    }
  }
  sendProgress(p.callback, text.text(), downloadContext);
}

void BlockDownload::tearDown() {
  platform::sleepMs(transfer_pacing::downloadWaitMs());
  {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    // A download that ended before it bound to its task still frees it.
    if (!task) task = p.owner->findTask(key);
    if (task) {
      task->running.reset();
      task->params.reset();
      task->blockFile = nullptr;
      task->blockPool = nullptr;
      task->fileLock.reset();
      if (!p.owner->cancelAllFlag) p.owner->removeTaskIf(key, task);
    }
  }
  task.reset();
  hasher.reset();
  pool.reset();
  fileBlock.reset();
  curl.reset();
}

}  // namespace

bool FileBlock::createBlockFile(const _ThreadPara& para) {
  return createBlockFile(para.fileId, para.localPath, para.tempPath, para.statePath, para.fileSize, para.md5);
}

bool downloadBlockMainThread(_ThreadPara p) {
  if (!p.slotTaken) enterDownloadThread();
  if (!p.target.noted) p.target = TargetState::of(p.localPath);
  if (p.owner) p.owner->startSemaphore.take();
  BlockDownload d(p);
  if (p.owner) {
    try {
      if (d.prepare()) d.runPasses();
      if (d.finished) d.finish();
    } catch (const std::exception& e) {
      DL_LOG_ERROR("ERROR: block download ended early: " << e.what());
      d.finished = false;
      if (d.result == 0) d.result = FL_DOWNLOAD_ERROR;
    }
    // The work file is closed once, by whoever holds it last.
    if (d.task) {
      closeTaskWorkFile(*d.task);
    } else if (d.tempFile) {
      std::fclose(d.tempFile);
    }
    d.tempFile = nullptr;
    try {
      d.report();
    } catch (...) {
      DL_LOG_ERROR("ERROR: block download report failed");
    }
    d.tearDown();
  }
  const bool finished = d.finished;
  leaveDownloadThread();
  return finished;
}
