#pragma once
// What the folding and scan tests share: the engine helpers' test engine
// (the real local store loaded by name, a fresh database, a sync root with
// its three top folders), a parameter store that names that root, the real
// ignore rules of libOV_Watch.so (suffixes "tmp" and ".ign", prefix "~"),
// and helpers to arrange rows, events and files.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "blockdownload/fake_param_manager.h"
#include "include/file_info.h"
#include "include/i_ignore.h"
#include "platform/dynamic_library.h"
#include "include/i_local_store.h"
#include "engine/engine_env.h"

namespace scantest {

// Times of the fixtures, and their texts in the test runner's time zone
// (Asia/Shanghai).
constexpr int64_t T0 = 1700000000;
constexpr int64_t T1 = 1700000500;
extern const char* const T0_TEXT;  // "2023-11-15 06:13:20"
extern const char* const T1_TEXT;  // "2023-11-15 06:21:40"
extern const char* const GONE_TEXT;  // the time text of a missing item

class ScanEnv {
 public:
  ScanEnv();
  ~ScanEnv();

 private:
  enginetest::EngineEnv engine_;

 public:
  ILocalStore* store = nullptr;
  FakeParamManager params;
  IIgnore* ignore = nullptr;
  std::string root;    // the sync root
  std::string my;      // its 我的文件
  std::string shares;  // its 我接收的共享
  std::string groups;  // its 组文件

  // Every row of a table (lower-case keys), left in the table.
  Json::Value rows(const std::string& table) { return engine_.rows(table); }
  // The file row of exactly this path; null when there is none.
  Json::Value fileRow(const std::string& path);
  int64_t count(const std::string& table) { return store->getCount(table); }
  // A file-table row as the engine keeps it.
  void addRow(const std::string& path, int64_t id, int type, const std::string& hashOld, int64_t mtime,
              int changed = 0, const std::string& tag = "", int shared = 0,
              const std::string& authority = FILE_INFO_DEFAULT_AUTHORITY, int64_t size = 0);
  void addEvent(int64_t id, const std::string& action, const std::string& path, int64_t time);
  void addOption(const std::string& optionPath, int option);

 private:
  platform::DynamicLibrary watch_;
};

// A file with the given bytes and last-write time (parents made as needed).
void writeFile(const std::string& path, const std::string& bytes, int64_t mtime);
void makeFolder(const std::string& path, int64_t mtime);
std::string md5Of(const std::string& bytes);
// The text an engine log file gained since `offset`.
std::string logSince(const std::string& logger, size_t offset);
size_t logSize(const std::string& logger);

}  // namespace scantest
