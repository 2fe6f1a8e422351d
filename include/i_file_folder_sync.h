#pragma once
// IFileFolderSync: the sync engine facade of OV_SyncCore
// (createIFileFolderSync / releaseIFileFolderSync, one engine per process).
// The client wires the engine to its collaborators through the setters
// (slots 10 to 18 only keep their argument; null is allowed and detaches),
// initialises it, starts it after each login, switches it between timed and
// manual mode and stops it at logout and quit.
//
// The slot order below is the binary interface and must not change; there is
// no virtual destructor (the engine is destroyed only by releaseIFileFolderSync).
#include <cstdint>
#include <string>

class IFileMonitor;
class ILocalStore;
class INetControl;
class IParamManager;
class IUserManager;
class IUpload;
class IDownload;
class IDiskScan;

// The notification callback of the engine and the file monitor (the same
// type as the one in i_file_monitor.h): the notification text and the
// context value given with it, called on the sender's thread.
typedef void (*EngineNotifyCallback)(const std::string& text, intptr_t context);

class IFileFolderSync {
 public:
  // slot 0: prepares a run (last sync time, size limits, download service,
  // full listing next pass); the text is not used; always true.
  virtual bool init(const std::string& unused) = 0;
  // slot 1: stops the action handler task.
  virtual void stopHandler() = 0;
  // slot 2: takes the sync root from the parameter store, empties both
  // action queues, clears the stop and abort flags and starts the two
  // comparison tasks and the handler task; false when no store is open or
  // a task does not start.
  virtual bool start() = 0;
  // slot 3: stops everything; waits at most 30 x 1000 ms for running actions.
  virtual void stopAll() = 0;
  // slot 4: starts one sync-now run unless one is running.
  virtual void syncNow() = 0;
  // slot 5
  virtual void pause() = 0;
  // slot 6
  virtual void resume() = 0;
  // slot 7: timed mode.
  virtual void enableAutoSync() = 0;
  // slot 8: manual mode (only sync-now runs a pass).
  virtual void disableAutoSync() = 0;
  // slot 9: trimmed of blanks, line ends and separators at both ends.
  virtual void setSyncRoot(const std::wstring& root) = 0;
  // slot 10
  virtual void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) = 0;
  // slot 11: null detaches the monitor.
  virtual void setMonitor(IFileMonitor* monitor) = 0;
  // slot 12
  virtual void setLocalStore(ILocalStore* store) = 0;
  // slot 13
  virtual void setNetControl(INetControl* net) = 0;
  // slot 14
  virtual void setParamManager(IParamManager* params) = 0;
  // slot 15
  virtual void setUserManager(IUserManager* users) = 0;
  // slot 16
  virtual void setUpload(IUpload* upload) = 0;
  // slot 17
  virtual void setDownload(IDownload* download) = 0;
  // slot 18
  virtual void setDiskScan(IDiskScan* scan) = 0;

 protected:
  ~IFileFolderSync() = default;
};

// Exports of libOV_SyncCore.so, resolved by name.
extern "C" {
typedef IFileFolderSync* (*CreateIFileFolderSyncFn)();
typedef void (*ReleaseIFileFolderSyncFn)();
}
