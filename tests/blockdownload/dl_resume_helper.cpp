// A download in a process of its own, for the kill-and-resume test:
//   dl_resume_helper <api base url> <cookie name=value> <file id> <save path> <work folder>
// Downloads one file through the download service, prints the final text and
// exits 0 on "success", 1 on any other end, 2 on bad arguments.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "fake_param_manager.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"
#include "transfer/imp_download.h"
#include "transfer/transfer_globals.h"

namespace {

std::mutex lock;
std::condition_variable ended;
std::string result;

void onProgress(const std::string& text, int) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(text, v) || !v.isMember("now_size")) return;
  const std::string state = v["state"].asString();
  if (state != "success" && state != "fail") return;
  std::lock_guard<std::mutex> hold(lock);
  result = text;
  ended.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <api url> <cookie> <file id> <save path> <work folder>\n", argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  static FakeParamManager params;
  params.set(PARAM_MAX_TRANS_BLOCK_NUM, 2);
  params.setDirs(argv[5], std::string());
  paramManager = &params;
  ApiBaseUrl.set(argv[1]);
  LoginCookies.set({argv[2]});

  ImpDownload* service = ImpDownload::getInstance();
  service->init();
  int err = 0;
  if (!service->downloadFile(StringUtil::toInt64(argv[3]), platform::utf8ToWide(argv[4]), &err, onProgress)) {
    std::fprintf(stderr, "order refused: %d\n", err);
    return 1;
  }
  std::unique_lock<std::mutex> hold(lock);
  ended.wait(hold, [] { return !result.empty(); });
  std::fputs(result.c_str(), stdout);
  std::fflush(stdout);
  return result.find("\"state\":\"success\"") != std::string::npos ? 0 : 1;
}
