#pragma once
// ImpDownload: the download service, the library's IDownload. One instance
// per process (getInstance / releaseInstance, behind createIDownload and
// releaseIDownload).
//
// An order (downloadFile) waits on the caller's thread for a free slot
// (fewer running download threads than MAX_TRANS_COUNT, polled every 2 s),
// looks the file up on the server, checks the save path's folder, registers
// the download's task and starts its thread: the whole-file download below
// IF_SMALL_BLOCK_SIZE, the block download from that size on. Pause, cancel
// and cancel-all reach the threads through the task's run flag; their texts
// go to the callback of the most recent order.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "include/file_info.h"
#include "include/i_download.h"
#include "transfer/download_registry.h"

class ImpDownload final : public IDownload, public DownloadRegistry {
 public:
  static ImpDownload* getInstance();
  static void releaseInstance();

  bool init() override;
  void unInit() override;
  int taskCount() override;
  bool cancelDownload(const int64_t& fileId, const std::wstring& savePath, int* err) override;
  bool pauseDownload(const int64_t& fileId, const std::wstring& savePath, int* err) override;
  bool cancelAllDownloads(int* err) override;
  bool resumeDownloads() override;
  bool downloadFile(int64_t fileId, const std::wstring& savePath, int* err, TransferCallback callback) override;
  void setDownloadContext(int context) override;
  void setFileMonitor(IFileMonitor* monitor) override;

  // The save path of a server record: syncDir + "/我的文件" + its server
  // path, with the record's folder made. Empty when the server path does not
  // stay below the sync folder (an empty, "." or ".." component) or the
  // folder cannot be made.
  std::wstring getLocalSavePath(FileInfo& info);

  std::wstring getSyncDir() const;

 private:
  ImpDownload();
  ~ImpDownload();

  // The failure exit of downloadFile: a "fail" text to the callback.
  void reportOrderFailure(TransferCallback callback, const FileInfo& info, const std::wstring& savePath, int err);

  std::atomic<int> maxTransCount{0};
  std::atomic<int64_t> smallFileLimit{0};
  mutable std::mutex syncDirLock_;
  std::wstring syncDir;
  std::atomic<TransferCallback> lastCallback{nullptr};
};
