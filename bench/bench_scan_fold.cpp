// The first full disk scan of a sync folder the file table does not know yet,
// and the fold of its events: N files (default 10,000) in 100 folders below
// 我的文件. The scan writes one "create" event per item (folders included),
// the fold turns each into a file row. The local store is loaded by name from
// the program folder (build/bin); a second scan over the folded rows (times
// unchanged, so every never-synchronised file is read for its MD5) is timed
// as well.
//   build/bin/bench_scan_fold [files] [work folder, default $TMPDIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "include/i_local_store.h"
#include "platform/dynamic_library.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/imp_disk_scan.h"
#include "synccore/imp_event_file_update.h"
#include "tests/blockdownload/fake_param_manager.h"

namespace {
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = (argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) + std::string("/orva-bench-scan-") +
                          std::to_string(getpid());
  const std::string root = dir + "/sync";
  const std::string my = root + "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES);
  for (int i = 0; i < files; ++i) {
    const std::string folder = my + "/d" + std::to_string(i % 100);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/file_" + std::to_string(i) + ".txt") << "content of file " << i << "\n";
  }
  std::filesystem::create_directories(root + "/" + EncodeUtil::wideToUtf8(FOLDER_RECEIVED_SHARES));
  std::filesystem::create_directories(root + "/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES));

  platform::DynamicLibrary lib;
  if (!lib.open("OV_LocalStore")) {
    std::fprintf(stderr, "%s\n", lib.lastError().c_str());
    return 1;
  }
  ILocalStore* store = lib.function<CreateDbManagerFn>("create_db_manager")();
  int err = 0;
  engineSyncRoot = EncodeUtil::utf8ToWide(root);
  store->setSyncPath(engineSyncRoot);
  if (!store->openDatabase(EncodeUtil::utf8ToWide(dir + "/1.db"), &err)) return 1;
  FakeParamManager params;
  params.setDirs(dir + "/tmp", root);
  m_s_param_manager_i = &params;
  m_s_db_manager_i = store;

  ImpDiskScan scan;
  scan.setLocalStore(store);  // no ignore rules: the built-in names only
  auto t0 = std::chrono::steady_clock::now();
  scan.scan();
  const double scanTime = seconds(t0);
  const int64_t events = store->getCount("ov_cm_event");
  t0 = std::chrono::steady_clock::now();
  startUpdate(0);
  const double foldTime = seconds(t0);
  const int64_t rows = store->getCount("ov_cm_file");
  t0 = std::chrono::steady_clock::now();
  scan.scan();
  const double rescanTime = seconds(t0);
  const int64_t reEvents = store->getCount("ov_cm_event");

  std::printf("files %d, events %lld, rows %lld\n", files, static_cast<long long>(events),
              static_cast<long long>(rows));
  std::printf("scan    %.2f s  %.0f events/s\n", scanTime, events / scanTime);
  std::printf("fold    %.2f s  %.0f events/s\n", foldTime, events / foldTime);
  std::printf("total   %.2f s  %.0f events/s\n", scanTime + foldTime, events / (scanTime + foldTime));
  std::printf("rescan  %.2f s  %lld events\n", rescanTime, static_cast<long long>(reEvents));

  m_s_db_manager_i = nullptr;
  m_s_param_manager_i = nullptr;
  store->closeDatabase(EncodeUtil::utf8ToWide(dir + "/1.db"), &err);
  lib.function<DeleteDbManagerFn>("delete_db_manager")();
  std::filesystem::remove_all(dir);
  return 0;
}
