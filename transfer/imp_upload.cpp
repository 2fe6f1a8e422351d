// The upload service: the job lists, request intake, pause, cancel and
// retirement, start and stop, and the home-page request.
#include "transfer/imp_upload.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/paths.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/curl_request.h"
#include "transfer/rsync/rsync_base.h"
#include "transfer/setting.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"
#include "transfer/upload_log.h"

// Starts at 10 and is overwritten from PARAM_MAX_TRANS_RETRY_NUM only when getInstance creates the
// instance; a parameter manager bound later does not change it.
std::atomic<int32_t> uploadRetryCount{10};
// Set with uploadRetryCount from PARAM_MAX_TRANS_BLOCK_NUM, cast to uint8_t, when the instance is
// first made.
std::atomic<uint8_t> blockThreadNumber{5};
// Re-read from CommonMethodUtil on every init, even one whose config is then refused.
LockedValue<std::string> uploadDeviceId;

namespace {

// Guards `instance` for getInstance, releaseInstance and the UnloadGuard destructor alike.
std::mutex instanceLock;
ImpUpload* instance = nullptr;

// The job the current thread is stepping (a callback may cancel it).
thread_local CUploadFile* steppingJob = nullptr;

// Documented defaults where no parameter store is bound.
constexpr int kDefaultTransCount = 5;
constexpr int kDefaultBlockNum = 5;
constexpr int kDefaultRetryNum = 10;
// checkDebugSwitch looks for the switch file at most once per this many seconds.
constexpr int64_t kDebugCheckSeconds = 180;
// cleanRetired frees at most this many retired jobs per pass.
constexpr int kFreedPerPass = 5;
// stopFileThreads waits this long, or one clock tick if that is shorter, between checks of its
// workers.
constexpr uint32_t kWorkerPollMs = 200;

// When the library goes away (process exit, dlclose) no upload thread may
// outlive its code: they are woken and joined.
struct UnloadGuard {
  // Marks the unload on upload_clock first, which ends stopFileThreads' wait loop, then joins the
  // threads under instanceLock; the instance itself is left allocated.
  ~UnloadGuard() {
    upload_clock::beginUnload();
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance) instance->shutdownThreads();
  }
};

// No clamping, unlike workerCount: a bound store's value is used as read, so a store reading 0
// gives schedulePass a limit of 0 running jobs.
int paramOr(ParamId id, int fallback) {
  IParamManager* pm = paramManager;
  return pm ? static_cast<int32_t>(pm->getParamInt(id)) : fallback;
}

std::string debugSwitchPath() { return platform::configHome() + "/halvern/show_mem_debug_info"; }

bool isWebUrl(const std::string& url) {
  const std::string lower = StringUtil::toLower(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

// ---- JobList ----

size_t JobList::size() const {
  // Every JobList method holds lock_ for its whole body, so each call is atomic by itself; a find
  // followed by a remove is not, which is why callers pair them under admissionLock_.
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size();
}

void JobList::pushBack(CUploadFile* job) {
  std::lock_guard<std::mutex> hold(lock_);
  jobs_.push_back(job);
}

void JobList::pushFront(CUploadFile* job) {
  std::lock_guard<std::mutex> hold(lock_);
  jobs_.push_front(job);
}

CUploadFile* JobList::popFront() {
  std::lock_guard<std::mutex> hold(lock_);
  if (jobs_.empty()) return nullptr;
  CUploadFile* job = jobs_.front();
  jobs_.pop_front();
  return job;
}

// The key is normalised through uploadKeyText before comparing with each job's getKey(); null
// entries are skipped and the first match wins.
bool JobList::find(const std::string& key, CUploadFile*& job) const {
  const std::string wanted = uploadKeyText(key);
  std::lock_guard<std::mutex> hold(lock_);
  for (CUploadFile* j : jobs_) {
    if (j && j->getKey() == wanted) {
      job = j;
      return true;
    }
  }
  return false;
}

// Removes only the first job whose key matches; false leaves `job` untouched.
bool JobList::findAndRemove(const std::string& key, CUploadFile*& job) {
  const std::string wanted = uploadKeyText(key);
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (*it && (*it)->getKey() == wanted) {
      job = *it;
      jobs_.erase(it);
      return true;
    }
  }
  return false;
}

// Matches by pointer; false when the job is no longer listed, which callers use to act on a job
// only once.
bool JobList::remove(CUploadFile* job) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find(jobs_.begin(), jobs_.end(), job);
  if (it == jobs_.end()) return false;
  jobs_.erase(it);
  return true;
}

// A copy of the pointers: jobs in it may leave the list right after, so callers re-check with
// remove() before acting on membership.
std::vector<CUploadFile*> JobList::snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<CUploadFile*>(jobs_.begin(), jobs_.end());
}

// Empties the list in one locked step; the caller owns every returned job.
std::vector<CUploadFile*> JobList::takeAll() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<CUploadFile*> out(jobs_.begin(), jobs_.end());
  jobs_.clear();
  return out;
}

// ---- the home-page request ----

size_t appendReply(char* data, size_t size, size_t count, void* record) {
  // A libcurl-style write callback: returning size * count reports every byte as taken; the bytes
  // go to the record's reply.
  const size_t n = size * count;
  if (record && data) static_cast<UploadHttpRequest*>(record)->reply.append(data, n);
  return n;
}

// The fields are sorted as pairs (name, then value), so the body does not depend on insertion
// order: {("b","2"),("a","1")} gives "a=1&b=2". No fields gives EMPTY_POST_DATA.
int sendMsg(UploadHttpRequest& request) {
  if (request.url.empty()) return 7516;
  auto fields = request.fields;
  std::sort(fields.begin(), fields.end());
  std::string body;
  LogStream fieldLog;
  fieldLog << "sendMsg - ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) body += "&";
    body += EncodeUtil::urlEncode(fields[i].first) + "=" + EncodeUtil::urlEncode(fields[i].second);
    fieldLog << "fields:" << static_cast<int64_t>(i) << " - " << fields[i].first << " - " << fields[i].second << " ;";
  }
  if (body.empty()) body = EMPTY_POST_DATA;
  request.reply.clear();

  // req.options and req.body point at these locals, which live until runCurlRequest returns.
  CurlHttpClient proxy;  // holds the proxy options only
  loadProxyOptions(proxy);
  CurlRequest req;
  req.url = request.url;
  req.body = &body;
  req.https = StringUtil::toLower(request.url).rfind("https://", 0) == 0;
  req.options = &proxy.options();
  req.cookie = joinCookies();
  UL_LOG_DEBUG(fieldLog);

  HttpReply reply;
  const int rc = runCurlRequest(req, reply);
  request.status = reply.status;
  request.reply = reply.body;
  // An invalid HTTP status still returns 0 with the status stored, so callers must check
  // request.status themselves, as getHomeUrl does against 200.
  if (rc != 0 && rc != OV_ERR::HTTP_STATUS_INVALID) {
    UL_LOG_ERROR("sendMsg - result - curlCode : " << rc << "; httpCode : " << static_cast<int64_t>(request.status));
    return 7516;
  }
  return 0;
}

// ---- the instance ----

ImpUpload* ImpUpload::getInstance() {
  // At process exit or unload, objects are destroyed in the reverse order of
  // their making. What the upload threads reach lazily (libcurl's and the TLS
  // library's global state, the log writers) is therefore made before the
  // guard: the guard, made last, ends the threads while those still stand.
  static const bool threadServicesReady = [] {
    // Run once: a static local's initialiser is thread-safe, so concurrent first calls init
    // libcurl a single time.
    curl_global_init(CURL_GLOBAL_ALL);
    uploadLog();
    transferLog();
    utilLog();
    return true;
  }();
  (void)threadServicesReady;
  static UnloadGuard guard;
  std::lock_guard<std::mutex> hold(instanceLock);
  if (!instance) {
    instance = new (std::nothrow) ImpUpload();
    if (!instance) return nullptr;
    IParamManager* pm = paramManager;
    // With no parameter manager the defaults 10 and 5 are used; an allocation failure returns null
    // before these are read.
    uploadRetryCount = pm ? static_cast<int32_t>(pm->getParamInt(PARAM_MAX_TRANS_RETRY_NUM)) : kDefaultRetryNum;
    blockThreadNumber = pm ? static_cast<uint8_t>(pm->getParamInt(PARAM_MAX_TRANS_BLOCK_NUM)) : kDefaultBlockNum;
    UL_LOG_INFO("error_times:" << uploadRetryCount.load()
                               << ";thread_for_signal:" << static_cast<int>(blockThreadNumber.load()));
  }
  return instance;
}

void ImpUpload::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance;
  instance = nullptr;
}

// No records are kept here: always 0.
int ImpUpload::uploadRecordCount() { return 0; }

ImpUpload::ImpUpload() = default;

// Threads end before any job is freed, so no worker steps a deleted job; listed jobs are reset
// first, while retired jobs were already reset by retireJob.
ImpUpload::~ImpUpload() {
  shutdownThreads();
  for (JobList* list : {&running_, &pending_}) {
    for (CUploadFile* job : list->takeAll()) {
      job->reset();
      delete job;
    }
  }
  for (CUploadFile* job : toDelete_.takeAll()) delete job;
}

// Run flags are cleared and running blocks halted before any wait, so the loops see the stop;
// workers are swapped out under fileThreadsLock_ and joined outside it, leaving fileThreads_
// empty.
void ImpUpload::shutdownThreads() {
  clearSchedulerFlag();
  clearFileThreadFlags();
  stopRunningBlocks();
  scheduler_.stopAndWait();
  std::vector<FileThread*> workers;
  {
    std::lock_guard<std::mutex> hold(fileThreadsLock_);
    workers.swap(fileThreads_);
  }
  for (FileThread* w : workers) {
    w->stopAndWait();
    delete w;
  }
  for (JobList* list : {&running_, &pending_}) {
    for (CUploadFile* job : list->snapshot()) job->stopBlockThreads();
  }
}

// Both "cookie_file" and "url" must be present and non-null; threads start only on success.
bool ImpUpload::init(const std::string& config) {
  uploadDeviceId.set(CommonMethodUtil::getDeviceId());
  if (config.empty()) return false;
  Json::Value v;
  if (!EncodeUtil::getJsonValue(config, v) || !v.isObject()) return false;
  if (!v.isMember("cookie_file") || v["cookie_file"].isNull() || !v.isMember("url") || v["url"].isNull()) {
    return false;
  }
  homeCookieFile_.set(EncodeUtil::jsonToString(v["cookie_file"]));
  homeUrl_.set(EncodeUtil::jsonToString(v["url"]));
  start();
  return true;
}

void ImpUpload::unInit() { stop(); }

// Always UPLOAD_NOT_SUPPORTED, and so is uploadOther.
int ImpUpload::uploadWithOption(const std::string&, int) { return OV_ERR::UPLOAD_NOT_SUPPORTED; }

int ImpUpload::uploadOther(const std::string& request) { return uploadWithOption(request, 0); }

// prepareLock_ admits one request at a time; a key already queued also returns 0.
int ImpUpload::prepareUpload(const std::string& request, TransferCallback callback) {
  std::lock_guard<std::mutex> hold(prepareLock_);
  return queueJob(request, callback) ? 0 : OV_ERR::UPLOAD_REFUSED;
}

// The key is parent plus local path, each normalised: parent " 12\r\n" becomes "12" before
// uploadKeyText. Lookup and insertion share one admissionLock_ hold, so two requests for one key
// never both add a job.
bool ImpUpload::queueJob(const std::string& request, TransferCallback callback) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(request, v) || !v.isObject()) return false;
  if (!v.isMember("parent") || !v.isMember("local_path")) return false;
  if (!v["parent"].isString() || !v["local_path"].isString()) return false;
  const std::string parent = uploadKeyText(StringUtil::trim(v["parent"].asString(), " \r\n"));
  const std::wstring path = normaliseUploadPath(EncodeUtil::utf8ToWide(v["local_path"].asString()));
  if (path.empty()) return false;
  const std::string key = parent + uploadKeyText(EncodeUtil::wideToUtf8(path));

  CUploadFile* refused = nullptr;
  {
    std::lock_guard<std::mutex> admission(admissionLock_);
    CUploadFile* job = nullptr;
    if (running_.find(key, job)) return true;
    if (pending_.find(key, job)) {
      job->resume();  // only a paused job changes
      return true;
    }
    job = new (std::nothrow) CUploadFile();
    if (!job) return false;
    if (job->init(request, callback)) {
      pending_.pushBack(job);
      return true;
    }
    refused = job;
  }
  // A job whose init failed is reset and freed after admissionLock_ is released.
  refused->reset();
  delete refused;
  return false;
}

int ImpUpload::setUploadCallback(TransferCallback callback, int context) {
  callback_ = callback;
  callbackContext_ = context;
  return 0;
}

int ImpUpload::setUploadContext(int context) {
  context_ = context;
  return 0;
}

// Only running jobs pause here; stepJob later moves the paused job to pending.
void ImpUpload::pauseUpload(const std::string& key) {
  CUploadFile* job = nullptr;
  if (running_.find(key, job)) job->pause();
}

// A no-op: a paused pending job resumes when its request is queued again through prepareUpload.
void ImpUpload::resumeUpload(const std::string&) {}

// The job is retired only if this call's remove succeeded, so a job taken out by another thread in
// between is not retired twice.
void ImpUpload::cancelUpload(const std::string& key) {
  CUploadFile* job = nullptr;
  if (!running_.find(key, job)) return;
  bool removed = false;
  {
    std::lock_guard<std::mutex> admission(admissionLock_);
    removed = running_.remove(job);
  }
  if (removed) retireJob(job);
}

bool ImpUpload::removeJob(JobList& list, const std::string& key, CUploadFile*& job) {
  std::lock_guard<std::mutex> admission(admissionLock_);
  return list.findAndRemove(key, job);
}

// Nothing is done for a job already queued for deletion, matched by pointer. steppingJob lets a
// callback on the stepping thread retire its own job without claiming it again.
void ImpUpload::retireJob(CUploadFile* job) {
  if (!job) return;
  outputDebugText(traceSwitch, "准备加入删除队列" + job->getKey());
  for (CUploadFile* j : toDelete_.snapshot()) {
    if (networkStopFlag) return;
    if (j == job) return;
  }
  ++retiring_;
  // A step under way on a worker ends first; a job is never stepped again.
  if (steppingJob != job) job->claimForRetire();
  job->stop();
  job->reset();
  job->retire();
  toDelete_.pushBack(job);
  --retiring_;
  outputDebugText(traceSwitch, "已经加入删除队列" + job->getKey());
}

// Clears the rsync stop flag left by an earlier stopAll before threads start.
bool ImpUpload::start() {
  set_rsync_stop_flag(0);
  startScheduler();
  ensureFileThreads(workerCount());
  return true;
}

int ImpUpload::workerCount() {
  IParamManager* pm = paramManager;
  const int n = pm ? static_cast<int32_t>(pm->getParamInt(PARAM_MAX_TRANS_COUNT)) : kDefaultTransCount;
  // A count below 1 falls back to 5.
  return n < 1 ? kDefaultTransCount : n;
}

// Only raises flags and halts blocks; nothing is waited for or freed.
void ImpUpload::stopAll() {
  set_rsync_stop_flag(1);
  clearSchedulerFlag();
  clearFileThreadFlags();
  stopRunningBlocks();
}

void ImpUpload::stop() {
  stopAll();
  stopScheduler();
  stopFileThreads();
  // Jobs are stopped and reset first, then taken out under admissionLock_ and retired outside it.
  for (JobList* list : {&running_, &pending_}) {
    for (CUploadFile* job : list->snapshot()) {
      job->stop();
      job->reset();
    }
  }
  for (JobList* list : {&running_, &pending_}) {
    std::vector<CUploadFile*> jobs;
    {
      std::lock_guard<std::mutex> admission(admissionLock_);
      jobs = list->takeAll();
    }
    for (CUploadFile* job : jobs) retireJob(job);
  }
}

std::string ImpUpload::getHomeUrl() {
  UploadHttpRequest request;
  request.url = homeUrl_.get() + "/url/home";
  request.cookieFile = homeCookieFile_.get();
  // Transport failure, a non-200 status, bad JSON, a missing "url" or a non-web address all yield
  // an empty text.
  if (sendMsg(request) != 0 || request.status != 200) return std::string();
  Json::Value v;
  if (!EncodeUtil::getJsonValue(request.reply, v) || !v.isObject()) return std::string();
  if (!v.isMember("url") || v["url"].isNull()) return std::string();
  const std::string url = EncodeUtil::jsonToString(v["url"]);
  // Only a web page is handed on to be opened.
  return isWebUrl(url) ? url : std::string();
}

int ImpUpload::setRsyncStop(int flag) { return set_rsync_stop_flag(flag); }

// ---- threads and passes ----

int ImpUpload::schedulePass() {
  // Returns 1 under networkStopFlag without admitting anything.
  if (networkStopFlag) return 1;
  checkDebugSwitch();
  const int maxRunning = paramOr(PARAM_MAX_TRANS_COUNT, kDefaultTransCount);
  {
    std::lock_guard<std::mutex> admission(admissionLock_);
    // At most one job is admitted per pass. With a limit of 5 and 5 running, none is; a paused job
    // taken from the front goes to the back of pending, so it never blocks the others.
    if (static_cast<int64_t>(running_.size()) < maxRunning && pending_.size() > 0) {
      if (CUploadFile* job = pending_.popFront()) {
        if (job->getState() == UPLOAD_PAUSED) pending_.pushBack(job);
        else running_.pushBack(job);
      }
    }
  }
  cleanRetired();
  return 0;
}

// Worker `index` steps the running job at that position in a fresh snapshot; an index past the end
// does nothing.
void ImpUpload::stepJob(int index) {
  const std::vector<CUploadFile*> jobs = running_.snapshot();
  if (jobs.empty() || index < 0 || index >= static_cast<int>(jobs.size())) return;
  CUploadFile* job = jobs[static_cast<size_t>(index)];
  if (!job || !job->tryClaimStep()) return;  // another worker is stepping it
  steppingJob = job;
  auto takeOut = [&] {
    std::lock_guard<std::mutex> admission(admissionLock_);
    return running_.remove(job);
  };
  if (job->isRetired() || job->isStopping()) {
    // A stopped job is retired, not dropped: it must not stay unreachable.
    if (takeOut() && !job->isRetired()) retireJob(job);
  } else {
    job->step();
    if (job->isFinished()) {
      if (takeOut()) retireJob(job);
    } else if (job->getState() == UPLOAD_PAUSED) {
      // After stop(), stopping is cleared so the next pass does not retire the job, and the state
      // is set back to paused; it moves to pending only if still listed as running.
      job->stop();
      job->stopBlockThreads();
      job->setStopping(false);
      job->setState(UPLOAD_PAUSED);
      std::lock_guard<std::mutex> admission(admissionLock_);
      if (running_.remove(job)) pending_.pushBack(job);
    }
  }
  // Cleared before releaseStep so another thread's claim never sees this thread as the stepper.
  steppingJob = nullptr;
  job->releaseStep();
}

void ImpUpload::cleanRetired() {
  const int64_t now = upload_clock::nowSeconds();
  // Runs at most once per clock second: a second call within the same second returns at once.
  if (now == lastCleanTime_.load()) return;
  lastCleanTime_ = now;
  if (toDelete_.size() == 0) return;
  const size_t n = std::min<size_t>(kFreedPerPass, toDelete_.size());
  for (size_t i = 0; i < n && toDelete_.size() > 0 && !networkStopFlag; ++i) {
    CUploadFile* job = toDelete_.popFront();
    if (!job) break;
    // The first job not yet expired goes back to the front and ends the pass, keeping the queue's
    // order.
    if (!job->isExpired()) {
      toDelete_.pushFront(job);
      break;
    }
    job->stop();
    job->reset();
    outputDebugText(traceSwitch, "upload file:" + job->getKey() + " is deleted" + "\r\n");
    delete job;
    ++freed_;
  }
  outputDebugText(traceSwitch, "----准备删除的上传文件数:" + std::to_string(retiring_.load()) + "已经删除的上传文件数:" +
                                   std::to_string(freed_.load()) + "等待删除的上传文件数:" +
                                   std::to_string(toDelete_.size()) + "\r\n");
}

void ImpUpload::checkDebugSwitch() {
  const int64_t now = upload_clock::nowSeconds();
  // llabs makes a backward clock step also count: last check at 1000, now 1100 skips; now 1180
  // checks.
  if (std::llabs(now - lastDebugCheck_.load()) < kDebugCheckSeconds) return;
  lastDebugCheck_ = now;
  traceSwitch = FileFolderUtil::pathExists(EncodeUtil::utf8ToWide(debugSwitchPath()));
}

void ImpUpload::startScheduler() {
  scheduler_.setOwner(this);
  scheduler_.start();
}

void ImpUpload::clearSchedulerFlag() { scheduler_.clearRunFlag(); }

void ImpUpload::stopScheduler() {
  scheduler_.stopAndWait();
  outputDebugText(traceSwitch, "ImpUpload::uploadTask thread exit\r\n");
}

// Values below 1 mean 1. When enough threads exist none is restarted; otherwise existing ones are
// rebound and restarted, and new ones that fail to start are freed and skipped, with true returned
// in every case.
bool ImpUpload::ensureFileThreads(int count) {
  if (count < 1) count = 1;
  std::lock_guard<std::mutex> hold(fileThreadsLock_);
  if (static_cast<int>(fileThreads_.size()) >= count) return true;
  for (size_t i = 0; i < fileThreads_.size(); ++i) {
    fileThreads_[i]->setOwner(this, static_cast<int>(i));
    if (!fileThreads_[i]->isRunning()) fileThreads_[i]->start();
  }
  for (int i = static_cast<int>(fileThreads_.size()); i < count; ++i) {
    auto* w = new FileThread();
    w->setOwner(this, i);
    if (!w->start()) {
      w->stopAndWait();
      delete w;
      continue;
    }
    fileThreads_.push_back(w);
  }
  return true;
}

void ImpUpload::clearFileThreadFlags() {
  std::lock_guard<std::mutex> hold(fileThreadsLock_);
  for (FileThread* w : fileThreads_) w->clearRunFlag();
}

void ImpUpload::stopFileThreads() {
  clearFileThreadFlags();
  std::vector<FileThread*> workers;
  {
    std::lock_guard<std::mutex> hold(fileThreadsLock_);
    workers = fileThreads_;
  }
  // Polls until no worker runs or an unload begins, then joins and frees each one.
  for (;;) {
    upload_clock::waitMs(std::min(kWorkerPollMs, upload_clock::tickMs()));
    if (std::none_of(workers.begin(), workers.end(), [](FileThread* w) { return w->isRunning(); })) break;
    if (upload_clock::unloading()) break;
  }
  for (FileThread* w : workers) {
    w->stopAndWait();
    delete w;
  }
  std::lock_guard<std::mutex> hold(fileThreadsLock_);
  fileThreads_.clear();
}

void ImpUpload::stopRunningBlocks() {
  // Only running jobs are halted; pending ones have no active blocks stepped here.
  for (CUploadFile* job : running_.snapshot()) job->haltBlockThreads();
}

size_t ImpUpload::fileThreadCount() const {
  std::lock_guard<std::mutex> hold(fileThreadsLock_);
  return fileThreads_.size();
}

// The scheduler counts as one, plus each worker still running.
int ImpUpload::liveThreadCount() const {
  int n = scheduler_.isRunning() ? 1 : 0;
  std::lock_guard<std::mutex> hold(fileThreadsLock_);
  for (FileThread* w : fileThreads_) n += w->isRunning() ? 1 : 0;
  return n;
}
