#pragma once
// DownloadSpaceWait: the downloads that found the disk full, waiting for
// room. Such a failure is the user's to mend: it is not counted toward the
// download's give-up, the user is told once for the whole stretch of full
// disk, and the files are tried again with a growing delay (1, 2, 4 … 30
// minutes) and at once when the file system shows room again (asked at most
// once a second). A file leaves the list when it is downloaded or fails for
// another reason.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/file_info.h"

class DownloadSpaceWait {
 public:
  // The bytes a download into `targetPath` may still write: the smaller
  // room of the target's file system and of the download cache's.
  typedef uint64_t (*RoomProbe)(const std::string& targetPath);

  // Notes a file whose download found no room at `now` (seconds); true when
  // the list was empty, which is when the user is told.
  bool add(const FileInfo& file, int64_t now);
  bool contains(int64_t fileId) const;
  void remove(int64_t fileId);
  bool empty() const;
  // The sizes of the files waiting, added up.
  uint64_t waitingBytes() const;
  // The files to try again now: every waiting file when the delay has run
  // out or room has come back, else none.
  std::vector<FileInfo> due(int64_t now);

  static uint64_t room(const std::string& targetPath);
  // Replaces the file-system query (null restores it).
  static void setRoomProbeForTest(RoomProbe probe);

  static const int64_t kFirstDelaySeconds = 60;
  static const int64_t kLongestDelaySeconds = 1800;

 private:
  mutable std::mutex lock_;
  std::vector<FileInfo> files_;
  int64_t delay_ = kFirstDelaySeconds;
  int64_t retryAt_ = 0;
  int64_t lastCheck_ = -1;
  uint64_t roomAtFailure_ = 0;
  bool tried_ = false;
};
