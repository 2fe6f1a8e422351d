// The download transport: one libcurl transfer of a whole file or a block
// into the caller's buffer, with progress texts and the run-flag stop.
#include "transfer/curl_download.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "shared/string_util.h"
#include "transfer/download_errors.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

// A transfer gives up when less than this many bytes per second arrive for
// kLowSpeedSeconds: a limit on no progress, so slow (speed-limited) downloads
// still finish.
constexpr long kLowSpeedBytes = 1;
// A transfer ends with code 28 only after 120 seconds in a row below 1 byte per second, so a long,
// slow but moving download is never cut off by this limit.
constexpr long kLowSpeedSeconds = 120;
// Reports need strictly more than this gap, because progressCallback skips on now - last <= 1000.
// So with the last report at 5000 ms, a tick of 6000 is skipped and 6001 reports.
constexpr uint64_t kReportIntervalMs = 1000;

// A missing flag (no shared cell) never stops a transfer. Only a present flag holding false does.
bool runFlagCleared(const RunFlag& flag) { return flag && !flag->load(); }

}  // namespace

DownloadProgress::DownloadProgress()
    : nowSize(std::make_shared<std::atomic<int64_t>>(0)), lastReport(std::make_shared<std::atomic<uint64_t>>(0)) {}

bool isStatusOk(CURL* handle) {
  if (!handle) return false;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status == 200 || status == 206;
}

// The record is taken by value, so transfer stores owner and handle in this copy, not in the
// caller's record. Received bytes still reach the caller through the shared nowSize and lastReport
// cells.
bool CurlDownload::download(DownloadProgress progress, DownloadRequest& request, int* err) {
  return transfer(progress, request, err, false, std::string());
}

bool CurlDownload::downloadHttps(DownloadProgress progress, DownloadRequest& request, int* err,
                                 const std::string& caFile) {
  return transfer(progress, request, err, true, caFile);
}

bool CurlDownload::transfer(DownloadProgress& progress, DownloadRequest& request, int* err, bool https,
                            const std::string& caFile) {
  // A null err is allowed; the code then goes to a local that is thrown away.
  int unused = 0;
  if (!err) err = &unused;
  progress.owner = this;
  *err = 0;

  int64_t limitSpeed = 0;
  int64_t maxDownloadSpeed = 0;
  // Without a parameter manager both values stay 0, so no receive-speed cap is set here.
  if (IParamManager* pm = paramManager.load()) {
    limitSpeed = pm->getParamInt(PARAM_LIMIT_SPEED);
    maxDownloadSpeed = pm->getParamInt(PARAM_MAX_DOWNLOAD_SPEED);
  }

  // Any mode other than "block" fetches the whole file. For example, fileId 12 with serverIndex 3
  // in block mode sends "fileid=12&index=3".
  const bool block = progress.mode == "block";
  std::string url = ApiBaseUrl.get() + (block ? "/blocks/data" : "/files/data");
  if (https) url = toHttpsUrl(url);
  std::string body = "fileid=" + StringUtil::int64ToString(progress.fileId);
  body += block ? "&index=" + StringUtil::int64ToString(request.serverIndex) : std::string("&version=head");

  std::vector<std::string> lines;
  buildRequestHeaders(body.size(), lines);

  CURL* handle = curl_easy_init();
  if (!handle) {
    *err = CURLE_FAILED_INIT;
    return false;
  }
  progress.handle = handle;
  // An empty "Expect:" line stops libcurl from adding its own Expect: 100-continue header to the
  // POST.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const std::string& line : lines) headers = curl_slist_append(headers, line.c_str());

  // Each setopt runs only while all earlier ones succeeded, and the first failing code becomes the
  // result. The handle and the header list are still freed at the end.
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_POST, 1L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy POSTFIELDS, so body must live until curl_easy_perform returns. It does,
  // as a local of this call.
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (rc == CURLE_OK) rc = applyContentDecoding(handle);
  if (rc == CURLE_OK && https) rc = applyHttpsTrust(handle, caFile);
  // The cap is on only when the limit switch is 1. The value is multiplied by 1024, so 512 becomes
  // 524288 bytes per second.
  if (rc == CURLE_OK && limitSpeed == 1)
    rc = curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxDownloadSpeed * 1024));
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // libcurl gets the address of this call's copy of the record, which stays valid through
  // curl_easy_perform.
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlDownload::progressCallback);
  // writeCallback reads request.handle to check the HTTP status of each chunk. That is why the
  // handle is set on the caller's request before the transfer.
  request.owner = this;
  request.handle = handle;
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlDownload::writeCallback);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);

  // An int result holds both libcurl codes and the library's own FL_DOWNLOAD_HTTP_STATUS_ERROR.
  int result = rc;
  if (result == CURLE_OK) {
    progress.startTime = static_cast<int64_t>(std::time(nullptr));
    CurlOptionMap options;
    loadCurlOptions(options);
    result = applyCurlOptions(handle, options);
  }
  if (result == CURLE_OK) {
    result = curl_easy_perform(handle);
    noteConnectOutcome(handle, result);
    // A bad status that came with a body has already failed in writeCallback with code 23. This
    // line catches a bad status that came with no body.
    if (result == CURLE_OK && !isStatusOk(handle)) result = FL_DOWNLOAD_HTTP_STATUS_ERROR;
  }
  // Both records drop the handle before it is freed, so the caller's request never points at a
  // freed handle.
  progress.handle = nullptr;
  request.handle = nullptr;
  curl_easy_cleanup(handle);
  // The header list is freed only after the handle, which refers to it until cleanup.
  curl_slist_free_all(headers);
  *err = result;
  return result == CURLE_OK;
}

int CurlDownload::progressCallback(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  DownloadProgress* progress = static_cast<DownloadProgress*>(data);
  // A non-zero return ends the transfer with code 42. The global stop is checked first and works
  // even without a record.
  if (networkStopFlag.load()) return 1;
  if (!progress) return 0;
  if (runFlagCleared(progress->running)) {
    if (progress->handle) curl_easy_pause(progress->handle, CURLPAUSE_RECV);
    return 1;
  }
  CurlDownload* owner = progress->owner;
  if (!owner) return 0;
  {
    // The lock covers the read, the compare and the store of the shared tick. Without it, two
    // block transfers of one download could both report in the same interval. The report itself
    // runs outside the lock.
    std::lock_guard<CriticalSectionLock> hold(owner->lock_);
    uint64_t now = platform::tickCountMs();
    uint64_t last = progress->lastReport ? progress->lastReport->load() : 0;
    // A cell set ahead of the clock (a start mark) counts as "just reported".
    if (now < last || now - last <= kReportIntervalMs) return 0;
    if (progress->lastReport) progress->lastReport->store(now);
  }
  return reportProgress(progress);
}

int CurlDownload::reportProgress(DownloadProgress* progress) {
  if (networkStopFlag.load() || !progress->callback) return 1;
  if (!progress->running || !progress->running->load()) {
    if (progress->handle) curl_easy_pause(progress->handle, CURLPAUSE_RECV);
    return 1;
  }
  // The reported speed is always 0.0.
  std::string text = TransferProgress()
                         .fileId(progress->fileId)
                         .filePath(progress->localPath)
                         .fileSize(progress->fileSize)
                         .nowSize(progress->nowSize ? progress->nowSize->load() : 0)
                         .speed(0.0)
                         .state("loading")
                         .text();
  progress->callback(text, progress->context);
  return 0;
}

size_t CurlDownload::writeCallback(char* data, size_t size, size_t count, void* userData) {
  DownloadRequest* request = static_cast<DownloadRequest*>(userData);
  // A paused transfer then ends with code 42 when progressCallback sees the same stop.
  if (networkStopFlag.load()) return CURL_WRITEFUNC_PAUSE;
  if (!request) return 0;
  if (request->owner && runFlagCleared(request->running)) return CURL_WRITEFUNC_PAUSE;
  const size_t bytes = size * count;
  // Checking the status on every chunk refuses the body of an error reply, which ends the transfer
  // with code 23.
  if (!isStatusOk(request->handle) || !request->writePos || !request->buffer) return 0;
  const size_t used = static_cast<size_t>(request->writePos - request->buffer);
  // The check avoids forming used + bytes, which could wrap around. With bufferSize 100, used 90
  // and bytes 20, 20 > 10, so nothing is copied.
  if (used > request->bufferSize || bytes > request->bufferSize - used) return 0;
  if (bytes > 0) std::memcpy(request->writePos, data, bytes);
  request->writePos += bytes;
  // Load and store are two steps, so concurrent block transfers add under the owner's lock. With
  // fileSize 1000, a counter at 990 and 20 new bytes, the counter stores 1000.
  if (request->owner && request->counter) {
    std::lock_guard<CriticalSectionLock> hold(request->owner->lock_);
    int64_t value = request->counter->load() + static_cast<int64_t>(bytes);
    if (value > request->fileSize) value = request->fileSize;
    request->counter->store(value);
  }
  return bytes;
}
