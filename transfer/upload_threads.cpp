/*
 * Runs the upload service's background loops on native threads. Each object starts one thread that
 * waits a tick and then calls into what it points to: the scheduler pass, a file worker's job
 * step, or a job's next block. start and stopAndWait share threadLock_, so a handle is never
 * joined twice, and each body clears its own run flag when its loop ends.
 */
#include "transfer/upload_threads.h"

#include <pthread.h>

#include <string>

#include "shared/log_writer.h"
#include "transfer/imp_upload.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"

UploadThreadBase::~UploadThreadBase() {
  // Owners stop their threads first; this only keeps a forgotten one from
  // ending the process.
  std::lock_guard<std::mutex> hold(threadLock_);
  runFlag_ = false;
  joinLocked();
}

bool UploadThreadBase::start() {
  std::lock_guard<std::mutex> hold(threadLock_);
  if (alive_.load()) return true;
  joinLocked();  // a thread that ended by itself
  runFlag_ = true;
  // Set before the thread exists so isRunning is true at once; the thread clears it when its body
  // returns.
  alive_ = true;
  try {
    thread_ = std::thread([this] {
      body();
      alive_ = false;
    });
  } catch (...) {
    alive_ = false;
    runFlag_ = false;
    return false;
  }
  return true;
}

void UploadThreadBase::stopAndWait() {
  // The flag drops before the lock is taken, so the body can see it even while another call holds
  // the lock.
  runFlag_ = false;
  std::lock_guard<std::mutex> hold(threadLock_);
  joinLocked();
}

void UploadThreadBase::joinLocked() {
  if (!thread_.joinable()) return;
  // Joining the calling thread itself would throw, e.g. when a body's own call ends up stopping
  // its object; it is detached instead.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a thread never waits for itself
    return;
  }
  thread_.join();
}

std::string UploadThreadBase::handleText() {
  return std::to_string(static_cast<unsigned long long>(pthread_self()));
}

void UploadThread::body() {
  outputDebugText(traceSwitch, "UploadThread thread start,thread id =" + handleText() + "\r\n");
  for (;;) {
    upload_clock::waitTick();
    ImpUpload* owner = owner_.load();
    if (networkStopFlag || upload_clock::unloading() || !owner || !runFlag()) break;
    // A nonzero result from the pass ends the scheduler for good.
    if (owner->schedulePass() != 0) break;
  }
  owner_ = nullptr;
  outputDebugText(traceSwitch, std::string("Upload thread end") + "\r\n");
  clearRunFlag();
  outputDebugText(traceSwitch, "Upload thread exit,thread id =" + handleText() + "\r\n");
}

void FileThread::body() {
  outputDebugText(traceSwitch, "File thread start,thread id =" + handleText() + "\r\n");
  // The run flag is looked at before the wait only: a worker whose flag is
  // cleared during the wait still makes that one step.
  while (runFlag()) {
    upload_clock::waitTick();
    ImpUpload* owner = owner_.load();
    if (networkStopFlag || upload_clock::unloading() || !owner) break;
    owner->stepJob(index_.load());
  }
  outputDebugText(traceSwitch, std::string("File thread end") + "\r\n");
  clearRunFlag();
  outputDebugText(traceSwitch, "File thread exit,thread id =" + handleText() + "\r\n");
}

void BlockThread::body() {
  CUploadFile* job = job_.load();
  // The thread counts itself in the job's live block threads for as long as its loop runs, so
  // liveBlockThreads() drops only after the last block pass has returned.
  if (job) job->addBlockThread();
  outputDebugText(traceSwitch, "Block thread start,thread id =" + handleText() + "\r\n");
  while (runFlag()) {
    upload_clock::waitTick();
    if (networkStopFlag || upload_clock::unloading()) break;
    if (job) {
      job->uploadNextBlock();
      // A stop or a retire ends the loop after the current block instead of at the next run-flag
      // check.
      if (job->isStopping() || job->isRetired()) break;
    }
  }
  if (job) job->removeBlockThread();
  job_ = nullptr;
  outputDebugText(traceSwitch, std::string("Block thread end") + "\r\n");
  clearRunFlag();
  outputDebugText(traceSwitch, "Block thread exit,thread id =" + handleText() + "\r\n");
}
