#pragma once
// The blocks of one upload job: a block as the block upload sends it, the
// locked queues of blocks still to send and being sent, and the locked maps
// of blocks the server holds or that were given up.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

struct UploadBlock {
  int32_t index = -1;
  int64_t offset = 0;
  int64_t deltaOffset = 0;  // where the bytes are read; equal to offset
  int32_t size = 0;
  std::string md5;
  std::string adler32;
  int32_t status = 0;  // 0 not set, 1 to be sent, 2 being sent, 3 done
  int32_t retries = 0;
};

class BlockQueue {
 public:
  void pushBack(const UploadBlock& block);
  bool popFront(UploadBlock& out);
  void removeIndex(int32_t index);
  void clear();
  size_t size() const;

  // Takes the front block of `from` and puts it on `to` in one step: no one
  // looking at both queues (bothEmpty) sees the block in neither.
  static bool moveFront(BlockQueue& from, BlockQueue& to, UploadBlock& out);
  // Puts a block back on `to` before it leaves `from`, in one step.
  static void moveBack(BlockQueue& from, BlockQueue& to, const UploadBlock& block);
  static bool bothEmpty(BlockQueue& a, BlockQueue& b);

 private:
  mutable std::mutex lock_;
  std::list<UploadBlock> blocks_;
};

class BlockIndexMap {
 public:
  void set(int64_t index, int value);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<int64_t, int> entries_;
};
