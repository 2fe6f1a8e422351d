#pragma once
// IDownload: the download service of OV_Transfer (createIDownload /
// releaseIDownload). It takes download orders (a server file id, the local
// path to save to, a callback), keeps the number of running downloads under
// MAX_TRANS_COUNT, fetches small files whole and the others block by block
// (resumable through a block-state file), and reports each download as
// TransferProgress texts through the order's TransferCallback.
//
// The slot order below is the binary interface and must not change; there is
// no virtual destructor (the object is destroyed only by releaseIDownload).
// Every operation with an error-code argument sets it to 0 first.
#include <cstdint>
#include <string>

#include "include/transfer_callback.h"

class IFileMonitor;

class IDownload {
 public:
  // slot 0: reads the temp and sync folders from the parameter store and
  // makes them when missing; always true.
  virtual bool init() = 0;
  // slot 1: no effect; registered downloads go on.
  virtual void unInit() = 0;
  // slot 2: the number of registered downloads.
  virtual int taskCount() = 0;
  // slot 3: stops the download of the path and deletes its work files; no text.
  virtual bool cancelDownload(const int64_t& fileId, const std::wstring& savePath, int* err) = 0;
  // slot 4: stops the download of the path and sends a "pause" text; the work
  // files stay, so a later downloadFile of the path resumes.
  virtual bool pauseDownload(const int64_t& fileId, const std::wstring& savePath, int* err) = 0;
  // slot 5: stops every download, sends one "cancel" text per task and
  // refuses new orders until resumeDownloads.
  virtual bool cancelAllDownloads(int* err) = 0;
  // slot 6: accepts orders again; always true.
  virtual bool resumeDownloads() = 0;
  // slot 7: waits for a free slot, looks the file up and starts its download
  // thread; true when the thread was started.
  virtual bool downloadFile(int64_t fileId, const std::wstring& savePath, int* err, TransferCallback callback) = 0;
  // slot 8: the context handed to the callbacks of the download threads.
  virtual void setDownloadContext(int context) = 0;
  // slot 9: the file watcher told about the downloads' own file operations.
  virtual void setFileMonitor(IFileMonitor* monitor) = 0;

 protected:
  ~IDownload() = default;
};

// Exports of libOV_Transfer.so, resolved by name.
extern "C" {
typedef IDownload* (*CreateIDownloadFn)();
typedef void (*ReleaseIDownloadFn)();
}
