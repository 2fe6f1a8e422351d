/*
 * CSLocker forwards to its recursive mutex; CAutoLock locks when built and unlocks when destroyed,
 * ignoring null.
 */
#include "shared/locker.h"

void CSLocker::lock() { section_.lock(); }

void CSLocker::unlock() { section_.unlock(); }

CAutoLock::CAutoLock(CLockBase* lock) : lock_(lock) {
  if (lock_) lock_->lock();
}

CAutoLock::~CAutoLock() {
  if (lock_) lock_->unlock();
}
