#pragma once
// CurlDownload: fetches the bytes of a server file into a buffer the caller
// provides: the whole file (POST "/files/data", body
// "fileid=<id>&version=head") or one block (POST "/blocks/data", body
// "fileid=<id>&index=<serverIndex>"), chosen by the progress record's mode.
//
// While a transfer runs it counts the received bytes into the download's
// shared counter (capped at the request's fileSize), sends a "loading" text to
// the record's callback at most once per 1000 ms per download (the lastReport
// cell is shared by all transfers of a download), and ends the transfer with
// libcurl code 42 when the run flag is cleared or networkStopFlag is set.
// It applies the user's proxy and download speed limit (loadCurlOptions) and
// gives up when less than 1 byte per second arrives for 120 seconds.
//
//   DownloadProgress progress;                 // fresh counter and tick cells
//   progress.fileId = id; progress.fileSize = size; progress.localPath = path;
//   progress.running = task->running; progress.callback = cb; progress.context = ctx;
//   DownloadRequest req;
//   req.buffer = req.writePos = buf; req.bufferSize = size; req.fileSize = size;
//   req.running = task->running; req.counter = progress.nowSize;
//   CurlDownload transport;
//   int err = 0;
//   bool ok = isHttpsEnabled() ? transport.downloadHttps(progress, req, &err, "")
//                              : transport.download(progress, req, &err);
//
// Result: true only for a completed transfer with status 200 or 206 (*err 0).
// Otherwise *err: 2 (no handle), libcurl's code (28 no progress for 120 s, 42
// stopped/paused/cancelled, 23 a refused body: a status other than 200/206,
// or more bytes than the buffer holds), or 7552 (bad status without a body).
// Bytes received before a failure stay in the buffer and stay counted.
//
// One object may run transfers on several threads at once (the block tasks of
// one download); each call works on its own copy of the progress record and
// its own libcurl handle. The object must outlive its running transfers.
#include <cstdint>
#include <cstdio>
#include <string>

#include <curl/curl.h>

#include "include/transfer_callback.h"
#include "transfer/download_task.h"

// The progress record of one download; a copy goes with every transfer.
// Copies share the nowSize and lastReport cells.
struct DownloadProgress {
  DownloadProgress();

  int64_t fileId = 0;              // sent as fileid=, reported as "file_id"
  FILE* tempFile = nullptr;        // carried along, not used here
  std::string reserved;            // empty, not used
  std::string localPath;           // target path (UTF-8), reported as "file_path"
  std::string tempPath;            // work file (UTF-8), not used here
  std::string mode = "no_block";   // "no_block" or "block"
  int64_t fileSize = 0;            // reported as "file_size"
  SharedCounter nowSize;           // bytes received by all transfers, "now_size"; starts at 0
  SharedTick lastReport;           // tick of the last text; 0 reports at once
  double speed = 0.0;              // not updated
  CURL* handle = nullptr;          // set while this record's transfer runs
  RunFlag running;                 // the download's run flag
  int32_t context = 0;             // second argument of the callback
  TransferCallback callback = nullptr;
  int64_t startTime = 0;           // seconds since 1970, set when the transfer starts
  CurlDownload* owner = nullptr;   // set by the transport
};

class CurlDownload {
 public:
  CurlDownload() = default;
  ~CurlDownload() = default;
  CurlDownload(const CurlDownload&) = delete;
  CurlDownload& operator=(const CurlDownload&) = delete;

  bool download(DownloadProgress progress, DownloadRequest& request, int* err);
  // The same over https: the base URL made https (toHttpsUrl); caFile empty:
  // the default trust store (applyHttpsTrust).
  bool downloadHttps(DownloadProgress progress, DownloadRequest& request, int* err, const std::string& caFile);

  // libcurl callbacks: the progress record, the request as their data.
  static int progressCallback(void* progress, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow);
  static size_t writeCallback(char* data, size_t size, size_t count, void* request);
  // Sends the "loading" text; non-zero ends the transfer.
  static int reportProgress(DownloadProgress* progress);

 private:
  bool transfer(DownloadProgress& progress, DownloadRequest& request, int* err, bool https,
                const std::string& caFile);

  CriticalSectionLock lock_;  // guards the shared cells and the decision to report
};

// False without a handle; otherwise whether the reply's HTTP status is 200 or 206.
bool isStatusOk(CURL* handle);
