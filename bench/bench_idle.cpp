// What an idle client costs, and the host's memory for a very large listing
// (see README.md).
//
//   bench_idle idle [files ...] [--runs R] [--seconds S]
//       default files 0 10000 100000, 3 runs, 60 s of idle
//   bench_idle listing [entries, default 200000]
//
// idle: the end-to-end host (build/bin/orva_e2e_host, the five libraries
// wired as the client wires them) with N synced own files and the real
// pacing (own-files pass every 5 s, shares pass every 30 s, no shortening
// variables). The synced state is made in two steps: a real sync of one
// folder with two files gives the user's profile, database and the rows the
// engine writes; the other N - 2 files are then put on the server, written
// into the sync folder and given rows cloned from the synced ones (their own
// id, parent, path, size, hash and time). The host's first pass must then
// find nothing to do: the bench checks that the server saw no request but
// listings. It reads from /proc: the host's VmRSS and VmHWM once its first
// own-files pass is over (the next pass's "/files/updates"). That next pass
// takes the changes since the full listing, which hold the newest second's
// file again: it compares every local record, as any pass does that gets a
// change. Idle begins once it is over too (the pass after it has begun) and
// the first shares pass has run: the bench then reads the CPU time (utime +
// stime) over S seconds of idle and VmRSS at its end.
//
// listing: the test server holds N files (100 a folder) and the sync folder
// is empty; the host's first pass lists them all ("/files/meta", about 260
// bytes an entry), queues their downloads and starts them. The bench waits
// until 20 files have arrived with the server's content and reads the host's
// VmHWM, its peak resident memory.
//
// The host is the one in the bench's own folder, or in $ORVA_TEST_BIN_DIR
// (so that another build's host can be measured with the same bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "bench/host_process.h"
#include "tests/e2e/e2e_harness.h"

namespace orvatest {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
}  // namespace orvatest

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string content(int i) { return "file " + std::to_string(i) + "\n"; }
std::string folderOf(int i) { return "/d" + std::to_string(i / 100); }
std::string pathOf(int i) { return folderOf(i) + "/f" + std::to_string(i) + ".bin"; }

using Memory = bench::HostMemory;
using bench::hostCpuSeconds;
using bench::hostThreadsCpuSeconds;
using bench::readHostMemory;

size_t routeCount(const testserver::TestServer& server, const std::string& route) {
  return server.requests(route).size();
}

std::string timeText(time_t t) {
  char buf[32];
  struct tm tm;
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The host, started; it says so once its start-up scan of the sync folder is
// over, which with many files takes longer than the harness waits.
bool startHost(e2e::Harness& h) {
  const size_t before = h.noticeLines().size();
  if (h.startHost()) return true;
  if (h.host > 0 && h.waitForNotice("\"state\":\"started\"", before, 900)) return true;
  std::fprintf(stderr, "the host did not start\n");
  return false;
}

// ---- the synced state ----

typedef std::map<std::string, std::string> Row;  // column -> text

bool readRows(const std::string& db, std::vector<Row>& rows) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(h, "SELECT * FROM ov_cm_file", -1, &st, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(st) == SQLITE_ROW) {
    Row r;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      r[sqlite3_column_name(st, c)] = t ? reinterpret_cast<const char*>(t) : "";
    }
    rows.push_back(r);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return ok;
}

bool insertRows(const std::string& db, const std::vector<Row>& rows) {
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const Row& r : rows) {
    if (!ok) break;
    std::string names, marks;
    for (const auto& c : r) {
      names += (names.empty() ? "" : ",") + c.first;
      marks += marks.empty() ? "?" : ",?";
    }
    sqlite3_stmt* st = nullptr;
    const std::string sql = "INSERT INTO ov_cm_file (" + names + ") VALUES (" + marks + ")";
    ok = sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    int i = 1;
    for (const auto& c : r) sqlite3_bind_text(st, i++, c.second.c_str(), -1, SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
  }
  ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  return ok;
}

// The passes' intervals in the user's settings file back at their defaults
// (the first sync ran with the shortened ones, which the host wrote there).
bool restoreIntervals(const std::string& db) {
  const std::string ini = db.substr(0, db.size() - 2) + "ini";
  std::ifstream in(ini);
  std::string text, line;
  int found = 0;
  while (std::getline(in, line)) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"P_SCAN_INTERVAL", "5000"},
                                     std::pair<std::string, std::string>{"S_SCAN_INTERVAL", "30000"}}) {
      const size_t at = line.find_first_not_of(" \t");
      if (at != std::string::npos && line.compare(at, key.size(), key) == 0 &&
          line.find('=', at + key.size()) != std::string::npos) {
        line = key + " = " + value;
        ++found;
      }
    }
    text += line + "\n";
  }
  in.close();
  std::ofstream out(ini, std::ios::trunc);
  out << text;
  return found == 2 && static_cast<bool>(out);
}

// Files 0 and 1 in /d0 synced for real, then files 2 .. n-1 added on both
// sides as that sync would have left them. False when a step fails.
bool makeSyncedState(e2e::Harness& h, int files) {
  const int seeded = std::max(files, 2);
  for (int i = 0; i < 2; ++i) h.server.putFile(h.ann, pathOf(i), content(i));
  h.realPacing = false;  // the shortened waits for this first, real sync
  if (!startHost(h) || !h.syncRound(180) || !h.compareMine().empty()) {
    std::fprintf(stderr, "the first sync failed: %s\n", h.compareMine().c_str());
    return false;
  }
  h.stopHost();
  const std::vector<std::string> dbs = h.hostDatabases();
  std::vector<Row> synced;
  if (dbs.empty() || !readRows(dbs.back(), synced)) {
    std::fprintf(stderr, "the host's database cannot be read\n");
    return false;
  }
  if (!restoreIntervals(dbs.back())) {
    std::fprintf(stderr, "the pass intervals are not in the user's settings\n");
    return false;
  }
  const std::string mine = h.myFiles();
  const Row* folderRow = nullptr;
  const Row* fileRow = nullptr;
  for (const Row& r : synced) {
    if (r.at("FILE_PATH") == mine + "/d0") folderRow = &r;
    if (r.at("FILE_PATH") == mine + pathOf(0)) fileRow = &r;
  }
  if (!folderRow || !fileRow) {
    std::fprintf(stderr, "the synced rows are not there\n");
    return false;
  }
  // The server side. The changes since the last sync ("/files/updates")
  // take in every item of the newest second: file 0 is put again, unchanged,
  // a second after the others, so that it alone stands in that second.
  for (int i = 2; i < seeded; ++i) h.server.putFile(h.ann, pathOf(i), content(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  h.server.putFile(h.ann, pathOf(0), content(0));
  const time_t localTime = std::time(nullptr) - 3600;
  std::vector<Row> rows;
  std::set<std::string> have;
  for (const Row& r : synced) have.insert(r.at("FILE_PATH"));
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) {
    const std::string local = mine + e.path;
    if (have.count(local)) continue;
    Row r = e.type == 0 ? *folderRow : *fileRow;
    r["FILE_ID"] = std::to_string(e.id);
    r["PARENT_ID"] = std::to_string(e.parent);
    r["FILE_PATH"] = local;
    if (e.type == 0) {
      fs::create_directories(local);
    } else {
      const int i = std::atoi(e.path.substr(e.path.rfind("/f") + 2).c_str());
      orvatest::writeFile(local, content(i));
      r["SIZE"] = std::to_string(e.size);
      r["HASH_OLD"] = e.hash;
      const struct timespec times[2] = {{localTime, 0}, {localTime, 0}};
      ::utimensat(AT_FDCWD, local.c_str(), times, 0);
      r["M_TIME"] = timeText(localTime);
    }
    rows.push_back(r);
  }
  if (!insertRows(dbs.back(), rows)) {
    std::fprintf(stderr, "the rows cannot be added to the host's database\n");
    return false;
  }
  return true;
}

// ---- idle ----

struct IdleRun {
  bool ok = false;
  double firstPass = -1;  // host start to the end of its first own-files pass
  double nextPass = -1;   // host start to the end of the pass after it
  Memory afterNext;
  Memory afterPass;
  double cpuPercent = -1;      // the whole host (utime + stime)
  double threadsPercent = -1;  // its threads but the main one (the libraries' work)
  Memory atIdle;
  long idlePeakKiB = -1;  // the largest VmRSS seen during the idle window
  std::vector<std::string> unexpected;
};

// Routes that a synced host with nothing to do may ask.
bool isListing(const std::string& route) {
  static const std::set<std::string> ok = {"/user/login", "/files/meta", "/files/updates", "/share/receive",
                                           "/user/info", "/user/logout"};
  return ok.count(route) > 0;
}

IdleRun runIdle(int files, int idleSeconds) {
  IdleRun r;
  e2e::Harness h;
  if (!h.ready() || !makeSyncedState(h, files)) return r;
  h.server.clearRequests();
  h.realPacing = true;
  const auto t0 = Clock::now();
  if (!startHost(h)) return r;
  while (since(t0) < 1800 && routeCount(h.server, "/files/updates") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.firstPass = since(t0);
  r.afterPass = readHostMemory(h.host);
  while (since(t0) < 1800 && routeCount(h.server, "/files/updates") < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.nextPass = since(t0);
  r.afterNext = readHostMemory(h.host);
  // Idle from the first shares pass on (its interval starts at the start).
  while (since(t0) < 1800 && routeCount(h.server, "/share/receive") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double cpu0 = hostCpuSeconds(h.host);
  const double threads0 = hostThreadsCpuSeconds(h.host, true);
  const auto w0 = Clock::now();
  while (since(w0) < idleSeconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    r.idlePeakKiB = std::max(r.idlePeakKiB, readHostMemory(h.host).rssKiB);
  }
  const double cpu1 = hostCpuSeconds(h.host);
  const double threads1 = hostThreadsCpuSeconds(h.host, true);
  r.cpuPercent = 100.0 * (cpu1 - cpu0) / since(w0);
  r.threadsPercent = 100.0 * (threads1 - threads0) / since(w0);
  r.atIdle = readHostMemory(h.host);
  std::set<std::string> seen;
  for (const testserver::LoggedRequest& q : h.server.requests()) {
    if (!isListing(q.route) && seen.insert(q.route).second) r.unexpected.push_back(q.route);
  }
  h.stopHost();
  r.ok = r.afterPass.rssKiB > 0 && r.atIdle.rssKiB > 0 && r.unexpected.empty();
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int benchIdle(const std::vector<int>& sizes, int runs, int idleSeconds) {
  std::printf("idle: own files %d sizes, real pacing, %d s of idle, %d runs\n", static_cast<int>(sizes.size()),
              idleSeconds, runs);
  struct Series {
    std::vector<double> pass, rssPass, hwm, next, nextHwm, cpu, threads, rssIdle, idlePeak;
  };
  std::map<int, Series> by;
  bool allOk = true;
  for (int run = 1; run <= runs; ++run) {
    for (int files : sizes) {
      const IdleRun r = runIdle(files, idleSeconds);
      allOk = allOk && r.ok;
      std::printf("run %d, %d files: %s first pass over at %.1f s, VmRSS %ld KiB, VmHWM %ld KiB; the next at %.1f s, "
                  "VmHWM %ld KiB; idle CPU %.2f %% of a core (%.2f %% without the main thread), VmRSS %ld KiB (at "
                  "most %ld KiB)",
                  run, files, r.ok ? "ok" : "FAILED", r.firstPass, r.afterPass.rssKiB, r.afterPass.hwmKiB, r.nextPass,
                  r.afterNext.hwmKiB, r.cpuPercent, r.threadsPercent, r.atIdle.rssKiB, r.idlePeakKiB);
      for (const std::string& u : r.unexpected) std::printf(" unexpected request %s", u.c_str());
      std::printf("\n");
      std::fflush(stdout);
      if (!r.ok) continue;
      Series& s = by[files];
      s.pass.push_back(r.firstPass);
      s.rssPass.push_back(r.afterPass.rssKiB);
      s.hwm.push_back(r.afterPass.hwmKiB);
      s.next.push_back(r.nextPass);
      s.nextHwm.push_back(r.afterNext.hwmKiB);
      s.cpu.push_back(r.cpuPercent);
      s.threads.push_back(r.threadsPercent);
      s.rssIdle.push_back(r.atIdle.rssKiB);
      s.idlePeak.push_back(r.idlePeakKiB);
    }
  }
  const double base = by.count(0) ? median(by[0].rssIdle) : 0;
  for (int files : sizes) {
    Series& s = by[files];
    std::printf("%d files median: first pass %.1f s, VmRSS after it %.0f KiB, VmHWM %.0f KiB; the next at %.1f s, "
                "VmHWM %.0f KiB; idle CPU %.2f %% (%.2f %% without the main thread), VmRSS %.0f KiB (at most %.0f KiB)",
                files, median(s.pass), median(s.rssPass), median(s.hwm), median(s.next), median(s.nextHwm),
                median(s.cpu), median(s.threads), median(s.rssIdle), median(s.idlePeak));
    if (files > 0 && base > 0) {
      const double idlePerFile = (median(s.rssIdle) - base) * 1024 / files;
      const double peakPerFile = (median(s.hwm) - base) * 1024 / files;
      const double nextPeakPerFile = (median(s.nextHwm) - base) * 1024 / files;
      const double cpuGoal = files <= 10000 ? 1.0 : 5.0;
      std::printf("; above the host without files: %.0f B a file at idle (%.2f of 1 KB), peak %.0f B a file "
                  "(%.2f of 2 KB), with the next pass %.0f B a file (%.2f); CPU %.2f of the %.0f %% goal (%.2f "
                  "without the main thread)",
                  idlePerFile, idlePerFile / 1024, peakPerFile, peakPerFile / 2048, nextPeakPerFile,
                  nextPeakPerFile / 2048, median(s.cpu) / cpuGoal, cpuGoal, median(s.threads) / cpuGoal);
    }
    std::printf("\n");
  }
  return allOk ? 0 : 1;
}

// ---- listing ----

// The size of the own-files listing as the host receives it.
size_t listingBytes(e2e::Harness& h) {
  httplib::Client client(h.server.baseUrl());
  client.set_read_timeout(600, 0);
  const httplib::Params login{{"domain", "corp"}, {"user", "ann"}, {"password", "pw"}};
  const httplib::Result in = client.Post("/orvanta/index.php?r=api/user/login", login);
  if (!in) return 0;
  const std::string cookie = in->get_header_value("Set-Cookie");
  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  const httplib::Params meta{{"userid", std::to_string(h.ann)}, {"start", "0"}};
  const httplib::Result out = client.Post("/orvanta/index.php?r=api/files/meta", session, meta);
  return out ? out->body.size() : 0;
}

int benchListing(int entries) {
  e2e::Harness h;
  if (!h.ready()) return 1;
  h.realPacing = true;
  const auto tPut = Clock::now();
  for (int i = 0; i < entries; ++i) h.server.putFile(h.ann, pathOf(i), content(i));
  const size_t items = h.server.list(h.ann).size();
  const size_t bytes = listingBytes(h);
  std::printf("listing: %d files on the server (%zu items), listing %zu bytes (%.0f a file), put in %.0f s\n",
              entries, items, bytes, entries ? static_cast<double>(bytes) / entries : 0, since(tPut));
  std::fflush(stdout);
  h.server.clearRequests();
  const auto t0 = Clock::now();
  if (!startHost(h)) {
    std::printf("listing: the host did not start (%.1f s)\n", since(t0));
    return 1;
  }
  constexpr int kArrived = 20;
  int arrived = 0;
  double listed = -1, first = -1;
  while (since(t0) < 3600 && arrived < kArrived) {
    if (listed < 0 && routeCount(h.server, "/files/meta") > 0) listed = since(t0);
    if (routeCount(h.server, "/files/data") > 0) {
      arrived = 0;
      for (int i = 0; i < entries && arrived < kArrived; ++i) {
        std::ifstream in(h.myFiles() + pathOf(i));
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got == content(i)) ++arrived;
      }
      if (arrived > 0 && first < 0) first = since(t0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(arrived ? 200 : 1000));
  }
  const Memory m = readHostMemory(h.host);
  const bool ok = arrived >= kArrived;
  std::printf("listing: %s; listed at %.1f s, first file at %.1f s, %d files arrived by %.1f s; host VmHWM %ld KiB "
              "(%.0f B an entry; %.2f of 1 GB), VmRSS %ld KiB\n",
              ok ? "it syncs" : "FAILED", listed, first, arrived, since(t0), m.hwmKiB,
              entries ? m.hwmKiB * 1024.0 / entries : 0, m.hwmKiB / (1024.0 * 1024.0), m.rssKiB);
  h.stopHost();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "idle" && mode != "listing") {
    std::fprintf(stderr, "usage: %s idle [files ...] [--runs R] [--seconds S] | listing [entries]\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  int runs = 3, seconds = 60;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atoi(a.c_str()));
    }
  }
  for (const char* v : {"ORVA_DOWNLOAD_WAIT_MS", "ORVA_UPLOAD_TICK_MS", "ORVA_E2E_SCAN_INTERVAL_MS"}) ::unsetenv(v);
  ::setenv("TZ", "Asia/Shanghai", 0);
  orvatest::setUpProcessEnvironment();
  int rc;
  if (mode == "idle") {
    if (sizes.empty()) sizes = {0, 10000, 100000};
    rc = benchIdle(sizes, runs, seconds);
  } else {
    rc = benchListing(sizes.empty() ? 200000 : sizes[0]);
  }
  orvatest::tearDownProcessEnvironment();
  return rc;
}
