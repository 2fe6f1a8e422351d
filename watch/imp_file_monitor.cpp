// ImpFileMonitor: the watch thread over the platform's change port, the event
// thread, and the lists that hide other components' own file operations.
#include "watch/imp_file_monitor.h"

#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "include/i_local_store.h"
#include "include/i_user_manager.h"
#include "platform/beneath.h"
#include "platform/change_port.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/item_state.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "watch/event.h"
#include "watch/imp_ignore.h"
#include "watch/watch_log.h"

namespace {

// A path another component of the engine is writing, renaming or deleting.
// Until that component is done (removeTempIgnorePath, or the end of its
// rename) every change of the path is its own; from then on only the state it
// left is: a change that leaves the path otherwise is the user's.
struct TempIgnoreEntry {
  int64_t time;
  std::wstring path;
  bool stateNoted = false;
  platform::ItemState left;
};

// A thread that stop can wait for with a bound.
struct WorkerThread {
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool done = true;

  template <typename F>
  void start(F body) {
    {
      std::lock_guard<std::mutex> g(lock);
      done = false;
    }
    thread = std::thread([this, body] {
      body();
      std::lock_guard<std::mutex> g(lock);
      done = true;
      ended.notify_all();
    });
  }
  bool running() {
    std::lock_guard<std::mutex> g(lock);
    return !done;
  }
  // Joins the thread when it ends within the bound; else lets it go.
  // True when it ended.
  bool finish(int boundMs) {
    if (!thread.joinable()) return true;
    std::unique_lock<std::mutex> g(lock);
    const bool ended_ = ended.wait_for(g, std::chrono::milliseconds(boundMs), [this] { return done; });
    g.unlock();
    if (ended_) thread.join();
    else thread.detach();
    return ended_;
  }
};

// One state per loaded library.
std::atomic<bool> g_monitorRunning(true);
std::atomic<bool> g_watchThreadRunning(false);
std::mutex g_startStop;
WorkerThread g_watchThread;
WorkerThread g_eventThread;
std::unique_ptr<platform::ChangePort> g_port;
std::mutex g_monitorRootLock;
std::string g_monitorRootDir;
std::atomic<EngineNotifyCallback> g_notifyCallback(nullptr);
std::atomic<intptr_t> g_notifyContext(0);
std::atomic<IUserManager*> g_userManager(nullptr);
std::atomic<ILocalStore*> g_localStore(nullptr);

std::recursive_mutex g_tempIgnoreLock;
std::list<TempIgnoreEntry> g_tempIgnoreList;
int64_t g_lastPruneTime = 0;

std::recursive_mutex g_filterLock;
std::list<std::wstring> g_filterNameList;

std::recursive_mutex g_queueLock;
std::deque<MonitorEvent> g_eventQueue;

// Changes the watcher missed, and when the port last had something to say.
std::atomic<bool> g_changesLost(false);
std::atomic<uint64_t> g_lastCompletionMs(0);
std::atomic<uint64_t> g_lastFullScanAskedMs(0);
std::atomic<bool> g_watchLimitReached(false);

const std::wstring kKeyTrim = L"\r\n/";

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && StringUtil::toLower(a) == StringUtil::toLower(b);
}

std::wstring wide(const std::string& path) {
  return EncodeUtil::isUtf8(path) ? EncodeUtil::utf8ToWide(path) : EncodeUtil::ansiToWide(path);
}

int64_t absDiff(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

void pushEvent(const std::string& path, int oper) {
  std::lock_guard<std::recursive_mutex> g(g_queueLock);
  g_eventQueue.push_back(MonitorEvent{path, oper});
}

bool tempListEmpty() {
  std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
  return g_tempIgnoreList.empty();
}

bool filterListEmpty() {
  std::lock_guard<std::recursive_mutex> g(g_filterLock);
  return g_filterNameList.empty();
}

void pruneTempIgnoreList(int64_t now) {
  std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
  g_tempIgnoreList.remove_if(
      [now](const TempIgnoreEntry& e) { return absDiff(now, e.time) > watchstate::kTempIgnoreSeconds; });
}

// A name that is not UTF-8 cannot reach the rows or the server: its events
// are dropped as those of an ignored name (logged once a path; the engine's
// disk scan tells the user).
bool isBadName(const std::string& path) {
  if (platform::isValidUtf8(path)) return false;
  static std::mutex lock;
  static std::set<std::string> logged;
  std::lock_guard<std::mutex> hold(lock);
  if (logged.insert(path).second) FM_LOG(error, "名称不是有效的UTF-8编码,不监控此项:" << path);
  return true;
}

// Turns the records of one completion into queued events. Every record is
// handled; a rename's old name is kept only until its new name.
void walkRecords(const std::string& dirText, const std::vector<platform::ChangeRecord>& records) {
  std::string oldPath;
  for (const platform::ChangeRecord& r : records) {
    if (!g_monitorRunning) return;
    const std::string path = dirText + r.name;
    if (isBadName(path)) {
      if (r.action == platform::CHANGE_NEW_NAME) oldPath.clear();
      continue;
    }
    const std::wstring probe = wide(path);
    const bool dropped = (!tempListEmpty() && watchstate::isTempIgnored(probe)) ||
                         FileFolderUtil::isIgnoredName(probe) ||
                         (!filterListEmpty() && watchstate::isFiltered(probe));
    switch (r.action) {
      case platform::CHANGE_ADDED:
        if (!dropped) pushEvent(path, MONITOR_OPER_CREATE);
        break;
      case platform::CHANGE_REMOVED:
        if (!dropped) pushEvent(path, MONITOR_OPER_DELETE);
        break;
      case platform::CHANGE_MODIFIED:
        if (!dropped) pushEvent(path, MONITOR_OPER_MODIFY);
        break;
      case platform::CHANGE_OLD_NAME:
        oldPath = dropped ? std::string() : path;
        break;
      case platform::CHANGE_NEW_NAME:
        if (dropped) {
          // Renamed to a hidden or ignored name: nothing to pass on.
        } else if (oldPath.empty()) {
          pushEvent(path, MONITOR_OPER_CREATE);  // its old name was not ours to see
        } else if (oldPath.find('>') != std::string::npos) {
          // "old>new" would split at the wrong place: a delete and a create.
          pushEvent(oldPath, MONITOR_OPER_DELETE);
          pushEvent(path, MONITOR_OPER_CREATE);
        } else {
          pushEvent(oldPath + ">" + path, MONITOR_OPER_RENAME);
        }
        oldPath.clear();
        break;
      default:
        break;
    }
  }
}

void watchThreadProc(platform::ChangePort* port, std::vector<std::string> dirs) {
  g_watchThreadRunning = true;
  for (;;) {
    platform::ChangeCompletion c;
    if (!port->wait(c) || c.wake) break;
    if (!g_monitorRunning) break;
    g_lastCompletionMs = platform::tickCountMs();
    if (c.overflow || c.unwatched) {
      // Changes were lost, or a new folder is not watched: a full scan once
      // the burst is over finds what they were.
      if (!g_changesLost.exchange(true)) {
        FM_LOG(info, (c.overflow ? "changes were lost (queue overflow)" : "a folder has no watch")
                         << ": a full scan follows once the changes stop");
      }
      if (c.unwatched) g_watchLimitReached = true;
      continue;
    }
    if (c.tree >= 0 && static_cast<size_t>(c.tree) < dirs.size()) walkRecords(dirs[c.tree], c.records);
    if (!g_monitorRunning) break;
  }
  g_watchThreadRunning = false;
  FM_LOG(info, "monitor end.");
}

void eventThreadProc() {
  while (g_monitorRunning) {
    const int64_t now = watchclock::now();
    if (absDiff(now, g_lastPruneTime) >= watchstate::kTempIgnoreSeconds) {
      g_lastPruneTime = now;
      pruneTempIgnoreList(now);
    }
    MonitorEvent event;
    bool have = false;
    {
      std::lock_guard<std::recursive_mutex> g(g_queueLock);
      if (!g_eventQueue.empty()) {
        event = g_eventQueue.front();
        g_eventQueue.pop_front();
        have = true;
      }
    }
    if (!have) {
      platform::sleepMs(watchstate::kEventPollMs);
      continue;
    }
    watchstate::noteEvent(event.path, event.oper);
  }
}

void sendTooLargeNotice(const std::string& path) {
  const EngineNotifyCallback callback = g_notifyCallback.load();
  if (!callback) return;
  const int64_t size = FileFolderUtil::getFileSize(wide(path));
  if (size < 0) return;  // gone since the size test
  Json::Value notice(Json::objectValue);
  notice["type"] = NOTIFY_TRAY_MSG;
  notice["msg_id"] = "37";
  notice["msg"] = "文件超过最大限制(不能上传)";
  notice["file_path"] = EncodeUtil::isUtf8(path) ? path : EncodeUtil::ansiToUtf8(path);
  notice["size"] = Json::UInt64(size);
  callback(notice.toStyledString(), g_notifyContext.load());
}

}  // namespace

namespace watchstate {

bool isTempIgnored(const std::wstring& path) {
  if (path.empty()) return false;
  const int64_t now = watchclock::now();
  bool stateRead = false;
  platform::ItemState current;
  std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
  for (const TempIgnoreEntry& e : g_tempIgnoreList) {
    if (absDiff(now, e.time) > kTempIgnoreSeconds || !equalsNoCase(e.path, path)) continue;
    if (!e.stateNoted) return true;
    if (!stateRead) {
      current = platform::ItemState::of(EncodeUtil::wideToUtf8(path));
      stateRead = true;
    }
    if (current.sameAs(e.left)) return true;
  }
  if (stateRead) FM_LOG(debug, "changed since the engine's own change: " << EncodeUtil::wideToUtf8(path));
  return false;
}

void noteStateLeft(const std::wstring& path, bool justRenamed) {
  const std::wstring clean = FileFolderUtil::trimPath(path, kKeyTrim);
  if (clean.empty()) return;
  const platform::ItemState left = platform::ItemState::of(EncodeUtil::wideToUtf8(clean));
  std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
  bool found = false;
  for (TempIgnoreEntry& e : g_tempIgnoreList) {
    if (!equalsNoCase(e.path, clean)) continue;
    e.stateNoted = true;
    e.left = left;
    if (justRenamed) e.time = watchclock::now();
    found = true;
  }
  if (!found && justRenamed) g_tempIgnoreList.push_back(TempIgnoreEntry{watchclock::now(), clean, true, left});
}

bool isFiltered(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> g(g_filterLock);
  for (const std::wstring& p : g_filterNameList) {
    if (equalsNoCase(p, path)) return true;
  }
  return false;
}

void queueEvent(const std::string& path, int oper) { pushEvent(path, oper); }

size_t queuedEvents() {
  std::lock_guard<std::recursive_mutex> g(g_queueLock);
  return g_eventQueue.size();
}

void noteEvent(const std::string& path, int oper) {
  if (path.empty() || isBadName(path)) return;
  FM_LOG(debug, "noteEvent, oper:" << oper << "," << "path:" << path);
  const std::wstring key = FileFolderUtil::trimPath(wide(path), kKeyTrim);
  if (isTempIgnored(key)) {
    FM_LOG(debug, "exist path, oper:" << oper << "," << "path:" << path);
    return;
  }
  FM_LOG(debug, path << ":" << oper);
  ImpIgnore ignore(path);
  ignore.setLocalStore(g_localStore.load());
  int reason = IGNORE_REASON_NONE;
  if (ignore.isIgnore(reason)) {
    if (reason == IGNORE_REASON_SIZE) sendTooLargeNotice(path);
    return;
  }
  const std::wstring at = wide(path);
  if (oper == MONITOR_OPER_MODIFY && FileFolderUtil::isDirectory(at)) return;
  if (!ignore.checkOperation(oper)) return;
  FM_LOG(debug, "find:" << path << ":");
  ChangeEvent change(path, oper);
  change.store = g_localStore.load();
  saveChangeEvent(change);
  if (oper == MONITOR_OPER_CREATE && FileFolderUtil::isDirectory(at)) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(EncodeUtil::wideToUtf8(at), entries)) return;
    for (const platform::DirEntry& e : entries) {
      // A stop ends the walk; the next full scan finds what is left.
      if (!g_monitorRunning) return;
      noteEvent(path + "/" + e.name, MONITOR_OPER_CREATE);
    }
  }
}

}  // namespace watchstate

bool ImpFileMonitor::read_monitor_dir() {
  IUserManager* users = g_userManager.load();
  if (!users) {
    LOG_ERROR(fileMonitorLog(), "userManager is null.");
    return false;
  }
  std::string filled;
  users->getSyncDir(filled);
  std::string root = filled;
  users->freeString(filled);
  if (EncodeUtil::isUtf8(root)) root = EncodeUtil::utf8ToAnsi(root);
  root = FileFolderUtil::trimPath(root, "\r\n/");
  {
    std::lock_guard<std::mutex> g(g_monitorRootLock);
    g_monitorRootDir = root;
  }
  watchDirs_.clear();
  if (root.empty()) return false;
  // The watcher's own looks below the sync folder (listing a new folder,
  // sizes, types) never pass a symbolic link.
  platform::confineBelow(root);
  const std::string base = root == "/" ? root : root + "/";
  for (const std::wstring& top : {FOLDER_MY_FILES, FOLDER_GROUP_FILES, FOLDER_RECEIVED_SHARES}) {
    watchDirs_.push_back(base + EncodeUtil::wideToUtf8(top) + "/");
  }
  return true;
}

bool ImpFileMonitor::start() {
  std::lock_guard<std::mutex> guard(g_startStop);
  // A second start while the threads run does nothing: two event threads
  // would share the ignore rules' one current path.
  if (g_eventThread.running() || g_watchThread.running()) return true;
  {
    std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
    g_tempIgnoreList.clear();
  }
  if (!read_monitor_dir()) {
    LOG_ERROR(fileMonitorLog(), "read_monitor_dir error");
    return false;
  }
  FM_LOG(info, "monitor root dir is : " << g_monitorRootDir);
  g_monitorRunning = true;
  g_eventThread.start(eventThreadProc);

  // Arming: one port for the three folders; a folder that cannot be watched
  // stays unwatched.
  auto port = std::make_unique<platform::ChangePort>();
  if (!port->open()) {
    LOG_ERROR(fileMonitorLog(), "the change port cannot be opened");
    return true;
  }
  port->setDiagnostics([](const std::string& text) { LOG_ERROR(fileMonitorLog(), text); });
  std::vector<std::string> dirs;
  for (const std::string& dir : watchDirs_) {
    const int tree = port->addTree(dir.substr(0, dir.size() - 1));
    if (tree < 0) continue;
    if (dirs.size() <= static_cast<size_t>(tree)) dirs.resize(static_cast<size_t>(tree) + 1);
    dirs[static_cast<size_t>(tree)] = dir;
  }
  // Folders left without a watch at the arming are covered by timed scans.
  // (The client scans in full before it starts the watcher: what was lost
  // before is found.)
  g_changesLost = false;
  g_watchLimitReached = port->watchLimitReached();
  g_port = std::move(port);
  platform::ChangePort* p = g_port.get();
  g_watchThread.start([p, dirs] { watchThreadProc(p, dirs); });
  return true;
}

bool ImpFileMonitor::stop() {
  std::lock_guard<std::mutex> guard(g_startStop);
  g_monitorRunning = false;
  FM_LOG(debug, "ImpFileMonitor::stop 1");
  bool watchEnded = true;
  if (g_port) {
    g_port->post();
    watchEnded = g_watchThread.finish(watchstate::kJoinBoundMs);
  }
  FM_LOG(debug, "ImpFileMonitor::stop 2");
  if (watchEnded) {
    g_port.reset();
  } else {
    (void)g_port.release();  // still in use by a thread that did not end: let it go
  }
  FM_LOG(debug, "ImpFileMonitor::stop 3");
  g_eventThread.finish(watchstate::kJoinBoundMs);
  FM_LOG(debug, "ImpFileMonitor::stop 4");
  platform::debugOutput(std::string("ImpFileMonitor::stop 4"));
  return true;
}

void ImpFileMonitor::addTempIgnorePath(const std::wstring& path) {
  const std::wstring clean = FileFolderUtil::trimPath(path, kKeyTrim);
  std::lock_guard<std::recursive_mutex> g(g_tempIgnoreLock);
  g_tempIgnoreList.push_back(TempIgnoreEntry{watchclock::now(), clean, false, platform::ItemState()});
}

void ImpFileMonitor::removeTempIgnorePath(const std::wstring& path) {
  // The entries stay until they are 10 seconds old; from now on they hide
  // only the state the caller left.
  watchstate::noteStateLeft(path, false);
}

bool ImpFileMonitor::needsFullScan() {
  const uint64_t now = platform::tickCountMs();
  if (g_changesLost && now - g_lastCompletionMs.load() >= watchstate::kBurstOverMs) {
    g_changesLost = false;
    g_lastFullScanAskedMs = now;
    return true;
  }
  if (g_watchLimitReached && now - g_lastFullScanAskedMs.load() >= watchstate::kUnwatchedScanMs) {
    g_lastFullScanAskedMs = now;
    return true;
  }
  return false;
}

void ImpFileMonitor::setNotifyCallback(EngineNotifyCallback callback, intptr_t context) {
  g_notifyContext = context;
  g_notifyCallback = callback;
}

void ImpFileMonitor::setUserManager(IUserManager* userManager) { g_userManager = userManager; }

void ImpFileMonitor::setLocalStore(ILocalStore* localStore) { g_localStore = localStore; }

void ImpFileMonitor::addFilterName(const std::wstring& path) {
  {
    std::lock_guard<std::recursive_mutex> g(g_filterLock);
    g_filterNameList.push_back(path);
  }
  platform::debugOutput(L"增加监控过滤文件名:" + path + L"\r\n");
}

void ImpFileMonitor::removeFilterName(const std::wstring& path) {
  bool removed = false;
  {
    std::lock_guard<std::recursive_mutex> g(g_filterLock);
    for (auto it = g_filterNameList.begin(); it != g_filterNameList.end(); ++it) {
      if (equalsNoCase(*it, path)) {
        g_filterNameList.erase(it);
        removed = true;
        break;
      }
    }
  }
  if (!removed) return;
  platform::debugOutput(L"移除监控过滤文件名:" + path + L"\r\n");
  // The rename's changes may still be on their way: for the next 10 seconds
  // the state the rename left is disregarded, any other is the user's.
  watchstate::noteStateLeft(path, true);
}
