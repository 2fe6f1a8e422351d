// Block download against `curl -o`: one large file (default 1 GiB) from the
// test server on loopback, fetched once by the curl program ("/files/data",
// the whole file in one transfer) and once by the download service (by
// blocks, at the default settings). Prints the rate and the peak memory of
// each; both run in a process of their own so their peak RSS is their own.
//
//   bench_block_download [MiB] [work folder]
//
// The download side runs as `bench_block_download --child <api url> <cookie>
// <file id> <save path> <work folder>` (started by the bench itself).
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "shared/string_util.h"
#include "bench/bench_login.h"
#include "testserver/test_server.h"
#include "tests/blockdownload/fake_param_manager.h"
#include "transfer/imp_download.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

std::mutex endLock;
std::condition_variable ended;
std::string resultState;

void onProgress(const std::string& text, int) {
  if (text.find("\"now_size\"") == std::string::npos) return;
  std::string state;
  if (text.find("\"state\":\"success\"") != std::string::npos) state = "success";
  else if (text.find("\"state\":\"fail\"") != std::string::npos) state = "fail";
  else return;
  std::lock_guard<std::mutex> hold(endLock);
  resultState = state;
  ended.notify_all();
}

// The download service in this process: exit 0 when the file arrived.
int runChild(char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  static FakeParamManager params;  // the store's defaults
  params.setDirs(argv[6], std::string());
  paramManager = &params;
  ApiBaseUrl.set(argv[2]);
  LoginCookies.set({argv[3]});
  ImpDownload* service = ImpDownload::getInstance();
  service->init();
  int err = 0;
  if (!service->downloadFile(StringUtil::toInt64(argv[4]), platform::utf8ToWide(argv[5]), &err, onProgress)) return 3;
  std::unique_lock<std::mutex> hold(endLock);
  ended.wait(hold, [] { return !resultState.empty(); });
  // The result is reported before the download's teardown; leave at once.
  std::fflush(stdout);
  _exit(resultState == "success" ? 0 : 1);
}

using bench::loginCookie;

struct Run {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a program and measures its wall time and peak resident memory.
Run runMeasured(const std::vector<std::string>& args) {
  Run run;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

void print(const char* what, const Run& r, double mib) {
  std::printf("%-16s %8.1f MiB/s  %7.2f s  peak RSS %7.1f MiB  (exit %d)\n", what, mib / r.seconds, r.seconds,
              r.peakKiB / 1024.0, r.status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child") return runChild(argv);

  const long long mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 2 ? argv[2] : (std::string(tmp ? tmp : "/tmp") + "/orva-bench-dl");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/work");
  const std::string source = dir + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    uint32_t x = 2463534242u;
    for (long long i = 0; i < mib; ++i) {
      for (auto& b : buf) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
      }
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
  }
  testserver::TestServerOptions options;
  options.dataDir = dir + "/server";
  testserver::TestServer srv(options);
  if (!srv.start()) return 1;
  const int64_t user = srv.addUser("b", "b", "b");
  const int64_t id = srv.putFileFromDisk(user, "/big.bin", source);
  std::filesystem::remove(source);
  const std::string cookie = loginCookie(srv);
  if (cookie.empty()) return 1;

  std::printf("file: %lld MiB\n", mib);
  const std::string curlOut = dir + "/curl.bin";
  const Run curlRun = runMeasured({"curl", "-s", "-o", curlOut, "-b", cookie, "-d",
                                   "fileid=" + std::to_string(id) + "&version=head", srv.apiUrl("/files/data")});
  std::filesystem::remove(curlOut);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string target = dir + "/block.bin";
  const Run blockRun = runMeasured({self, "--child", srv.baseUrl() + "/orvanta/index.php?r=api", cookie,
                                    std::to_string(id), target, dir + "/work"});
  const size_t blocks = srv.requests("/blocks/data").size();
  const bool same = std::filesystem::exists(target) &&
                    std::filesystem::file_size(target) == static_cast<uintmax_t>(mib) * 1048576u;
  std::filesystem::remove(target);

  print("curl -o", curlRun, static_cast<double>(mib));
  print("block download", blockRun, static_cast<double>(mib));
  std::printf("blocks fetched: %zu, target complete: %s, rate vs curl: %.0f%%\n", blocks, same ? "yes" : "no",
              100.0 * curlRun.seconds / blockRun.seconds);
  srv.stop();
  std::filesystem::remove_all(dir);
  return curlRun.status == 0 && blockRun.status == 0 && same ? 0 : 1;
}
