/*
 * Builds the shared executor-test fixture and its look-ups. It provides area-relative paths for
 * selection rows, file rows stamped with their area, SyncAction values, filters over the engine's
 * recorded notices, and probes of the upload and download managers. A Fixture installs a clock
 * whose sleep returns at once and points the engine's global file watcher at the recording
 * monitor. It empties both transfer managers on construction and again on destruction, so no
 * queued transfer crosses into another test. syncedFile and syncedFolder create an item on the
 * test server, mirror it on disk under My Files, and add a synced row whose parent id comes from
 * the server entry.
 */
#include "exec_env.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

#include "synccore/engine_runtime.h"
#include "synccore/file_download_manager.h"
#include "synccore/file_upload_manager.h"

using enginetest::EngineEnv;
using enginetest::ServerSession;

namespace exectest {

std::string md5(const std::string& bytes) { return FileFolderUtil::getDataMd5(bytes.data(), bytes.size()); }
// The result carries no sync root: mine("/a") is "/我的文件/a", and mine("") is the area folder
// itself.
std::string mine(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES) + rel; }
std::string recv(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_RECEIVED_SHARES) + rel; }
std::string groupOpt(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES) + rel; }

FileInfo row(const std::string& path, int64_t id, int type, const std::string& md5) {
  FileInfo r = EngineEnv::record(path, id, type, md5);
  const int area = FileSyncUtil::getSharedType(path);
  // getSharedType gives -1 outside the areas and for an area folder itself; that is stored as 255.
  // 0, 1 and 2 are kept, so a row under 组文件 gets SHARED 2.
  r.shared = area < 0 ? 255 : static_cast<uint8_t>(area);
  return r;
}

SyncAction actionOf(const char* kind, const std::string& side, const std::string& path, int64_t id, int type,
                    int64_t parent, const std::string& hash, int64_t size) {
  SyncAction a;
  a.action = kind;
  a.position = side;
  a.file_id = id;
  a.file_path = path;
  a.type = static_cast<uint8_t>(type);
  a.parent_id = parent;
  a.hash = hash;
  a.size = size;
  // Zero means no conflict; the conflict tests set the flag to 1 and fill the second side
  // afterwards.
  a.confilict = 0;
  return a;
}

std::vector<Json::Value> noticesOf(int id) {
  std::vector<Json::Value> out;
  for (const std::string& n : enginetest::notices()) {
    const Json::Value v = ServerSession::parse(n);
    // msg_id is compared as text, so the numeric id is converted with to_string.
    if (v["msg_id"].asString() == std::to_string(id)) out.push_back(v);
  }
  return out;
}

std::vector<std::string> noticeIds() {
  std::vector<std::string> out;
  for (const std::string& n : enginetest::notices()) out.push_back(ServerSession::parse(n)["msg_id"].asString());
  return out;
}

bool inTrash(const std::string& name) {
  // The Trash follows the freedesktop layout under XDG_DATA_HOME: the item in files/ and a
  // matching .trashinfo in info/. Both must be present.
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  return orvatest::exists(trash + "/files/" + name) && orvatest::exists(trash + "/info/" + name + ".trashinfo");
}

namespace {
void noSleep(uint32_t) {}
}  // namespace

Fixture::Fixture() {
  // Engine sleeps become no-ops so retry waits do not slow the tests; the destructor passes
  // nullptr for both.
  engine_runtime::setClockForTest(nullptr, noSleep);
  // Engine code reports add/remove ignore and filter calls through m_s_file_monitor_i; pointing it
  // at the recording monitor lets tests read those calls in order.
  m_s_file_monitor_i = &monitor;
  clearTransfers();
}

Fixture::~Fixture() {
  clearTransfers();
  m_s_file_monitor_i = nullptr;
  engine_runtime::setClockForTest(nullptr, nullptr);
}

void Fixture::addOption(const std::string& optionPath, int option, int64_t id) {
  SyncOptionRecord r;
  r.file_id = id;
  r.file_path = optionPath;
  r.option = option;
  int err = 0;
  // ASSERT in a void helper ends only this helper on failure; the calling test goes on.
  ASSERT_TRUE(env.store->addOptionSyncItem(&r, &err));
}

int64_t Fixture::syncedFile(const std::string& rel, const std::string& content) {
  const int64_t id = s.server.putFile(s.ann, rel, content);
  orvatest::writeFile(local(rel), content);
  FileInfo r = row(local(rel), id, 1, md5(content));
  // The parent id is taken from the server's entry so the row matches the server tree.
  r.parent_id = s.server.entry(id)->parent;
  r.size = static_cast<int64_t>(content.size());
  env.addFile(r);
  return id;
}

int64_t Fixture::syncedFolder(const std::string& rel) {
  const int64_t id = s.server.mkdir(s.ann, rel);
  EXPECT_TRUE(FileFolderUtil::createDirectories(EncodeUtil::utf8ToWide(local(rel))));
  FileInfo r = row(local(rel), id, 0);
  r.parent_id = s.server.entry(id)->parent;
  env.addFile(r);
  return id;
}

bool uploadQueued(const std::string& path) {
  FileInfo probe;
  probe.file_path = path;
  probe.type = 1;
  // The probe carries only the path and type 1 (file). A return of 2 is taken to mean the manager
  // already holds that path.
  return FileUploadManager::getInstance()->addUploadFileInfo(probe) == 2;
}

bool downloadQueued(int64_t fileId, const std::string& path) {
  FileInfo probe;
  probe.file_id = fileId;
  probe.file_path = path;
  probe.type = 1;
  // For downloads, the id and path are both set, and a return of 1 is taken to mean already held.
  return FileDownloadManager::getInstance()->addDownloadFileInfo(probe) == 1;
}

void clearTransfers() {
  FileUploadManager::getInstance()->cancelAll();
  FileDownloadManager::getInstance()->cancelAll();
}

}  // namespace exectest
