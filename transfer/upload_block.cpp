/*
 * Implements the locked block queues and index maps of an upload job, where each member holds its
 * own object's mutex for one whole step. The static two-queue steps lock both queues at once with
 * std::scoped_lock, which takes the pair without deadlock in whatever order they are named. A
 * block moved between the queues is therefore never seen in neither of them by bothEmpty.
 */
#include "transfer/upload_block.h"

#include <algorithm>

void BlockQueue::pushBack(const UploadBlock& block) {
  std::lock_guard<std::mutex> hold(lock_);
  blocks_.push_back(block);
}

bool BlockQueue::popFront(UploadBlock& out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (blocks_.empty()) return false;
  out = blocks_.front();
  blocks_.pop_front();
  return true;
}

void BlockQueue::removeIndex(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  // Removes only the first block with this index; an absent index changes nothing.
  auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const UploadBlock& b) { return b.index == index; });
  if (it != blocks_.end()) blocks_.erase(it);
}

void BlockQueue::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  blocks_.clear();
}

size_t BlockQueue::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_.size();
}

// Two-queue steps always lock the first argument's queue first; every caller
// passes the queues in the same order (to send, then being sent).
bool BlockQueue::moveFront(BlockQueue& from, BlockQueue& to, UploadBlock& out) {
  std::scoped_lock hold(from.lock_, to.lock_);
  if (from.blocks_.empty()) return false;
  out = from.blocks_.front();
  from.blocks_.pop_front();
  to.blocks_.push_back(out);
  return true;
}

void BlockQueue::moveBack(BlockQueue& from, BlockQueue& to, const UploadBlock& block) {
  // Both locks are held across the push and the erase, so bothEmpty never sees the block in
  // neither queue; only the first block of that index in `from` is erased.
  std::scoped_lock hold(to.lock_, from.lock_);
  to.blocks_.push_back(block);
  auto it = std::find_if(from.blocks_.begin(), from.blocks_.end(),
                         [&](const UploadBlock& b) { return b.index == block.index; });
  if (it != from.blocks_.end()) from.blocks_.erase(it);
}

bool BlockQueue::bothEmpty(BlockQueue& a, BlockQueue& b) {
  std::scoped_lock hold(a.lock_, b.lock_);
  return a.blocks_.empty() && b.blocks_.empty();
}

void BlockIndexMap::set(int64_t index, int value) {
  std::lock_guard<std::mutex> hold(lock_);
  // A repeated index overwrites its value, so size counts distinct indexes.
  entries_[index] = value;
}

void BlockIndexMap::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

size_t BlockIndexMap::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}
