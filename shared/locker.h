#pragma once
// The lock classes the libraries share to guard data that several threads
// touch: an abstract lock, a re-entrant lock (the thread that holds it may
// take it again and must release it as often), and a holder that keeps a lock
// for the life of a block, so every way out of the block releases it.
#include <mutex>

class CLockBase {
 public:
  virtual ~CLockBase() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

// A lock with critical-section semantics: re-entrant for its holder, other
// threads wait without a time-out. Must not be destroyed while held.
class CSLocker : public CLockBase {
 public:
  CSLocker() = default;
  ~CSLocker() override = default;
  CSLocker(const CSLocker&) = delete;
  CSLocker& operator=(const CSLocker&) = delete;

  void lock() override;
  void unlock() override;

 private:
  std::recursive_mutex section_;
};

// Takes the given lock when built and releases it when destroyed. The lock is
// not owned; a null pointer makes the holder do nothing.
class CAutoLock {
 public:
  explicit CAutoLock(CLockBase* lock);
  virtual ~CAutoLock();
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CLockBase* lock_;
};
