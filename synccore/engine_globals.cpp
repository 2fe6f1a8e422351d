// Definitions of the sync engine's process-wide values and objects (see
// engine_globals.h). Within this unit they are built in the order written:
// the name of the engine's writer first, then the writer made from it, then
// everything else.
#include "synccore/engine_globals.h"

#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

namespace {

const std::string kFileSyncLogName = "filesync";
LogWriter fileSyncWriter(kFileSyncLogName);
// The named logger is fetched once at load, and updateLogger hands out a reference to this object.
log4cplus::Logger updateLog = getLogger("ov_synccore_update");
// The shared code's writer is made at load as well, so that its file exists
// from the start like the engine's own.
LogWriter& utilWriterAtLoad = utilLog();

// The wide lengths are compared first, so paths of different length never reach the lowercase
// conversion.
bool samePath(const std::string& a, const std::string& b) {
  const std::wstring wa = EncodeUtil::utf8ToWide(a);
  const std::wstring wb = EncodeUtil::utf8ToWide(b);
  return wa.size() == wb.size() && StringUtil::toLower(wa) == StringUtil::toLower(wb);
}

}  // namespace

LogWriter& fileSyncLog() { return fileSyncWriter; }
log4cplus::Logger& updateLogger() { return updateLog; }

// All collaborator pointers start null. Code that reads them must test for null until the facade
// has filled them in.
IFileMonitor* m_s_file_monitor_i = nullptr;
ILocalStore* m_s_db_manager_i = nullptr;
INetControl* m_s_net_control_i = nullptr;
IParamManager* m_s_param_manager_i = nullptr;
IUserManager* m_s_user_manager_i = nullptr;
IUpload* m_s_upload_i = nullptr;
IDownload* m_s_download_i = nullptr;
IDiskScan* m_s_disk_scan_i = nullptr;
EngineNotifyCallback m_s_notify_callback = nullptr;
intptr_t m_s_notify_context = 0;

std::atomic<bool> syncStopFlag(false);
std::atomic<bool> traceEnabled(false);
std::wstring engineSyncRoot;
// Holds the default until the settings give another limit.
int64_t maxFileSize = DEFAULT_MAX_FILE_SIZE;

std::string lastSyncTimeCopy;
std::string previousUpdatesReply;
std::string repeatedUpdatesMtime;
int repeatedUpdatesCount = 0;

LockedStringList RunningTaskList;
HandledActionList handledSmallActions;
HandledActionList handledBigActions;
SyncActivityTracker syncActivityTracker;
ManualSyncThread manualSyncThread;

// ---- LockedStringList ----

void LockedStringList::add(const std::string& text) {
  // Being recursive, this lock lets a thread that already holds it lock it again without blocking
  // itself.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  items_.push_back(text);
}

void LockedStringList::removeAll(const std::string& text) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // std::list::remove erases every equal entry and does nothing when none matches.
  items_.remove(text);
}

bool LockedStringList::contains(const std::string& text) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const std::string& s : items_)
    if (s == text) return true;
  return false;
}

bool LockedStringList::empty() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return items_.empty();
}

size_t LockedStringList::size() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return items_.size();
}

void LockedStringList::clear() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  items_.clear();
}

std::vector<std::string> LockedStringList::snapshot() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The copy is made under the lock, so the caller can walk it while other threads change the
  // list.
  return std::vector<std::string>(items_.begin(), items_.end());
}

// ---- HandledActionList ----

bool isSameSyncAction(const SyncAction& a, const SyncAction& b) {
  // While stopping, no action equals any other, not even itself. So HandledActionList::contains
  // then always reports false.
  if (syncStopFlag) return false;
  return StringUtil::equalsNoCase(a.action, b.action) && a.confilict == b.confilict && StringUtil::equalsNoCase(a.position, b.position) &&
         a.size == b.size && a.file_id == b.file_id && a.type == b.type && a.parent_id == b.parent_id &&
         samePath(a.file_path, b.file_path) && StringUtil::equalsNoCase(a.hash, b.hash) && a.new_file_id == b.new_file_id &&
         a.new_type == b.new_type && a.new_parent_id == b.new_parent_id &&
         samePath(a.new_file_path, b.new_file_path) && StringUtil::equalsNoCase(a.new_hash, b.new_hash);
}

bool HandledActionList::contains(const SyncAction& action) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // This is a linear scan, and each comparison converts both actions' paths to wide text. The cost
  // grows with the number of actions handled in the cycle.
  for (const SyncAction& a : items_)
    if (isSameSyncAction(a, action)) return true;
  return false;
}

void HandledActionList::add(const SyncAction& action) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // No check for an equal action is made here, so duplicates are kept.
  items_.push_back(action);
}

void HandledActionList::clear() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  items_.clear();
}

size_t HandledActionList::size() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return items_.size();
}

// ---- SyncActivityTracker ----

void SyncActivityTracker::noteActivity(int code) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Erases only the oldest entry with that value. A value not in the list leaves it unchanged.
  auto removeFirst = [this](int value) {
    for (auto it = codes_.begin(); it != codes_.end(); ++it) {
      if (*it == value) {
        codes_.erase(it);
        return;
      }
    }
  };
  // Codes outside 0 to 3 change nothing.
  switch (code) {
    case 0:
      personSeen_ = true;
      codes_.push_back(0);
      break;
    case 1: {
      // The oldest own-files pass ends. When a shares pass ended while it
      // ran, that shares pass counts for it: with no other own-files pass
      // left, the own side is done.
      removeFirst(0);
      // Example: an own-files pass begins, giving [0], and a shares pass begins, giving [0,2]. The
      // shares pass ends: its 2 goes, personSeen stays, and one pass is covered. The own pass
      // ends: covered drops to 0, no 0 remains, personSeen clears, the list is empty, so shareSeen
      // clears and the tracker is idle.
      const bool covered = coveredPersonPasses_ > 0;
      if (covered) --coveredPersonPasses_;
      bool personRunning = false;
      for (int c : codes_)
        if (c == 0) personRunning = true;
      if (covered && !personRunning) {
        personSeen_ = false;
        // shareSeen clears here only when no pass of either kind is left.
        if (codes_.empty()) shareSeen_ = false;
      }
      break;
    }
    case 2:
      shareSeen_ = true;
      codes_.push_back(2);
      break;
    case 3: {
      removeFirst(2);
      bool personRunning = false;
      for (int c : codes_)
        if (c == 0) personRunning = true;
      if (!personRunning) personSeen_ = false;
      // With no pass left, both flags clear. If an own-files pass still runs, personSeen stays
      // set.
      if (codes_.empty()) personSeen_ = shareSeen_ = false;
      // The own-files passes running now have been followed by this one.
      coveredPersonPasses_ = 0;
      // The new count replaces any earlier cover rather than adding to it.
      for (int c : codes_)
        if (c == 0) ++coveredPersonPasses_;
      break;
    }
    default:
      break;
  }
}

bool SyncActivityTracker::isSyncIdle() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // An own-files pass that ended with no shares pass ending after it leaves personSeen set. For
  // example, codes 0 then 1 empty the list but do not make the tracker idle.
  return codes_.empty() && !personSeen_ && !shareSeen_;
}

bool SyncActivityTracker::anyPassRunning() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return !codes_.empty();
}

void SyncActivityTracker::resetActivity() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Clears everything even while passes are still running; their later end codes then find nothing
  // to remove.
  codes_.clear();
  personSeen_ = shareSeen_ = false;
  coveredPersonPasses_ = 0;
}

bool SyncActivityTracker::personSeen() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return personSeen_;
}

bool SyncActivityTracker::shareSeen() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return shareSeen_;
}
