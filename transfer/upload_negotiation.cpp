// The upload job's negotiation: the whole-file MD5, "/files/start" (instant
// upload), "/files/onemeta", "/blocks/prepare", the block comparison,
// "/blocks/start" and the loading of the block list; the request routine and
// the retry rule every job request follows; the job's work files.
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/paths.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/imp_upload.h"
#include "transfer/setting.h"
#include "transfer/local_boundary.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"
#include "transfer/upload_log.h"

namespace {

// Cached work folder: filled once from the parameter store, and asked for again on later calls
// while it is still empty.
LockedValue<std::string> uploadTempDir;
std::mutex tempDirLock;

// Waited after every attempt, the successful or last one included, so each request costs at least
// 50 ms.
constexpr uint32_t kAttemptPauseMs = 50;
// The code a failed "/files/start" is reported with when filesStart gave 7516, which means a stop
// or a 5xx answer.
constexpr int kErrStartFailed = 500;

bool isServerError(int status) { return status >= 500 && status <= 599; }

// Accepts a JSON true or the text "true" in any ASCII case; numbers, null and other texts count as
// false.
bool isTrueText(const Json::Value& v) {
  if (v.isBool()) return v.asBool();
  return v.isString() && StringUtil::toLower(v.asString()) == "true";
}

// "/a/b.txt" gives "b.txt"; a path without '/' is returned whole.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Trace with three attempts: the first fails with status 500, so 50 ms later the second runs; it
// returns 0, so the loop ends and 0 is returned. With uploadRetryCount at 0 or below, nothing is
// sent and 0 comes back.
int sendWithRetries(CUploadFile& job, JobRequest& request) {
  int rc = 0;
  const int attempts = uploadRetryCount.load();
  for (int i = 0; i < attempts; ++i) {
    // The stop flag is looked at before each attempt, so a stop raised during the last pause still
    // returns that attempt's code.
    if (networkStopFlag) return 7516;
    rc = job.sendRequest(request);
    upload_clock::waitMs(kAttemptPauseMs);
    // Status 200 ends the loop even with a nonzero client code, which is then returned; callers
    // check the status too.
    if (rc == 0 || request.status == 200) break;
  }
  return rc;
}

std::string getUploadTempDir() {
  std::lock_guard<std::mutex> hold(tempDirLock);
  if (uploadTempDir.get().empty()) {
    if (IParamManager* pm = paramManager) {
      std::string dir;
      pm->getTempDir(dir);
      // The value is cached before the store is asked to release its string.
      uploadTempDir.set(dir);
      pm->freeString(dir);
    }
  }
  return uploadTempDir.get();
}

std::string makeUploadTempFile(const std::string& prefix) {
  // The user's own cache folder, also without a parameter store (never the
  // current folder).
  const std::string dir = privateCacheFolder(getUploadTempDir());
  // A prefix shorter than three characters is used whole, e.g. "up" gives "<dir>/upXXXXXX".
  std::string name = dir + "/" + prefix.substr(0, 3) + "XXXXXX";
  // mkstemp replaces the six X in place and creates the file, so the name must stay writable; the
  // descriptor is closed at once and the caller owns the empty file.
  const int fd = ::mkstemp(&name[0]);
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

// Fields go out in the map's name order; the reply is kept only when the client returns 0, so
// after a failure request.reply still holds the previous successful reply.
int CUploadFile::sendRequest(JobRequest& request) {
  try {
    if (request.url.empty()) return 7516;
    // Every name and value is URL-encoded, so texts with "&", "=", "+" or "%"
    // arrive as they are.
    std::string body;
    for (const auto& [name, value] : request.fields) {
      if (!body.empty()) body += "&";
      body += EncodeUtil::urlEncode(name) + "=" + EncodeUtil::urlEncode(value);
    }
    body = StringUtil::trim(body, " \r\n");
    // The client is never given an empty body; EMPTY_POST_DATA takes its place.
    if (body.empty()) body = EMPTY_POST_DATA;
    std::vector<std::string> headers;
    buildRequestHeaders(body.size(), headers);
    CurlHttpClient client;
    loadProxyOptions(client);
    std::string reply;
    const int rc = postBySetting(client, request.url, body, headers, reply);
    // The status is stored before the code is checked, so sendWithRetries and the callers can see
    // a 200 or a 5xx even when the client reports a failure.
    request.status = client.getResponseCode();
    if (rc == 0) {
      request.reply = reply;
      return 0;
    }
    UL_LOG_ERROR("request url: " << request.url << " failed, code " << rc << ", status "
                                 << static_cast<int64_t>(request.status));
    UL_LOG_DEBUG("request body: " << body << "\r\nresponse json: " << reply);
    return rc;
  } catch (...) {
    // An exception leaves request.status as the last completed call set it.
    return 7527;
  }
}

// The reply is the last successful one, empty if none worked. A 5xx answer is turned into 7516,
// which negotiate reports as 500.
int CUploadFile::filesStart(const std::string& description, std::string& reply) {
  JobRequest request;
  request.url = ApiBaseUrl.get() + "/files/start";
  request.fields["deviceid"] = uploadDeviceId.get();
  request.fields["file"] = description;
  const int rc = sendWithRetries(*this, request);
  reply = request.reply;
  // 7516 with the stop flag set is a stop, not a failure of the server.
  if (rc == 7516 && networkStopFlag) return 7516;
  if (rc == 0 || request.status == 200) return 0;
  if (isServerError(request.status)) return 7516;
  return rc;
}

int CUploadFile::blocksPrepare(std::string& reply, const std::string& fileIdText, int& errNo) {
  JobRequest request;
  request.url = ApiBaseUrl.get() + "/blocks/prepare";
  request.fields["fileid"] = fileIdText;
  request.fields["version"] = "all";
  const int rc = sendWithRetries(*this, request);
  reply = request.reply;
  // Unlike filesStart, status 200 alone is no success here: only a reply that checkJsonResult
  // accepts returns 0; otherwise its code goes to errNo and 7523 is returned.
  if (rc == 7516 && networkStopFlag) return 7516;
  if (isServerError(request.status)) return 7516;
  Json::Value v;
  int code = 0;
  std::string msg;
  if (EncodeUtil::checkJsonResult(reply, v, code, msg)) return 0;
  errNo = code;
  return 7523;
}

// moveState only leaves state 1, so a concurrent pause (state 3) is kept. Example: a failure while
// paused does not move, and its report is dropped. An empty report (a stop) is always passed on.
int CUploadFile::endRun(const std::string& report, int state, int code) {
  // A pause made while the negotiation ran wins over a failure: the job
  // negotiates again when it is resumed. A success is a success.
  bool moved = moveState(UPLOAD_QUEUED, state);
  if (!moved && state == UPLOAD_SUCCEEDED) {
    setState(state);
    moved = true;
  }
  if (moved || report.empty()) notify(report);
  return code;
}

int CUploadFile::run() {
  // Any state but 1 returns 7522 with no report and no change.
  if (getState() != UPLOAD_QUEUED) return 7522;
  try {
    return negotiate();
  } catch (...) {
    return endRun(makeReport("fail", fileIdText(), currentFileSize(), 0, 0, 7527), UPLOAD_FAILED, 7527);
  }
}

// The order is fixed: validate, hash, "/files/start", "/files/onemeta", then (unless instant)
// prepare, comparison, "/blocks/start" and block list. Between the network stages the stop flag is
// checked, and each exit goes through endRun.
int CUploadFile::negotiate() {
  const std::string path = EncodeUtil::wideToUtf8(localPath());
  auto fail = [&](const std::string& id, int err) {
    return endRun(makeReport("fail", id, currentFileSize(), 0, 0, err), UPLOAD_FAILED, err);
  };
  auto stopped = [&] { return endRun(std::string(), UPLOAD_FAILED, 7516); };
  auto trace = [](const std::string& text) { outputDebugText(traceSwitch, text); };

  // A stop found before the file is read ends the run as a stop, like the
  // stage checks below: the caller hears the empty text.
  if (networkStopFlag) return stopped();
  if (!FileFolderUtil::isFile(localPath())) return fail("0", 7511);
  Json::Value request;
  if (!EncodeUtil::getJsonValue(requestText(), request) || !request.isObject()) return fail("0", 7803);
  if (!request.isMember("remote_path") || !request["remote_path"].isString()) return fail("0", 7511);
  std::string md5;
  if (int rc = calcBlockMd5(path, md5, 0, -1)) return fail("", rc);

  // The file description: the request without "local_path", with the hash,
  // the name and (when the request has none) the size of the file now.
  Json::Value description = request;
  description.removeMember("local_path");
  description["hash"] = md5;
  // A size in the request is kept as given; only when it is missing or null is the current length
  // used, and a negative length fails with 7519.
  if (!request.isMember("size") || request["size"].isNull()) {
    const int64_t size = FileFolderUtil::getFileSize(localPath());
    if (size < 0) return fail("0", 7519);
    description["size"] = Json::UInt64(size);
  }
  description["name"] = fileName(path);
  description["remote_path"] = request["remote_path"].asString();
  // The JSON writer's trailing line feed is trimmed, so the "file" field carries no line break.
  const std::string descriptionText = StringUtil::trim(EncodeUtil::toJsonText(description), "\n");

  if (networkStopFlag) return stopped();
  trace("\r\nfile start send: device id =" + uploadDeviceId.get() + "  json:" + descriptionText);
  std::string startReply;
  const int startRc = filesStart(descriptionText, startReply);
  trace("\r\n****file start receive:" + startReply);
  Json::Value start;
  int code = 0;
  std::string msg;
  // A start counts only with client code 0, an accepted JSON result and a "fileid" member.
  const bool started = startRc == 0 && EncodeUtil::checkJsonResult(startReply, start, code, msg) &&
                       start.isMember("fileid");
  if (!started) {
    if (startRc == 7516) return fail("0", kErrStartFailed);
    Json::Value reply;
    const bool hasErrno = EncodeUtil::getJsonValue(startReply, reply) && reply.isObject() && reply["errno"].isInt();
    // A numeric "errno" from the server is preferred; otherwise 7522.
    return fail("0", hasErrno ? reply["errno"].asInt() : 7522);
  }
  const std::string id = EncodeUtil::jsonToString(start["fileid"]);
  // Stored now so that fileIdText() gives this id in reports made after this point.
  fileId_ = StringUtil::toInt64(id);
  // "instant" is a boolean or a text; anything else is a reply this client
  // cannot read, and the job fails instead of negotiating again.
  const Json::Value& instant = start["instant"];
  if (!instant.isNull() && !instant.isBool() && !instant.isString()) {
    throw std::runtime_error("instant is not a boolean or a text");
  }

  JobRequest meta;
  meta.url = ApiBaseUrl.get() + "/files/onemeta";
  meta.fields["fileid"] = id;
  // Sent once, without sendWithRetries; status 200 or 206 is accepted. A failure is reported with
  // the client's code, which can be 0 when only the status was wrong.
  const int metaRc = sendRequest(meta);
  trace("\r\nfile start http post:" + meta.url + ",fileid=" + id + "\r\n" + meta.reply);
  if (metaRc != 0 || (meta.status != 200 && meta.status != 206)) return fail(id, metaRc);
  Json::Value metaReply;
  if (!EncodeUtil::checkJsonResult(meta.reply, metaReply, code, msg)) {
    // Result code 601 is let through and the negotiation goes on; any other failing code ends it.
    if (code != 601) return fail(id, code);
  } else {
    const Json::Value& files = metaReply["files"];
    const Json::Value* first = nullptr;
    // "files" may be an array (its first element is used) or a single object; either must carry a
    // text "path".
    if (files.isArray() && !files.empty()) first = &files[0];
    if (files.isObject() && !files.empty()) first = &files;
    if (!first || !first->isObject() || !(*first)["path"].isString()) return fail(id, 7522);
  }

  // Read once here and used as both the file size and the sent size in the success reports.
  const int64_t size = currentFileSize();
  if (isTrueText(instant)) {
    return endRun(makeReport("success", id, size, size, 0, 0), UPLOAD_SUCCEEDED, 0);
  }
  if (networkStopFlag) return stopped();
  int serverErr = 0;
  std::string prepareReply;
  // The server's errno, when blocksPrepare set one, is reported rather than the local code.
  if (int rc = blocksPrepare(prepareReply, id, serverErr)) return fail(id, serverErr ? serverErr : rc);
  trace("\r\n****blocksPrepare:" + prepareReply);

  if (networkStopFlag) return stopped();
  std::string list;
  if (int rc = rsyncCheckBlock(prepareReply, path, list)) {
    trace("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS,  rsyncCheckBlock failed error code:" + std::to_string(rc));
    return fail(id, 7519);
  }
  if (networkStopFlag) return stopped();
  std::string startBlocksReply;
  if (int rc = sendBlocksStart(list, startBlocksReply, id, serverErr)) return fail(id, serverErr ? serverErr : rc);
  trace("\r\n****blockStart " + std::to_string(fileId_.load()) + "  result:" + list);
  Json::Value blocksStarted;
  // "completed" true means the server already holds every block, so the job succeeds without
  // sending any.
  if (EncodeUtil::checkJsonResult(startBlocksReply, blocksStarted, code, msg) &&
      isTrueText(blocksStarted["completed"])) {
    return endRun(makeReport("success", id, size, size, 0, 0), UPLOAD_SUCCEEDED, 0);
  }
  if (networkStopFlag) return stopped();
  if (int rc = loadBlockList(list)) return fail(id, rc);
  // When a pause moved the state meanwhile, the job stays paused with its block list loaded, and 0
  // is still returned.
  moveState(UPLOAD_QUEUED, UPLOAD_PREPARED);
  return 0;
}
