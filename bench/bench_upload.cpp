// Uploads against the design bound of the upload service: a new 64 MiB file
// and an instant upload of the same content, at the real 1000 ms tick, three
// runs each; and the bytes a 1-byte edit of a 100 MiB file sends.
//
//   bench_upload [work folder, default $TMPDIR/orva-bench-up]
//
// The bound of an upload is the whole-file MD5 time plus the ticks the job
// needs: admission (one scheduler tick), the negotiation step, for a block
// upload the block-start step, ceil(blocks / block threads) block passes and
// the completion check. The figure is bound / measured (1.0: no time beyond
// the design; the goal is at least 0.9).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/encode_util.h"
#include "bench/bench_login.h"
#include "testserver/test_server.h"
#include "tests/blockdownload/fake_param_manager.h"
#include "transfer/imp_upload.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"

namespace {

std::mutex endLock;
std::condition_variable ended;
std::string lastState;

void onProgress(const std::string& text, int) {
  std::string state;
  if (text.find("\"state\":\"success\"") != std::string::npos) state = "success";
  else if (text.find("\"state\":\"fail\"") != std::string::npos) state = "fail";
  else if (text.empty()) state = "stopped";
  else return;
  std::lock_guard<std::mutex> hold(endLock);
  lastState = state;
  ended.notify_all();
}

using bench::loginCookie;

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = gen();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string request(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return "{\"parent\":\"0\",\"local_path\":\"" + path + "\",\"remote_path\":\"/" + name + "\",\"type\":\"1\"}";
}

// Seconds from the request to its last report. The service is left idle for
// three ticks first, so that the retirement of the previous job (two ticks on
// the file worker that finished it) is not counted.
double timeUpload(ImpUpload* up, const std::string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * upload_clock::tickMs()));
  {
    std::lock_guard<std::mutex> hold(endLock);
    lastState.clear();
  }
  const auto t0 = std::chrono::steady_clock::now();
  up->prepareUpload(request(path), onProgress);
  std::unique_lock<std::mutex> hold(endLock);
  ended.wait(hold, [] { return !lastState.empty(); });
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (lastState != "success") std::printf("  upload ended with %s\n", lastState.c_str());
  return s;
}

double md5Seconds(const std::string& path) {
  CUploadFile job;
  std::string md5;
  const auto t0 = std::chrono::steady_clock::now();
  job.calcBlockMd5(path, md5, 0, -1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Payload bytes of the logged requests: field names and values, file parts by size.
struct Bytes {
  int64_t payload = 0;  // decoded names and values, block data
  int64_t blockData = 0;
  int64_t blockList = 0;  // the "block" field of /blocks/start
};
Bytes countBytes(const std::vector<testserver::LoggedRequest>& log) {
  Bytes b;
  for (const auto& r : log) {
    for (const auto& [name, value] : r.fields) {
      if (r.route == "/blocks/upload" && name == "blockdata") {
        const int64_t n = std::stoll(value.substr(1));
        b.payload += n;
        b.blockData += n;
        continue;
      }
      b.payload += static_cast<int64_t>(name.size() + value.size());
      if (r.route == "/blocks/start" && name == "block") b.blockList += static_cast<int64_t>(value.size());
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/orva-bench-up";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/local");
  std::filesystem::create_directories(work + "/temp");
  curl_global_init(CURL_GLOBAL_ALL);

  testserver::TestServerOptions options;
  options.dataDir = work + "/server";
  testserver::TestServer srv(options);
  if (!srv.start()) return 2;
  const int64_t user = srv.addUser("b", "b", "b", 1LL << 40);
  static FakeParamManager params;
  params.set(PARAM_MAX_TRANS_RETRY_NUM, 10);
  params.setDirs(work + "/temp", std::string());
  paramManager = &params;
  ApiBaseUrl.set(srv.apiUrl(""));
  LoginCookies.set({loginCookie(srv)});
  ImpUpload* up = ImpUpload::getInstance();
  up->init("{\"cookie_file\":\"c\",\"url\":\"" + srv.apiUrl("") + "\"}");

  const size_t kSize = 64u << 20;
  const int blocks = static_cast<int>((kSize + 262143) / 262144);
  const int threads = std::min<int>(5, blockThreadNumber.load());
  const double tick = upload_clock::tickMs() / 1000.0;
  std::printf("64 MiB, %d blocks, %d block threads, tick %.3f s\n", blocks, threads, tick);

  std::vector<double> fresh, instant, md5s;
  for (int run = 0; run < 3; ++run) {
    const std::string content = randomBytes(kSize, 100 + run);
    const std::string a = work + "/local/new" + std::to_string(run) + ".bin";
    const std::string b = work + "/local/copy" + std::to_string(run) + ".bin";
    writeFile(a, content);
    writeFile(b, content);
    md5s.push_back(md5Seconds(a));
    fresh.push_back(timeUpload(up, a));
    instant.push_back(timeUpload(up, b));
    std::printf("run %d: new %.2f s, instant %.2f s, md5 %.3f s\n", run + 1, fresh.back(), instant.back(), md5s.back());
  }
  const double md5 = median(md5s);
  const int freshTicks = 1 + 1 + 1 + (blocks + threads - 1) / threads + 1;
  const int instantTicks = 2;
  const double freshBound = md5 + freshTicks * tick;
  const double instantBound = md5 + instantTicks * tick;
  std::printf("new file: median %.2f s, bound %.2f s (%d ticks + md5), bound/measured %.3f\n", median(fresh),
              freshBound, freshTicks, freshBound / median(fresh));
  std::printf("instant:  median %.2f s, bound %.2f s (%d ticks + md5), bound/measured %.3f\n", median(instant),
              instantBound, instantTicks, instantBound / median(instant));

  // A 1-byte edit in a 100 MiB random file that the server holds.
  const std::string base = randomBytes(100u << 20, 7);
  srv.putFile(user, "/edit.bin", base);
  std::string edited = base;
  edited[50u << 20] = static_cast<char>(edited[50u << 20] ^ 1);
  const std::string e = work + "/local/edit.bin";
  writeFile(e, edited);
  srv.clearRequests();
  const double editSeconds = timeUpload(up, e);
  const Bytes sent = countBytes(srv.requests());
  std::printf("1-byte edit of 100 MiB: %.2f s; payload %lld bytes (block data %lld, block list %lld); "
              "protocol minimum %lld (one block + the block list); rsync 51281\n",
              editSeconds, static_cast<long long>(sent.payload), static_cast<long long>(sent.blockData),
              static_cast<long long>(sent.blockList), static_cast<long long>(262144 + sent.blockList));
  up->stop();
  std::filesystem::remove_all(work);
  return 0;
}
