#include "scan_env.h"

#include <sys/stat.h>
#include <sys/time.h>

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

ScanEnv::ScanEnv() : store(engine_.store) {
  root = engine_.root();
  my = engine_.myFiles();
  shares = engine_.shares();
  groups = engine_.groups();
  params.setDirs(root + "/../tmp", root);
  // The scan reads the sync folder from the parameter store.
  m_s_param_manager_i = &params;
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

size_t logSize(const std::string& logger) { return enginetest::engineLogText(logger).size(); }

std::string logSince(const std::string& logger, size_t offset) {
  const std::string text = enginetest::engineLogText(logger);
  return offset < text.size() ? text.substr(offset) : std::string();
}

}  // namespace scantest
