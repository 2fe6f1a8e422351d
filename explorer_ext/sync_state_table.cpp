#include "explorer_ext/sync_state_table.h"

#include "platform/shared_memory.h"

namespace ovext {

namespace {

// A record's path: its units up to the first zero, never more than 260.
std::u16string recordPath(const uint8_t* record) {
  std::u16string path;
  for (size_t i = 0; i < kSyncStatePathUnits; ++i) {
    const char16_t unit = static_cast<char16_t>(record[2 * i] | (record[2 * i + 1] << 8));
    if (unit == 0) break;
    path += unit;
  }
  return path;
}

// True when `path` is `top` or lies below it: the match ends at a whole
// name, so "/Sync2" is not inside "/Sync".
bool atOrBelow(const std::u16string& path, const std::u16string& top) {
  if (path.size() < top.size() || path.compare(0, top.size(), top) != 0) return false;
  return path.size() == top.size() || top.empty() || top.back() == u'/' || path[top.size()] == u'/';
}

}  // namespace

void AcquireSyncStateLock(platform::NamedLock& lock) {
  if (lock.openExisting(kSyncStateMutex)) lock.lock();
}

void ReleaseSyncStateLock(platform::NamedLock& lock) { lock.close(); }

bool QuerySyncState(const std::u16string& path, uint8_t& status) {
  bool found = false;
  bool tryingRoots = true;
  bool codeSet = false;
  platform::SharedMemory table;
  switch (table.openReadOnly(kSyncStateMapping)) {
    case platform::SharedMemory::kMissing:
      status = kSyncStateNoMapping;
      return false;
    case platform::SharedMemory::kCannotMap:
      status = kSyncStateCannotMap;
      return false;
    case platform::SharedMemory::kOk:
      break;
  }
  if (table.size() < kSyncStateHeaderBytes) {
    status = kSyncStateCannotMap;
    return false;
  }
  const uint8_t* data = table.data();
  const int32_t stored = static_cast<int32_t>(uint32_t(data[0]) | (uint32_t(data[1]) << 8) |
                                              (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24));
  // A count the mapping cannot hold is cut to the records that fit.
  const size_t fit = (table.size() - kSyncStateHeaderBytes) / kSyncStateRecordBytes;
  const size_t count = stored <= 0 ? 0 : (size_t(stored) < fit ? size_t(stored) : fit);

  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = data + kSyncStateHeaderBytes + i * kSyncStateRecordBytes;
    const std::u16string recPath = recordPath(record);
    if (i < 3 && tryingRoots) {
      if (atOrBelow(path, recPath)) {
        tryingRoots = false;  // inside the synchronised area
        continue;
      }
      if (i == 2) {
        status = kSyncStateOutsideRoots;
        codeSet = true;
        break;
      }
      continue;
    }
    // The first record at or below the queried path decides.
    if (atOrBelow(recPath, path)) {
      if (record[kSyncStatePathUnits * 2] == status) {
        found = true;
        status = kSyncStateRead;
        codeSet = true;
      }
      break;
    }
  }
  table.close();
  if (!codeSet) status = kSyncStateRead;
  return found;
}

}  // namespace ovext
