/*
 * Builds each scan test's world on top of the engine test environment: it takes the store and the
 * sync folder paths from it, points the engine's global parameter manager at its own parameters,
 * and makes sure the ignore rules file exists before it loads OV_Watch and creates an ignore
 * object bound to the store. Helpers add file, event and sync-option rows through the store, write
 * files and folders with chosen modification times, hash bytes, and read engine logs from an
 * offset onward.
 */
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

namespace {
// The program folder of the whole test program, with the ignore rules' file.
// The rules are read once per loaded library, so every test sees these.
const std::string& programFolder() {
  // The lambda runs once per process. It writes orva.ini and sets ORVA_PROGRAM_DIR, replacing any
  // earlier value.
  static const std::string dir = [] {
    const std::string d = orvatest::processRoot() + "/program";
    orvatest::writeFile(d + "/orva.ini", "[ignore]\ndir=\nprefix=~\nsuffix=tmp>.ign\nsize=102400000000\n");
    ::setenv("ORVA_PROGRAM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}
}  // namespace

ScanEnv::ScanEnv() : store(engine_.store) {
  root = engine_.root();
  my = engine_.myFiles();
  shares = engine_.shares();
  groups = engine_.groups();
  params.setDirs(root + "/../tmp", root);
  // The scan reads the sync folder from the parameter store.
  m_s_param_manager_i = &params;
  // This runs before the ignore object is created, so the rules file and the variable exist when
  // the library reads them.
  programFolder();
  if (watch_.open("OV_Watch")) {
    auto create = watch_.function<CreateIgnoreFn>("create_ignore");
    ignore = create ? create(root) : nullptr;
  }
  // When the library or its export is missing, the test fails with the loader's error, but
  // construction still continues.
  EXPECT_NE(ignore, nullptr) << watch_.lastError();
  if (ignore) ignore->setLocalStore(store);
}

ScanEnv::~ScanEnv() {
  auto destroy = watch_.function<DelIgnoreFn>("del_ignore");
  // The pointer's address is passed so the library can clear it. The call is skipped when there is
  // no object or no export.
  if (ignore && destroy) destroy(&ignore);
}

// Returns the first row whose path matches, or a null Json value when none does.
Json::Value ScanEnv::fileRow(const std::string& path) {
  for (const Json::Value& row : rows("ov_cm_file"))
    if (row["file_path"].asString() == path) return row;
  return Json::Value();
}

void ScanEnv::addRow(const std::string& path, int64_t id, int type, const std::string& hashOld, int64_t mtime,
                     int changed, const std::string& tag, int shared, const std::string& authority,
                     int64_t size) {
  FileInfo info;
  info.size = size;
  info.file_path = path;
  info.file_id = id;
  info.parent_id = 0;
  info.type = static_cast<uint8_t>(type);
  info.shared = static_cast<uint8_t>(shared);
  info.authority = authority;
  info.mtime = mtime;
  info.changed = static_cast<uint8_t>(changed);
  info.tag = tag;
  FileInfo::setHash(info.hash_old, hashOld);
  int err = 0;
  // ASSERT here returns only from this helper, so the calling test keeps running after a failed
  // insert.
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
  // Every option row gets the fixed file_id 9.
  r.file_id = 9;
  r.file_path = optionPath;
  r.option = option;
  int err = 0;
  ASSERT_TRUE(store->addOptionSyncItem(&r, &err)) << err;
}

namespace {
void setTime(const std::string& path, int64_t mtime) {
  // Access and modification times are both set to mtime, with zero microseconds.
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
  // An offset at or past the end gives an empty string. Taking logSize first and then calling
  // logSince returns only the text logged in between.
  return offset < text.size() ? text.substr(offset) : std::string();
}

}  // namespace scantest
