// Listings told once (see listing_notice.h).
#include "synccore/listing_notice.h"

#include <atomic>

#include <json/json.h>

#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"
#include "synccore/transfer_lists.h"

namespace listing_notice {

namespace {

std::atomic<bool> told[2] = {{false}, {false}};

// Failures that say nothing about what the server sent: it was not reached
// (proxy or host not found, no connection, time-out), or the engine itself
// cut the request short (42: a stop or a sync-now aborted it).
bool notTheReply(int code) { return code == 5 || code == 6 || code == 7 || code == 28 || code == 42; }

}  // namespace

void failed(Area area, int code, const std::string& message) {
  if (notTheReply(code) || syncStopFlag) return;
  if (told[area].exchange(true)) return;
  const std::string error =
      std::to_string(code) + (message.empty() ? std::string() : " (" + message + ")");
  const std::wstring folder = area == kOwnFiles ? FileSyncUtil::getMyFilesRoot() : FileSyncUtil::getReceivedSharesRoot();
  const std::string path = EncodeUtil::wideToUtf8(folder);
  LOG_ERROR(fileSyncLog(), "服务端列表不能使用,下次同步时再请求:" << path << ",错误码:" << error);
  sendTransferNotice("3", "文件下载失败, error code:" + error, path, "0", &error, nullptr);
}

void succeeded(Area area) { told[area] = false; }

std::string messageOfReply(const std::string& reply) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(reply, v) || !v.isObject() || !v["msg"].isString()) return std::string();
  return v["msg"].asString();
}

}  // namespace listing_notice
