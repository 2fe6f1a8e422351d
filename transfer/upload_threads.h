#pragma once
// The three kinds of upload thread. Each is a plain object with a run flag and
// one native thread that waits one tick (1000 ms) and then does its work:
//   UploadThread  the service's scheduler: one schedulePass a tick;
//   FileThread    file worker `index`: steps the running job at its position;
//   BlockThread   one of a job's block senders: sends the job's next block.
// A thread object never owns what it points to. start() on an object whose
// thread is still alive does nothing; a thread that ended by itself is joined
// and replaced. Every thread handle is joined exactly once.
#include <atomic>
#include <mutex>
#include <thread>

class ImpUpload;
class CUploadFile;

class UploadThreadBase {
 public:
  UploadThreadBase() = default;
  virtual ~UploadThreadBase();
  UploadThreadBase(const UploadThreadBase&) = delete;
  UploadThreadBase& operator=(const UploadThreadBase&) = delete;

  // True when the thread is alive (already or newly started).
  bool start();
  void clearRunFlag() { runFlag_ = false; }
  // Clears the run flag and joins the thread.
  void stopAndWait();
  bool isRunning() const { return alive_.load(); }

 protected:
  virtual void body() = 0;
  bool runFlag() const { return runFlag_.load(); }
  // The decimal handle value the trace lines carry.
  static std::string handleText();

 private:
  void joinLocked();

  std::atomic<bool> runFlag_{false};
  std::atomic<bool> alive_{false};
  std::mutex threadLock_;
  std::thread thread_;
};

class UploadThread final : public UploadThreadBase {
 public:
  void setOwner(ImpUpload* owner) { owner_ = owner; }

 private:
  void body() override;
  std::atomic<ImpUpload*> owner_{nullptr};
};

class FileThread final : public UploadThreadBase {
 public:
  void setOwner(ImpUpload* owner, int index) {
    owner_ = owner;
    index_ = index;
  }

 private:
  void body() override;
  std::atomic<ImpUpload*> owner_{nullptr};
  std::atomic<int> index_{-1};
};

class BlockThread final : public UploadThreadBase {
 public:
  void setJob(CUploadFile* job) { job_ = job; }
  void reset() {
    clearRunFlag();
    job_ = nullptr;
  }

 private:
  void body() override;
  std::atomic<CUploadFile*> job_{nullptr};
};
