#pragma once
// ImpFileFolderSync: the one object through which the client drives the sync
// engine. It wires the engine to its collaborators (the setters fill the
// engine's process-wide pointers), owns the two comparison tasks and the
// handler task, and holds the body of a sync-now run.
#include <memory>
#include <string>

#include "include/i_file_folder_sync.h"
#include "synccore/comp_task.h"
#include "synccore/sync_handler_task.h"

class ImpFileFolderSync : public IFileFolderSync {
 public:
  // The process's instance, made on first use; null when it cannot be made.
  static ImpFileFolderSync* getInstance();
  // Destroys the instance (stopping nothing) and forgets it.
  static void releaseInstance();

  bool init(const std::string& unused) override;
  void stopHandler() override;
  bool start() override;
  void stopAll() override;
  void syncNow() override;
  void pause() override;
  void resume() override;
  void enableAutoSync() override;
  void disableAutoSync() override;
  void setSyncRoot(const std::wstring& root) override;
  void setNotifyCallback(EngineNotifyCallback callback, intptr_t context) override;
  void setMonitor(IFileMonitor* monitor) override;
  void setLocalStore(ILocalStore* store) override;
  void setNetControl(INetControl* net) override;
  void setParamManager(IParamManager* params) override;
  void setUserManager(IUserManager* users) override;
  void setUpload(IUpload* upload) override;
  void setDownload(IDownload* download) override;
  void setDiskScan(IDiskScan* scan) override;

  // One sync-now run, on the sync-now thread: pause all but the uploads,
  // scan the disk, empty the queues and cancel the downloads, fold the
  // events, then ask both comparison tasks for one pass and announce the run.
  void HandleSyncAtOnce();

  CPersonDataCompTask personTask;
  CShareDataCompTask shareTask;
  SyncHandlerTask handlerTask;

 private:
  ImpFileFolderSync();
  ~ImpFileFolderSync();
  // Waits for a sync-now thread that has left the running-task list.
  void joinEndedSyncNow();
  // Pauses the comparison tasks, the handler and the downloads; the uploads
  // are paused apart (a sync-now lets them run).
  void pauseAllButUploads();
};

// Writes TAG of the ov_cm_file row named by "file_id" and "file_path" of the
// JSON text (all three members texts, a missing one empty); a text that does
// not parse, or a failed write, is dropped.
void applyTagJson(const std::string& json);
// The same, only when `apply` is non-zero.
void applyTagJson(const std::string& json, int apply);
