#pragma once
// ImpFileMonitor: watches the three top folders of the sync root, filters
// each change by the temporary ignore list, the filter names, the built-in
// names and the ignore rules, announces files too large to upload and
// records the rest in the local store's event and file tables.
//
// The object holds only its folder list; the running state, the lists, the
// callback and the collaborators are one per loaded library (watch thread,
// event thread, change port), so a second monitor object shares them.
#include <cstdint>
#include <string>
#include <vector>

#include "include/i_file_monitor.h"

class ImpFileMonitor final : public IFileMonitor {
 public:
  ImpFileMonitor() = default;
  ~ImpFileMonitor() = default;

  bool start() override;
  bool stop() override;
  void addTempIgnorePath(const std::wstring& path) override;
  void removeTempIgnorePath(const std::wstring& path) override;
  void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) override;
  void setUserManager(IUserManager* userManager) override;
  void setLocalStore(ILocalStore* localStore) override;
  void addFilterName(const std::wstring& path) override;
  void removeFilterName(const std::wstring& path) override;
  bool needsFullScan() override;

  // Fills the sync root and the three watched folders from the user manager.
  bool read_monitor_dir();

 private:
  std::vector<std::string> watchDirs_;  // each ending in "/"
};

// One change waiting for the event thread: the full path (for a rename old
// path ">" new path) and its MonitorOper.
struct MonitorEvent {
  std::string path;
  int oper = 0;
};

namespace watchstate {
// How long stop waits for each thread before it lets it go.
constexpr int kJoinBoundMs = 10000;
// The event thread's sleep when the queue is empty.
constexpr int kEventPollMs = 100;
// Seconds a temporary ignore entry hides its path.
constexpr int64_t kTempIgnoreSeconds = 10;
// Quiet after lost changes before a full scan is asked for: the burst is over.
constexpr uint64_t kBurstOverMs = 2000;
// While a folder has no watch, a full scan at most this often.
constexpr uint64_t kUnwatchedScanMs = 60000;

// True while a temporary ignore entry hides the path (letter case ignored):
// its component is still at work on it, or the path is as that component
// left it.
bool isTempIgnored(const std::wstring& path);
// Notes the state a component left at the path in its entries. After a
// rename (`justRenamed`) the entries count from now, and one is made when
// there is none.
void noteStateLeft(const std::wstring& path, bool justRenamed);
// True while the path is in the filter-name list (letter case ignored).
bool isFiltered(const std::wstring& path);
// Handles one change as the event thread does.
void noteEvent(const std::string& path, int oper);
// Puts a change at the back of the event queue, as the watch thread does.
void queueEvent(const std::string& path, int oper);
// Events waiting for the event thread.
size_t queuedEvents();
}  // namespace watchstate
