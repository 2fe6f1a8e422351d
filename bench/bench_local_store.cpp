// The local store under the load of a first full scan: N file rows (default
// 100,000), each added by its own addFileItem (as the scan does), then one
// getAllItems of the file table and 1,000 findItems by path. The library is
// loaded by name from the program folder (build/bin).
//   build/bin/bench_local_store [rows] [work folder, default $TMPDIR]
#include <json/json.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "platform/dynamic_library.h"

namespace {
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
// CPU seconds (user and system) of the process so far.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
std::string pathOf(int i) { return "/home/u/Orvanta/我的文件/d" + std::to_string(i / 100) + "/file_" + std::to_string(i) + ".txt"; }
}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
  const std::string file = dir + "/orva-bench-store-" + std::to_string(getpid()) + ".db";

  platform::DynamicLibrary lib;
  if (!lib.open("OV_LocalStore")) {
    std::fprintf(stderr, "%s\n", lib.lastError().c_str());
    return 1;
  }
  ILocalStore* store = lib.function<CreateDbManagerFn>("create_db_manager")();
  int err = 0;
  if (!store->openDatabase(std::wstring(file.begin(), file.end()), &err)) return 1;

  auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpuSeconds();
  FileInfo f;
  f.type = 1;
  f.size = 4096;
  f.mtime = 1700000000;
  FileInfo::setHash(f.hash_old, "0123456789abcdef0123456789abcdef");
  for (int i = 0; i < rows; ++i) {
    f.file_id = i + 1;
    f.parent_id = i / 100;
    f.file_path = pathOf(i);
    if (!store->addFileItem(&f, &err)) return 2;
  }
  const double insert = seconds(t0);
  const double insertCpu = cpuSeconds() - cpu0;

  t0 = std::chrono::steady_clock::now();
  Json::Value* all = nullptr;
  store->getAllItems("ov_cm_file", &all, &err);
  const unsigned got = all ? all->size() : 0;
  store->freeResult(&all);
  const double readAll = seconds(t0);

  t0 = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < 1000; ++i) {
    Json::Value* r = nullptr;
    store->findItems("ov_cm_file", {{"FILE_PATH", pathOf((i * 7919) % rows)}}, &r, &err);
    if (r && r->size() == 1) ++found;
    store->freeResult(&r);
  }
  const double finds = seconds(t0);
  store->closeDatabase(std::wstring(file.begin(), file.end()), &err);
  lib.function<DeleteDbManagerFn>("delete_db_manager")();

  struct stat st{};
  stat(file.c_str(), &st);
  std::printf("inserts: %d rows in %.2f s (%.0f rows/s; goal under 10 s: ratio %.2f), %.2f s CPU\n", rows, insert,
              rows / insert, insert / 10.0, insertCpu);
  std::printf("getAllItems: %u rows in %.2f s\n", got, readAll);
  std::printf("findItems: 1000 (%d found) in %.3f s (%.0f /s)\n", found, finds, 1000 / finds);
  std::printf("file size: %.1f MiB\n", st.st_size / 1048576.0);
  unlink(file.c_str());
  unlink((file + "-wal").c_str());
  unlink((file + "-shm").c_str());
  return 0;
}
