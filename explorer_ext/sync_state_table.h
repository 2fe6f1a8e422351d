#pragma once
// The per-file sync-state table that another process keeps in named shared
// memory, and the lookup the overlay identifiers make in it.
//
// SyncStateTable, little-endian, no padding: a signed 32-bit record count at
// offset 0, then the records (SyncStateRecord, 521 bytes each) from offset 4.
// A record is a path of 260 UTF-16 units ("/"-separated, zero-ended within
// the 260, the rest zero) followed by one status byte (1 = changed). The
// first three records are the roots of the synchronised area.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/named_lock.h"

namespace ovext {

constexpr const char* kSyncStateMapping = "Global\\Orva";
constexpr const char* kSyncStateMutex = "Global\\Orva_Mutex";
constexpr size_t kSyncStatePathUnits = 260;
constexpr size_t kSyncStateRecordBytes = 521;
constexpr size_t kSyncStateHeaderBytes = 4;
constexpr uint8_t kSyncStatusChanged = 1;

// Status codes QuerySyncState leaves in the status byte.
constexpr uint8_t kSyncStateRead = 0;
constexpr uint8_t kSyncStateNoMapping = 0xFF;
constexpr uint8_t kSyncStateCannotMap = 0xFE;
constexpr uint8_t kSyncStateOutsideRoots = 0xFD;

// Opens the writer's lock without creating it and waits for it; without the
// lock file the lookup goes on unlocked.
void AcquireSyncStateLock(platform::NamedLock& lock);
void ReleaseSyncStateLock(platform::NamedLock& lock);

// Looks the path up; `status` holds the sought status on entry. True when
// the first record at or below the path (inside the roots) has that status.
// Leaves a code of the list above in `status`. Every read stays inside the
// mapping as the system sizes it.
bool QuerySyncState(const std::u16string& path, uint8_t& status);

}  // namespace ovext
