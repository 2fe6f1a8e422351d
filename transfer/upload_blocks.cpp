// The block phase of an upload job: the block list loaded into the queues,
// the job's block threads, one block sent a pass as a multipart POST to
// "/blocks/upload", and the completion check that ends the job once the
// server reports the whole file present.
#include <json/json.h>

#include <cmath>
#include <vector>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/imp_upload.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"
#include "transfer/upload_log.h"

namespace {

constexpr int32_t kMaxRetries = 3;  // a block is tried at most four times

// Under 256 KiB the job gets one thread, with one more per doubling up to 2 MiB; for example,
// 300000 bytes gives 2, and from 2 MiB on the count is blockThreadNumber.
int threadsFor(int64_t size) {
  if (size < 262144) return 1;
  if (size < 524288) return 2;
  if (size < 1048576) return 3;
  if (size < 2097152) return 4;
  return blockThreadNumber.load();
}

// Turns a JSON member into a 64-bit number through its text from EncodeUtil::jsonToString, with
// def as that call's default.
int64_t numberOf(const Json::Value& v, const std::string& def) {
  return StringUtil::toInt64(EncodeUtil::jsonToString(v, def));
}

}  // namespace

// Resets the job's block state, then loads the server's list. A block with match 1 is already on
// the server and counts toward nowSize_ at once, and every other block goes to pendingBlocks_ with
// status 1. An empty, unparsable, non-array or empty-array list, or a network stop partway
// through, returns 7521 and leaves blockCount_ at 0.
int CUploadFile::loadBlockList(const std::string& list) {
  doneBlocks_.clear();
  pendingBlocks_.clear();
  failedBlocks_.clear();
  blockCount_ = 0;
  nowSize_ = 0;
  Json::Value v;
  if (list.empty() || !EncodeUtil::getJsonValue(list, v) || !v.isArray() || v.empty()) return 7521;
  outputDebugText(traceSwitch, "upload " + fileIdText() + "  blocks:" + list);
  for (const Json::Value& e : v) {
    if (networkStopFlag) return 7521;
    UploadBlock b;
    b.index = static_cast<int32_t>(numberOf(e["index"], "-1"));
    b.offset = numberOf(e["offset"], "0");
    b.deltaOffset = numberOf(e["delta_offset"], "0");
    b.size = static_cast<int32_t>(numberOf(e["size"], "0"));
    b.md5 = EncodeUtil::jsonToString(e["md5"]);
    b.adler32 = EncodeUtil::jsonToString(e["adler32"]);
    if (numberOf(e["match"], "0") == 1) {
      b.status = 3;
      doneBlocks_.set(b.index, 1);
      nowSize_ += b.size;
    } else {
      b.status = 1;
      pendingBlocks_.pushBack(b);
    }
  }
  blockCount_ = static_cast<int>(v.size());
  return 0;
}

// Only a job not yet past UPLOAD_PREPARED starts threads.
void CUploadFile::startBlocks() {
  if (getState() > UPLOAD_PREPARED) return;
  serverComplete_ = false;
  const int64_t size = FileFolderUtil::getFileSize(localPath());
  int n = threadsFor(size);
  if (n > blockThreadNumber.load()) n = blockThreadNumber.load();
  startBlockThreads(n);
  // Threads that could not start are done without; with none the job fails.
  if (blockThreadCount() > 0) {
    moveState(UPLOAD_PREPARED, UPLOAD_BLOCKS_STARTED);
    return;
  }
  // The fail report goes out only when this call's move from UPLOAD_PREPARED succeeds.
  if (moveState(UPLOAD_PREPARED, UPLOAD_FAILED)) {
    notify(makeReport("fail", fileIdText(), currentFileSize(), 0, 0, 7521));
  }
}

// The block goes to the back of pendingBlocks_ with one more retry, so the other blocks are tried
// first.
void CUploadFile::failAttempt(UploadBlock block) {
  block.retries += 1;
  block.status = 1;
  BlockQueue::moveBack(inFlightBlocks_, pendingBlocks_, block);
}

void CUploadFile::uploadNextBlock() {
  const int state = getState();
  // No block is taken while stopping, outside the two sending states, or once the server has said
  // the file is complete.
  if (networkStopFlag || (state != UPLOAD_BLOCKS_STARTED && state != UPLOAD_SENDING) || serverComplete_) return;
  UploadBlock block;
  if (!BlockQueue::moveFront(pendingBlocks_, inFlightBlocks_, block)) return;
  // A block that comes back after its fourth failed try (retries 4) is given up: it is recorded in
  // failedBlocks_ and leaves both queues, so checkFinished can reach the fail report.
  if (block.status < 1 || block.retries > kMaxRetries) {
    failedBlocks_.set(block.index, 1);
    inFlightBlocks_.removeIndex(block.index);
    return;
  }
  block.status = 2;
  if (!file_.isOpen()) file_.open(localPath(), L"rb");
  // file_ is opened on the first block and stays open for the later ones; a negative size is
  // refused before it sizes the buffer.
  if (!file_.isOpen() || block.size < 0) return failAttempt(block);
  std::vector<char> data(static_cast<size_t>(block.size));
  // The first send moves 4 to 5; a pause or an end that came first stays.
  moveState(UPLOAD_BLOCKS_STARTED, UPLOAD_SENDING);
  if (getState() != UPLOAD_SENDING) return failAttempt(block);
  if (file_.readAt(data.data(), block.deltaOffset, block.size) != block.size) return failAttempt(block);
  // The file changed since the comparison: these bytes are not the block.
  if (StringUtil::toLower(FileFolderUtil::getDataMd5(data.data(), block.size)) != StringUtil::toLower(block.md5))
    return failAttempt(block);
  int64_t expected = 0;
  // Only the job's first send stores its time, because the exchange succeeds only while
  // firstSendTime_ is still 0.
  firstSendTime_.compare_exchange_strong(expected, upload_clock::nowSeconds());
  int rc = 0;
  // Any exception while building or sending the request counts as a failed try instead of
  // propagating.
  try {
    rc = sendBlock(block, data.data());
  } catch (...) {
    rc = 7527;
  }
  if (rc != 0) return failAttempt(block);
  if (getState() == UPLOAD_SENDING) {
    // The speed is nowSize_ (matched blocks plus sent ones) over whole seconds since the first
    // send, at least 1: 3000000 bytes after 4 s gives 750000 per second.
    const int64_t elapsed = std::max<int64_t>(1, std::llabs(upload_clock::nowSeconds() - firstSendTime_.load()));
    const double speed = static_cast<double>(nowSize_.load()) / static_cast<double>(elapsed);
    if (callback_.load()) {
      outputDebugText(traceSwitch, "upload loading\r\n");
      notify(makeReport("loading", fileIdText(), fileSize_.load(), nowSize_.load(), speed, 0));
    }
  }
  block.retries = 0;
  block.status = 3;
  doneBlocks_.set(block.index, 1);
  inFlightBlocks_.removeIndex(block.index);
}

// Polled during a block send through onCurlProgress.
bool CUploadFile::shouldAbort() const {
  return networkStopFlag || stopping_.load() || getState() == UPLOAD_PAUSED || serverComplete_.load();
}

// A non-zero return makes libcurl abort the transfer, which sendBlock turns into 7516 and
// uploadNextBlock into a retry; a null job aborts too.
int CUploadFile::onCurlProgress(void* job, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (!job) return 1;
  return static_cast<CUploadFile*>(job)->shouldAbort() ? 1 : 0;
}

// Copies at most size*count bytes per call and advances position; returning 0 at the end completes
// the part, and a missing source or buffer aborts the upload.
size_t CUploadFile::readBlockBody(char* buffer, size_t size, size_t count, void* source) {
  auto* src = static_cast<BlockBodySource*>(source);
  if (!src || !src->data || !buffer) return CURL_READFUNC_ABORT;
  const size_t left = static_cast<size_t>(src->length - src->position);
  const size_t n = std::min(size * count, left);
  std::copy(src->data + src->position, src->data + src->position + n, buffer);
  src->position += static_cast<int32_t>(n);
  return n;
}

// Posts one block as a multipart form: the bytes go in part "blockdata" with file name "filename",
// followed by text parts for the block JSON, the field and file names, and the file id.
int CUploadFile::sendBlock(const UploadBlock& block, const char* data) {
  Json::Value b(Json::objectValue);
  b["adler32"] = block.adler32;
  b["index"] = block.index;
  b["md5"] = block.md5;
  b["offset"] = Json::Int64(block.offset);
  b["size"] = block.size;
  const std::string blockText = StringUtil::trim(EncodeUtil::toJsonText(b), "\n");
  const std::string idText = std::to_string(fileId_.load());

  CURL* curl = curl_easy_init();
  if (!curl) return 7501;
  curl_mime* form = curl_mime_init(curl);
  BlockBodySource source;
  source.data = data;
  source.length = block.size;
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "blockdata");
  curl_mime_filename(part, "filename");
  // libcurl reads from the caller's buffer through `source` during curl_easy_perform, so both must
  // outlive that call.
  curl_mime_data_cb(part, block.size, &CUploadFile::readBlockBody, nullptr, nullptr, &source);
  const std::pair<const char*, std::string> texts[] = {
      {"block", blockText}, {"file_field", "blockdata"}, {"file_name", "filename"}, {"fileid", idText}};
  for (const auto& [name, value] : texts) {
    part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, value.c_str(), value.size());
  }

  UploadHttpRequest request;
  const bool https = isHttpsEnabled();
  request.url = ApiBaseUrl.get() + "/blocks/upload";
  if (https) request.url = toHttpsUrl(request.url);
  // Only the proxy options are loaded into this client; the settings' speed limits are not.
  CurlHttpClient proxy;  // holds the proxy options only
  loadProxyOptions(proxy);
  const std::string cookie = joinCookies();
  CURLcode rc = CURLE_OK;
  // Each option is set only while every earlier one succeeded, so rc keeps the code of the first
  // refused option.
  auto set = [&](auto option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_MIMEPOST, form);
  set(CURLOPT_WRITEFUNCTION, &appendReply);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&request));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &CUploadFile::onCurlProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_VERBOSE, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 10L);
  set(CURLOPT_TIMEOUT, 60L);
  if (!cookie.empty()) set(CURLOPT_COOKIE, cookie.c_str());
  if (rc == CURLE_OK) rc = applyContentDecoding(curl);
  if (rc == CURLE_OK && https) rc = applyHttpsTrust(curl, std::string());
  int result = rc == CURLE_OK ? applyCurlOptions(curl, proxy.options()) : 7516;
  if (result == 0) {
    const CURLcode performed = curl_easy_perform(curl);
    noteConnectOutcome(curl, performed);
    result = performed == CURLE_OK ? 0 : 7516;
  }
  // Only HTTP 200 and 206 pass; any transport, info or status failure gives 7516.
  if (result == 0 && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &request.status) != CURLE_OK) result = 7516;
  if (result == 0 && request.status != 200 && request.status != 206) result = 7516;
  curl_easy_cleanup(curl);
  curl_mime_free(form);
  outputDebugText(traceSwitch, "\r\nsend block  file id=" + idText + ",block:" + blockText + "\r\n" +
                                   "receive:" + request.reply);
  if (result != 0) return result;
  Json::Value reply;
  int code = 0;
  std::string msg;
  // A reply that fails checkJsonResult gives 7803, leaving nowSize_ unchanged, so the block is
  // retried.
  if (!EncodeUtil::checkJsonResult(request.reply, reply, code, msg)) return 7803;
  nowSize_ += block.size;
  // Once the server reports the file complete, shouldAbort cuts running sends and checkFinished
  // reports success.
  if (reply["complete"].isBool() && reply["complete"].asBool()) serverComplete_ = true;
  return 0;
}

// Ends a sending job: it succeeds when the server has reported the file complete, and fails when
// both queues are empty without that report, since every block is then done or given up.
void CUploadFile::checkFinished() {
  const int state = getState();
  if (state != UPLOAD_BLOCKS_STARTED && state != UPLOAD_SENDING) return;
  if (!serverComplete_ && !BlockQueue::bothEmpty(pendingBlocks_, inFlightBlocks_)) return;
  if (serverComplete_) {
    const int64_t size = currentFileSize();
    const std::string report = makeReport("success", fileIdText(), size, size, 0, 0);
    // The report is built first, and only the caller whose state move succeeds sends it, so
    // concurrent threads report once.
    if (moveState(state, UPLOAD_SUCCEEDED) && callback_.load()) {
      outputDebugText(traceSwitch, "upload success\r\n");
      notify(report);
    }
    return;
  }
  const std::string report = makeReport("fail", fileIdText(), currentFileSize(), 0, 0, 7521);
  if (!moveState(state, UPLOAD_FAILED)) return;
  if (callback_.load()) {
    outputDebugText(traceSwitch, "upload fail\r\n");
    notify(report);
  }
  // The line reads total, done and failed block counts, then the report, as in "10,8,2,upload
  // failed: ...".
  const std::string line = std::to_string(blockCount_.load()) + "," + std::to_string(doneBlocks_.size()) + "," +
                           std::to_string(failedBlocks_.size()) + ",upload failed: " + report;
  outputDebugText(traceSwitch, line);
  UL_LOG_ERROR(line);
}
