/*
 * Holds the downloads that failed for lack of disk space and decides when to retry them. add
 * records a failure, the room measured then, and a backoff that doubles after each try that found
 * the disk still full. due, called with the current second, hands back every waiting file once
 * room for the smallest of them has returned or the retry time has come. A probe set for tests
 * replaces the free-space query.
 */
#include "synccore/download_space_wait.h"

#include <algorithm>
#include <atomic>

#include "include/i_param_manager.h"
#include "platform/machine.h"
#include "shared/file_folder_util.h"
#include "shared/encode_util.h"
#include "synccore/engine_globals.h"

namespace {

std::atomic<DownloadSpaceWait::RoomProbe> roomProbe{nullptr};

uint64_t availableAt(const std::string& path) {
  uint64_t bytes = 0;
  // An unreadable free-space figure counts as unlimited, so on its own it neither blocks a retry
  // nor lowers the minimum taken with the temporary folder.
  return platform::availableSpace(path, bytes) ? bytes : UINT64_MAX;
}

}  // namespace

uint64_t DownloadSpaceWait::room(const std::string& targetPath) {
  if (RoomProbe probe = roomProbe.load()) return probe(targetPath);
  const std::string folder = EncodeUtil::wideToUtf8(FileFolderUtil::getParentDir(EncodeUtil::utf8ToWide(targetPath)));
  uint64_t bytes = availableAt(folder);
  if (IParamManager* params = m_s_param_manager_i) {
    std::string cache;
    params->getTempDir(cache);
    const std::string copy = cache;
    params->freeString(cache);
    // The room is the smaller of the target folder's and the temporary folder's free space.
    if (!copy.empty()) bytes = std::min(bytes, availableAt(copy));
  }
  return bytes;
}

void DownloadSpaceWait::setRoomProbeForTest(RoomProbe probe) { roomProbe = probe; }

bool DownloadSpaceWait::add(const FileInfo& file, int64_t now) {
  // Measured before the lock is taken, so the disk query does not hold up other callers.
  const uint64_t roomNow = room(file.file_path);
  std::lock_guard<std::mutex> hold(lock_);
  const bool first = files_.empty();
  bool known = false;
  for (const FileInfo& f : files_) known = known || f.file_id == file.file_id;
  // A file already waiting under the same id is not added twice, but its failure still updates the
  // room and the backoff.
  if (!known) files_.push_back(file);
  roomAtFailure_ = roomNow;
  // The first file starts the backoff; later failures before any try only add files and leave the
  // retry time as it is.
  if (first) {
    delay_ = kFirstDelaySeconds;
    retryAt_ = now + delay_;
    tried_ = false;
  } else if (tried_) {
    // A try found the disk still full: the next one waits twice as long.
    delay_ = std::min(delay_ * 2, kLongestDelaySeconds);
    retryAt_ = now + delay_;
    tried_ = false;
  }
  return first;
}

bool DownloadSpaceWait::contains(int64_t fileId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const FileInfo& f : files_)
    if (f.file_id == fileId) return true;
  return false;
}

void DownloadSpaceWait::remove(int64_t fileId) {
  std::lock_guard<std::mutex> hold(lock_);
  files_.erase(std::remove_if(files_.begin(), files_.end(), [&](const FileInfo& f) { return f.file_id == fileId; }),
               files_.end());
}

bool DownloadSpaceWait::empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.empty();
}

uint64_t DownloadSpaceWait::waitingBytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t sum = 0;
  for (const FileInfo& f : files_) sum += f.size > 0 ? static_cast<uint64_t>(f.size) : 0;
  return sum;
}

std::vector<FileInfo> DownloadSpaceWait::due(int64_t now) {
  std::string probePath;
  uint64_t smallest = UINT64_MAX;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // At most one check per value of now: a second call in the same second returns nothing.
    if (files_.empty() || now == lastCheck_) return {};
    lastCheck_ = now;
    probePath = files_.front().file_path;
    for (const FileInfo& f : files_) smallest = std::min(smallest, f.size > 0 ? static_cast<uint64_t>(f.size) : 0);
  }
  const uint64_t roomNow = room(probePath);
  std::lock_guard<std::mutex> hold(lock_);
  // The list may have been emptied while the free-space query ran without the lock.
  if (files_.empty()) return {};
  // Room is back when the smallest file fits now, and, where the file system
  // claimed room already at the failure (a quota, another disk), when that
  // room has grown by as much.
  const bool back = roomNow >= smallest &&
                    (roomAtFailure_ < smallest || (roomNow >= roomAtFailure_ && roomNow - roomAtFailure_ >= smallest));
  // For example, with the smallest file at 100 bytes, 50 free at the failure and 150 now, room is
  // back. With 500 free at the failure and 550 now, the room grew by only 50, so the call waits
  // for retryAt_.
  if (!back && now < retryAt_) return {};
  // Marks a try so that the next add doubles the delay; without a further add, the next try comes
  // after the same delay.
  tried_ = true;
  retryAt_ = now + delay_;
  roomAtFailure_ = roomNow;
  // Hands back every waiting file, not only those that fit, and keeps them all in the list.
  return files_;
}
