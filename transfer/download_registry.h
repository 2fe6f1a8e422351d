#pragma once
// DownloadRegistry: the registry part of the download service. The service
// class (ImpDownload, the IDownload implementation) derives from it, so these
// members and operations are the service's own: the folder of the work files,
// the cancel-all flag, the task map, the start semaphore, the names of the
// work files, the two callbacks that tell the file watcher about the folders
// a download creates, and the server look-ups of a file's record.
//
// The class has no virtual functions; the download threads reach the service
// through _ThreadPara::owner (a DownloadRegistry*). It can be used on its own,
// without the IDownload operations (the tests do).
//
// Locking: taskMap only under downloadTaskLock (download_task.h). findTask,
// addTask and removeTaskIf take the lock themselves (it is re-entrant, so they
// may also be called while holding it).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "include/file_info.h"
#include "transfer/download_task.h"

class DownloadRegistry {
 public:
  DownloadRegistry();
  ~DownloadRegistry() = default;
  DownloadRegistry(const DownloadRegistry&) = delete;
  DownloadRegistry& operator=(const DownloadRegistry&) = delete;

  // The folder of the work files; starts as defaultTempDir().
  std::wstring getTempDir() const;
  void setTempDir(const std::wstring& dir);
  // <temporary folder>/downtemp_dir
  static std::wstring defaultTempDir();

  // tempDir + "/" + lower-case hex MD5 of the save path's UTF-16LE bytes +
  // "_DL_tmp"; empty for an empty save path.
  std::wstring getTempFilePath(const std::wstring& savePath) const;
  // getTempFilePath + ".DLBLO"; empty for an empty save path.
  std::wstring getBlockStatePath(const std::wstring& savePath) const;

  // The folder-creation handlers: parse the text ({"file_path"} before,
  // {"file_path", "result"} after) and call the watcher's addTempIgnorePath /
  // removeTempIgnorePath with the path; nothing while no watcher is set.
  void onBeforeFileOp(const std::string& text);
  void onAfterFileOp(const std::string& text);
  // FileOpCallback forms of the two; the context is the DownloadRegistry*
  // (nothing happens for a null context).
  static void beforeFileOpCallback(const std::string& text, intptr_t context);
  static void afterFileOpCallback(const std::string& text, intptr_t context);

  // The server record of a file by id ("/files/onemeta", fileid=): true when
  // it was read and is a file. Fills out.file_id, parent_id, size, file_path
  // and hash_old (the server's MD5, at most 32 characters); other fields keep
  // their values. *err: 0, or 7556 (id 0), the request's code (libcurl code
  // or 7502), the reply check's code (7303, 7304 or the server's errno, also
  // kept in LastErrorInfo), 7566 (a folder), 7557 (the record is unreadable).
  bool getOneFileInfo(int64_t fileId, FileInfo& out, int* err);
  // The same by server path (path=): fills hash_old, file_id, size,
  // file_path, name and owner from the one element of "file". *err: 7555
  // (empty path), request and reply-check codes, 7557.
  bool getOneFileInfoByPath(const std::wstring& serverPath, FileInfo& out, int* err);

  // ---- the task map ----
  // The task registered under the key, or null.
  DownloadTaskPtr findTask(const std::string& key);
  // Registers a task; false (nothing changed) while the key is registered.
  bool addTask(const std::string& key, const DownloadTaskPtr& task);
  // Removes the key's entry when it holds exactly this task; true when it did.
  bool removeTaskIf(const std::string& key, const DownloadTaskPtr& task);

  // Set by cancel-all and the service's destructor, cleared by resume; while
  // set, finishing threads leave their tasks in the map.
  std::atomic<bool> cancelAllFlag{false};
  // The registered downloads by taskKey; only under downloadTaskLock.
  std::map<std::string, DownloadTaskPtr> taskMap;
  // Released by every started download; taken by the block download's thread.
  SpinSemaphore startSemaphore{1};

 private:
  mutable std::mutex tempDirLock_;
  std::wstring tempDir_;
};
