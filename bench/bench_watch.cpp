// The file watcher under a burst: 10,000 files in 100 folders created at once
// inside the sync root, recorded by the real watcher into the real store.
// Reports how many rows were written (goal: every one) and the seconds from
// the first change to the last row.
//   build/bin/bench_watch [folders, default 100] [files per folder, default 100]
#include <json/json.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "include/i_file_monitor.h"
#include "include/i_local_store.h"
#include "include/i_user_manager.h"
#include "platform/dynamic_library.h"

namespace {

class RootUsers : public IUserManager {
 public:
  std::string root;
  int freeString(std::string& t) override { t.clear(); return 0; }
  void freeWString(std::wstring& t) override { t.clear(); }
  bool login(const std::string&, const std::string&, const std::string&) override { return false; }
  bool logout() override { return true; }
  int setUserSyncDir(const std::string&) override { return 0; }
  int getSyncDir(std::string& out) override { out = root; return 0; }
  int getUserId(std::string& out) override { out = "1"; return 0; }
  int setNetControl(INetControl*) override { return 0; }
  int getLastError() override { return 0; }
};

// Counts the rows of the ov_cm_event table; the wait loop polls this count.
int64_t countRows(ILocalStore* store) { return store->getCount("ov_cm_event"); }

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number. With 0 folders, expected is 0, the wait loop never runs, and
  // the run reports "0 of 0, every one" with exit code 0.
  const int folders = argc > 1 ? std::atoi(argv[1]) : 100;
  const int perFolder = argc > 2 ? std::atoi(argv[2]) : 100;
  char tmpl[] = "/tmp/orva-bench-watch-XXXXXX";
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp rewrites the XXXXXX in place, which is why it writes into the string's own buffer.
  std::string base = tmp ? std::string(tmp) + "/orva-bench-watch-XXXXXX" : tmpl;
  if (!mkdtemp(&base[0])) return 1;
  const std::string program = base + "/program", root = base + "/sync", mine = root + "/我的文件";
  // The sync root is created before its subfolders; a failed mkdir is not checked.
  for (const std::string& d : {program, root, mine, root + "/组文件", root + "/我接收的共享"}) ::mkdir(d.c_str(), 0755);
  // The ini is written, and its folder exported in ORVA_PROGRAM_DIR, before either library is
  // opened.
  std::ofstream(program + "/orva.ini") << "[ignore]\ndir=\nprefix=~>!\nsuffix=tmp\nsize=102400000000\n";
  ::setenv("ORVA_PROGRAM_DIR", program.c_str(), 1);

  platform::DynamicLibrary storeLib, watchLib;
  if (!storeLib.open("OV_LocalStore") || !watchLib.open("OV_Watch")) {
    std::fprintf(stderr, "cannot load the libraries\n");
    return 1;
  }
  // The database path is widened byte by byte into a wstring.
  ILocalStore* store = storeLib.function<CreateDbManagerFn>("create_db_manager")();
  const std::string db = base + "/1.db";
  int err = 0;
  store->openDatabase(std::wstring(db.begin(), db.end()), &err);
  RootUsers users;
  users.root = root;
  IFileMonitor* monitor = watchLib.function<CreateFileMonitorFn>("create_file_monitor")();
  monitor->setUserManager(&users);
  monitor->setLocalStore(store);
  monitor->start();

  // The clock starts after start(), so file creation and recording are both timed from here.
  const auto t0 = std::chrono::steady_clock::now();
  for (int d = 0; d < folders; ++d) {
    const std::string folder = mine + "/d" + std::to_string(d);
    ::mkdir(folder.c_str(), 0755);
    for (int f = 0; f < perFolder; ++f) std::ofstream(folder + "/f" + std::to_string(f) + ".txt") << "content " << f;
  }
  const double created = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // One row per folder plus one per file: 100 × (100 + 1) = 10,100 by default.
  const int64_t expected = static_cast<int64_t>(folders) * (perFolder + 1);
  // Wait for the last row: until every row is there, or nothing changed for 30 s.
  int64_t rows = 0, last = -1;
  auto lastChange = std::chrono::steady_clock::now(), lastRow = t0;
  // The loop stops when the count reaches `expected`, or after 30 s without a new count.
  while (rows < expected && std::chrono::steady_clock::now() - lastChange < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rows = countRows(store);
    // `last` starts at -1, so the first poll always counts as a change, even when it sees 0 rows.
    if (rows != last) {
      last = rows;
      lastChange = lastRow = std::chrono::steady_clock::now();
    }
  }
  // The result has the 50 ms resolution of the polling.
  const double toLast = std::chrono::duration<double>(lastRow - t0).count();
  // The monitor is stopped and released before the store is closed and its manager deleted.
  monitor->stop();
  watchLib.function<DelFileMonitorFn>("del_file_monitor")(&monitor);
  store->closeDatabase(std::wstring(db.begin(), db.end()), &err);
  storeLib.function<DeleteDbManagerFn>("delete_db_manager")();
  std::printf("created %d folders with %d files each in %.2f s\n", folders, perFolder, created);
  std::printf("rows written: %lld of %lld (%s); last row after %.2f s\n", static_cast<long long>(rows),
              static_cast<long long>(expected), rows == expected ? "every one" : "MISSING", toLast);
  // The error_code overload reports a failed removal through `ec` instead of throwing.
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  // Exit code 0 when every row arrived, 2 when rows are missing; setup failures return 1 above.
  return rows == expected ? 0 : 2;
}
