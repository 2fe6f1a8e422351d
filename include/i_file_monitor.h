#pragma once
// IFileMonitor: the file watcher of OV_Watch (create_file_monitor /
// del_file_monitor). It reports changes inside the sync folder; other
// components hide their own file operations from it:
//   - addTempIgnorePath before creating, deleting or replacing a path (the
//     watcher drops that path's changes for the next 10 seconds), and
//     removeTempIgnorePath after it: from then on only the state the caller
//     left is disregarded, and a change that leaves the path otherwise (the
//     user's) is recorded;
//   - addFilterName / removeFilterName around an own rename (while listed,
//     the path's changes are not recorded; removal is case-blind and takes
//     one entry; the state the rename left is disregarded for 10 seconds
//     after it).
// The slot order below is the binary interface and must not change; there is
// no virtual destructor.
#include <cstdint>
#include <string>

class IUserManager;
class ILocalStore;

// The watcher's notices: the notice text and the context given with it.
typedef void (*EngineNotifyCallback)(const std::string& text, intptr_t context);

class IFileMonitor {
 public:
  virtual bool start() = 0;                                          // slot 0
  virtual bool stop() = 0;                                           // slot 1, always true
  virtual void addTempIgnorePath(const std::wstring& path) = 0;      // slot 2
  virtual void removeTempIgnorePath(const std::wstring& path) = 0;   // slot 3
  virtual void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) = 0;  // slot 4
  virtual void setUserManager(IUserManager* userManager) = 0;        // slot 5
  virtual void setLocalStore(ILocalStore* localStore) = 0;           // slot 6
  virtual void addFilterName(const std::wstring& path) = 0;          // slot 7
  virtual void removeFilterName(const std::wstring& path) = 0;       // slot 8
  // slot 9: true, once, when the watcher may have missed changes: the
  // kernel's queue overflowed (answered once the burst is over), or a folder
  // has no watch for want of watches (answered again every minute while that
  // lasts). The caller then runs a full disk scan.
  virtual bool needsFullScan() { return false; }

 protected:
  ~IFileMonitor() = default;
};

// Exports of libOV_Watch.so, resolved by name.
extern "C" {
typedef IFileMonitor* (*CreateFileMonitorFn)();
typedef void (*DelFileMonitorFn)(IFileMonitor** monitor);
}
