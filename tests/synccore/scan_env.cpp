#include "scan_env.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "include/file_info.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"

namespace scantest {

const char* const T0_TEXT = "2023-11-15 06:13:20";
const char* const T1_TEXT = "2023-11-15 06:21:40";
const char* const GONE_TEXT = "1970-01-01 08:00:00";

bool TestIgnore::isIgnore(int& reason) {
  reason = isIgnore() ? IGNORE_REASON_NAME : IGNORE_REASON_NONE;
  return reason != IGNORE_REASON_NONE;
}

bool TestIgnore::isIgnore() {
  return path_.empty() || (path_.size() >= 4 && path_.compare(path_.size() - 4, 4, ".ign") == 0);
}

bool TestIgnore::checkOperation(int oper) { return !(oper == MONITOR_OPER_CREATE && refused.count(path_)); }

ScanEnv::ScanEnv() : dir_("scan") {
  root = dir_.path() + "/同步 root";
  my = root + "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES);
  shares = root + "/" + EncodeUtil::wideToUtf8(FOLDER_RECEIVED_SHARES);
  groups = root + "/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES);
  for (const std::string& top : {my, shares, groups}) makeFolder(top, T0);
  params.setDirs(dir_.path() + "/tmp", root);
  engineSyncRoot = EncodeUtil::utf8ToWide(root);
  syncStopFlag = false;

  db_ = dir_.path() + "/1.db";
  if (lib_.open("OV_LocalStore")) {
    auto create = lib_.function<CreateDbManagerFn>("create_db_manager");
    ILocalStore* s = create ? create() : nullptr;
    int err = 0;
    if (s) {
      s->setSyncPath(engineSyncRoot);
      if (s->openDatabase(EncodeUtil::utf8ToWide(db_), &err)) store = s;
    }
  }
  EXPECT_NE(store, nullptr) << lib_.lastError();
  m_s_db_manager_i = store;
  m_s_param_manager_i = &params;
}

ScanEnv::~ScanEnv() {
  m_s_db_manager_i = nullptr;
  m_s_param_manager_i = nullptr;
  syncStopFlag = false;
  if (store) {
    int err = 0;
    store->closeDatabase(EncodeUtil::utf8ToWide(db_), &err);
    auto destroy = lib_.function<DeleteDbManagerFn>("delete_db_manager");
    if (destroy) destroy();
  }
}

Json::Value ScanEnv::rows(const std::string& table) {
  Json::Value out(Json::arrayValue);
  Json::Value* raw = nullptr;
  int err = 0;
  if (store->getAllItems(table, &raw, &err) && raw) out = *raw;
  store->freeResult(&raw);
  return out;
}

Json::Value ScanEnv::fileRow(const std::string& path) {
  for (const Json::Value& row : rows("ov_cm_file"))
    if (row["file_path"].asString() == path) return row;
  return Json::Value();
}

void ScanEnv::addRow(const std::string& path, int64_t id, int type, const std::string& hashOld, int64_t mtime,
                     int changed, const std::string& tag) {
  FileInfo info;
  info.file_path = path;
  info.file_id = id;
  info.parent_id = 0;
  info.type = static_cast<uint8_t>(type);
  info.shared = 0;
  info.mtime = mtime;
  info.changed = static_cast<uint8_t>(changed);
  info.tag = tag;
  FileInfo::setHash(info.hash_old, hashOld);
  int err = 0;
  ASSERT_TRUE(store->addFileItem(&info, &err)) << err;
}

void ScanEnv::addEvent(int64_t id, const std::string& action, const std::string& path, int64_t time) {
  EventRecord e;
  e.file_id = id;
  e.action = action;
  e.file_path = path;
  e.m_time = time;
  int err = 0;
  ASSERT_TRUE(store->addEventItem(&e, &err)) << err;
}

void ScanEnv::addOption(const std::string& optionPath, int option) {
  SyncOptionRecord r;
  r.file_id = 9;
  r.file_path = optionPath;
  r.option = option;
  int err = 0;
  ASSERT_TRUE(store->addOptionSyncItem(&r, &err)) << err;
}

namespace {
void setTime(const std::string& path, int64_t mtime) {
  struct timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}
}  // namespace

void writeFile(const std::string& path, const std::string& bytes, int64_t mtime) {
  orvatest::writeFile(path, bytes);
  setTime(path, mtime);
}

void makeFolder(const std::string& path, int64_t mtime) {
  ASSERT_TRUE(FileFolderUtil::createDirectories(EncodeUtil::utf8ToWide(path))) << path;
  setTime(path, mtime);
}

std::string md5Of(const std::string& bytes) { return FileFolderUtil::getDataMd5(bytes.data(), bytes.size()); }

namespace {
// The engine's loggers made their files when the program was loaded, in the
// folder it was started from.
std::string startFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string(".");
}
const std::string kLogFolder = startFolder() + "/log/";
}  // namespace

size_t logSize(const std::string& logger) { return orvatest::readFile(kLogFolder + logger + ".log").size(); }

std::string logSince(const std::string& logger, size_t offset) {
  const std::string text = orvatest::readFile(kLogFolder + logger + ".log");
  return offset < text.size() ? text.substr(offset) : std::string();
}

}  // namespace scantest
