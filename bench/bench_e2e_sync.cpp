// Initial sync end to end with the real pacing, and the host's memory per
// tracked file (see README.md).
//
//   bench_e2e_sync down [files, default 1000] [runs, default 3]
//   bench_e2e_sync up [files, default 100] [runs, default 3]
//   bench_e2e_sync rss [files, default 2000 and 10000] [runs, default 3]
//
// Each run is a fresh test server with the account ann and a fresh sync
// folder, and the end-to-end host (build/bin/orva_e2e_host, the five
// libraries wired as the client wires them) started with the transfer
// services' and the passes' own waits (no shortening variables). The bench
// polls every 20 ms: the notices the host writes, the finished files on the
// receiving side and the server's request log, and times each step from the
// host's start. The notices of each run, with those times, and the host's
// log folder are kept in $ORVA_BENCH_OUT (default /tmp/orva-bench-e2e).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_process.h"
#include "tests/e2e/e2e_harness.h"

namespace orvatest {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
}  // namespace orvatest

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 4096;
constexpr int kPollMs = 20;
// The rate over the first two minutes after the first file: upload jobs are
// freed 121 s after they end, and from then on each one freed holds the upload
// scheduler two seconds (see README.md).
constexpr double kSteadySeconds = 120;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string outDir() {
  const char* v = std::getenv("ORVA_BENCH_OUT");
  return v && *v ? v : "/tmp/orva-bench-e2e";
}

std::string content(int i) {
  std::string bytes(kFileBytes, 'x');
  const std::string tag = "file " + std::to_string(i) + "\n";
  std::copy(tag.begin(), tag.end(), bytes.begin());
  return bytes;
}

// Finished local files below 我的文件: the full size under the final name.
size_t countLocal(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find("_DL_tmp") != std::string::npos || name.find(".DLBLO") != std::string::npos) continue;
    if (it->is_regular_file(ec) && it->file_size(ec) == kFileBytes) ++n;
  }
  return n;
}

size_t countServer(const testserver::TestServer& server, int64_t owner) {
  size_t n = 0;
  for (const testserver::ServerEntry& e : server.list(owner)) {
    if (e.type == 1 && e.status == 0 && e.size == static_cast<int64_t>(kFileBytes)) ++n;
  }
  return n;
}

struct Notice {
  double at;
  std::string line;
};

// The notices seen so far, each with the time the bench first saw it.
class NoticeLog {
 public:
  explicit NoticeLog(const e2e::Harness& h) : h_(h) {}
  void poll(double now) {
    const std::vector<std::string> lines = h_.noticeLines();
    for (size_t i = seen_.size(); i < lines.size(); ++i) seen_.push_back({now, lines[i]});
  }
  // The time of the first notice holding `text` at or after `from` seconds; -1 if none.
  double first(const std::string& text, double from = 0) const {
    for (const Notice& n : seen_) {
      if (n.at >= from && n.line.find(text) != std::string::npos) return n.at;
    }
    return -1;
  }
  void save(const std::string& file) const {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream out(file);
    for (const Notice& n : seen_) out << std::fixed << n.at << " " << n.line << "\n";
  }
  size_t size() const { return seen_.size(); }

 private:
  const e2e::Harness& h_;
  std::vector<Notice> seen_;
};

const char* const kDone = "\"msg_id\":\"1\"";  // tray_msg 1, "同步完成"

struct SyncRun {
  bool ok = false;
  double started = -1;   // the host's start sequence done
  double firstReq = -1;  // the first transfer request at the server
  double first = -1;     // the first file finished
  double last = -1;      // the last file finished
  double done = -1;      // the first "同步完成" after the last file
  size_t transferRequests = 0;  // per direction: see below
  size_t extraUploads = 0;
  size_t firstMinutes = 0;  // files finished within 120 s of the first one
  std::map<std::string, size_t> routes;
};

size_t routeCount(const testserver::TestServer& server, const std::string& route) {
  return server.requests(route).size();
}

// One initial sync: down (server -> empty folder) or up (folder -> empty account).
SyncRun runSync(bool down, int files, int run) {
  SyncRun r;
  e2e::Harness h;
  h.realPacing = true;
  if (!h.ready()) return r;
  for (int i = 0; i < files; ++i) {
    const std::string path = "/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".bin";
    if (down) {
      h.server.putFile(h.ann, path, content(i));
    } else {
      orvatest::writeFile(h.myFiles() + path, content(i));
    }
  }
  // Downloads of small files ask "/files/data"; uploads begin with "/files/start".
  const std::string transferRoute = down ? "/files/data" : "/files/start";
  NoticeLog notices(h);
  const auto t0 = Clock::now();
  if (!h.startHost()) {
    std::fprintf(stderr, "the host did not start\n");
    return r;
  }
  // Bound: four times the tighter design bound, plus two minutes.
  const double bound = (down ? files / 2.5 : files / 1.0) * 4 + 120;
  while (since(t0) < bound) {
    const double now = since(t0);
    notices.poll(now);
    if (r.firstReq < 0 && routeCount(h.server, transferRoute) > 0) r.firstReq = now;
    const size_t finished = down ? countLocal(h.myFiles()) : countServer(h.server, h.ann);
    if (r.first < 0 && finished > 0) r.first = now;
    if (r.first >= 0 && now <= r.first + kSteadySeconds) r.firstMinutes = finished;
    if (r.last < 0 && finished >= static_cast<size_t>(files)) r.last = now;
    if (r.last >= 0) {
      r.done = notices.first(kDone, r.last);
      if (r.done >= 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  notices.poll(since(t0));
  r.started = notices.first("\"state\":\"started\"");
  for (const testserver::LoggedRequest& q : h.server.requests()) ++r.routes[q.route];
  r.transferRequests = r.routes[transferRoute];
  if (!down && r.transferRequests > static_cast<size_t>(files)) r.extraUploads = r.transferRequests - files;
  r.ok = r.last >= 0 && r.done >= 0 && h.compareMine().empty();
  const std::string base = outDir() + "/" + (down ? "down-" : "up-") + std::to_string(run);
  notices.save(base + ".notices");
  h.stopHost();
  // The host's log files (ORVA_LOG_LEVEL=DEBUG for the engine's decisions).
  std::error_code ec;
  fs::copy(h.logDir(), base + ".log", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int benchSync(bool down, int files, int runs) {
  const char* name = down ? "down" : "up";
  std::printf("%s: %d files of %zu bytes in 10 folders, real pacing, %d runs\n", name, files, kFileBytes, runs);
  std::vector<double> whole, phase, steady, toFirst, tail;
  bool allOk = true;
  for (int run = 1; run <= runs; ++run) {
    const SyncRun r = runSync(down, files, run);
    allOk = allOk && r.ok;
    if (r.last < 0) {
      std::printf("run %d: not finished within its bound\n", run);
      continue;
    }
    // Whole: host start to the last file. Phase: first file to last file.
    const double w = files / r.last;
    const double p = files > 1 && r.last > r.first ? (files - 1) / (r.last - r.first) : 0;
    const double s = r.last <= r.first + kSteadySeconds ? p : (r.firstMinutes - 1) / kSteadySeconds;
    whole.push_back(w);
    phase.push_back(p);
    steady.push_back(s);
    toFirst.push_back(r.first);
    tail.push_back(r.done >= 0 ? r.done - r.last : -1);
    std::printf(
        "run %d: %s started %.2f s, first request %.2f s, first file %.2f s, last file %.2f s, 同步完成 %.2f s; "
        "whole %.3f files/s, transfers %.3f files/s, first 120 s of transfers %.3f files/s; %s requests %zu",
        run, r.ok ? "ok" : "MISMATCH", r.started, r.firstReq, r.first, r.last, r.done, w, p, s,
        down ? "/files/data" : "/files/start", r.transferRequests);
    if (!down) std::printf(" (%zu beyond one a file)", r.extraUploads);
    std::printf("\n  routes:");
    for (const auto& [route, n] : r.routes) std::printf(" %s=%zu", route.c_str(), n);
    std::printf("\n");
    std::fflush(stdout);
  }
  const double w = median(whole), p = median(phase), s = median(steady);
  if (down) {
    std::printf("%s median: whole %.3f files/s (%.3f of 20/s, %.3f of 2.5/s), transfers %.3f files/s (%.3f of 20/s, "
                "%.3f of 2.5/s), first 120 s %.3f files/s, to the first file %.2f s, tail to 同步完成 %.2f s\n",
                name, w, w / 20, w / 2.5, p, p / 20, p / 2.5, s, median(toFirst), median(tail));
  } else {
    std::printf("%s median: whole %.3f files/s (%.3f of 1/s), transfers %.3f files/s (%.3f of 1/s), first 120 s "
                "%.3f files/s (%.3f of 1/s), to the first file %.2f s, tail to 同步完成 %.2f s\n",
                name, w, w, p, p, s, s, median(toFirst), median(tail));
  }
  return allOk ? 0 : 1;
}

using Memory = bench::HostMemory;
using bench::readHostMemory;

struct RssRun {
  bool ok = false;
  double listed = -1;  // the first own-files pass over: the next pass asks the server
  Memory atStart;      // the start sequence done, before the first listing
  Memory atPassEnd;
  Memory later;        // kLaterSeconds after the end of the pass, downloads running
  size_t downloaded = 0;
};

constexpr int kLaterSeconds = 20;

// The host's memory once its first own-files pass over `files` server files
// is over. The pass lists the server ("/files/meta"), compares and queues an
// action a file; the own-files task runs its next pass ("/files/updates", 5 s
// interval) only after that, so the first such request marks the end of the
// first pass. VmRSS is read then, and again 20 s later with VmHWM, the peak
// of the whole run so far.
RssRun runRss(int files) {
  RssRun r;
  e2e::Harness h;
  h.realPacing = true;
  if (!h.ready()) return r;
  for (int i = 0; i < files; ++i) {
    h.server.putFile(h.ann, "/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin", content(i));
  }
  const auto t0 = Clock::now();
  if (!h.startHost()) return r;
  r.atStart = readHostMemory(h.host);
  while (since(t0) < 300) {
    if (routeCount(h.server, "/files/updates") > 0 || routeCount(h.server, "/files/meta") > 1) {
      r.atPassEnd = readHostMemory(h.host);
      r.listed = since(t0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  r.downloaded = routeCount(h.server, "/files/data");
  if (r.listed >= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(kLaterSeconds));
    r.later = readHostMemory(h.host);
  }
  r.ok = r.listed >= 0 && r.atPassEnd.rssKiB > 0;
  h.stopHost();
  return r;
}

int benchRss(const std::vector<int>& sizes, int runs) {
  std::printf("rss: server files %s, 100 a folder, host memory at the end of the first own-files pass, %d runs\n",
              sizes.size() == 2 ? "2,000 and 10,000" : "as given", runs);
  std::map<int, std::vector<double>> rss, hwm, start, later;
  bool allOk = true;
  for (int run = 1; run <= runs; ++run) {
    for (int files : sizes) {
      const RssRun r = runRss(files);
      allOk = allOk && r.ok;
      std::printf("run %d, %d files: at start VmRSS %ld KiB; pass over at %.2f s, VmRSS %ld KiB (anonymous %ld), "
                  "VmHWM %ld KiB, %zu downloads asked by then; %d s later VmRSS %ld KiB (anonymous %ld), VmHWM %ld KiB\n",
                  run, files, r.atStart.rssKiB, r.listed, r.atPassEnd.rssKiB, r.atPassEnd.anonKiB, r.atPassEnd.hwmKiB,
                  r.downloaded, kLaterSeconds, r.later.rssKiB, r.later.anonKiB, r.later.hwmKiB);
      std::fflush(stdout);
      if (r.ok) {
        rss[files].push_back(static_cast<double>(r.atPassEnd.rssKiB));
        hwm[files].push_back(static_cast<double>(r.later.hwmKiB));
        start[files].push_back(static_cast<double>(r.atStart.rssKiB));
        later[files].push_back(static_cast<double>(r.later.rssKiB));
      }
    }
  }
  for (int files : sizes) {
    std::printf("%d files median: at start %.0f KiB, after the pass VmRSS %.0f KiB, %d s later VmRSS %.0f KiB and "
                "the peak (VmHWM) %.0f KiB\n",
                files, median(start[files]), median(rss[files]), kLaterSeconds, median(later[files]), median(hwm[files]));
  }
  if (sizes.size() == 2 && sizes[1] != sizes[0]) {
    const double dFiles = sizes[1] - sizes[0];
    const double slope = (median(rss[sizes[1]]) - median(rss[sizes[0]])) * 1024 / dFiles;
    const double slopeHwm = (median(hwm[sizes[1]]) - median(hwm[sizes[0]])) * 1024 / dFiles;
    const double slopeLater = (median(later[sizes[1]]) - median(later[sizes[0]])) * 1024 / dFiles;
    std::printf("slope: %.0f B/file of VmRSS after the pass (%.2f of the 300 B/file goal), %.0f B/file %d s later, "
                "%.0f B/file of the peak\n",
                slope, slope / 300, slopeLater, kLaterSeconds, slopeHwm);
  }
  return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (mode != "down" && mode != "up" && mode != "rss") {
    std::fprintf(stderr, "usage: %s down|up|rss [files] [runs]\n", argv[0]);
    return 2;
  }
  // The real waits: none of the shortening variables reaches the host.
  for (const char* v : {"ORVA_DOWNLOAD_WAIT_MS", "ORVA_UPLOAD_TICK_MS", "ORVA_E2E_SCAN_INTERVAL_MS"}) ::unsetenv(v);
  ::setenv("TZ", "Asia/Shanghai", 0);  // as the test runs set it
  orvatest::setUpProcessEnvironment();
  int rc = 0;
  if (mode == "rss") {
    std::vector<int> sizes = {2000, 10000};
    if (argc > 2) sizes = {std::atoi(argv[2])};
    rc = benchRss(sizes, runs);
  } else {
    const int files = argc > 2 ? std::atoi(argv[2]) : (mode == "down" ? 1000 : 100);
    rc = benchSync(mode == "down", files, runs);
  }
  orvatest::tearDownProcessEnvironment();
  return rc;
}
