/*
 * Builds the per-test engine world and tears it down. The constructor makes a temporary sync root
 * holding the three top folders, loads the local store and parameter libraries by name, opens a
 * fresh database, points the engine globals at both stores and registers the notice recorder. The
 * destructor clears those globals and the recorder before closing the database and releasing both
 * managers. ServerSession starts the test server, adds a user, logs in through the transfer
 * library and puts the connection into the net-control global; its helpers fetch server listings
 * as parsed JSON. Notices go into a process-wide list behind a mutex.
 */
#include "engine_env.h"

#include <unistd.h>

#include <mutex>

#include <gtest/gtest.h>

#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace enginetest {
namespace {

// Function-local statics are built on first use, so the list and its lock exist before any notice
// arrives.
std::mutex& noticeLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& noticeList() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

std::string engineLogText(const std::string& logger) { return orvatest::readFile(orvatest::logFile(logger)); }

// The context value registered with the target (7) is ignored.
void recordNotice(const std::string& text, intptr_t) {
  std::lock_guard<std::mutex> hold(noticeLock());
  noticeList().push_back(text);
}

// Returns a copy, so callers inspect it without holding the lock.
std::vector<std::string> notices() {
  std::lock_guard<std::mutex> hold(noticeLock());
  return noticeList();
}

void clearNotices() {
  std::lock_guard<std::mutex> hold(noticeLock());
  noticeList().clear();
}

// Each top folder gets an empty .keep file so the folders exist under the root.
EngineEnv::EngineEnv() : dir_("engine") {
  root_ = dir_.path() + "/sync";
  for (const std::wstring& top : {FOLDER_MY_FILES, FOLDER_RECEIVED_SHARES, FOLDER_GROUP_FILES}) {
    orvatest::writeFile(root_ + "/" + EncodeUtil::wideToUtf8(top) + "/.keep", "");
  }
  engineSyncRoot = EncodeUtil::utf8ToWide(root_);
  syncStopFlag = false;
  // Notices left over from an earlier test would otherwise break the tests' exact notice counts.
  clearNotices();
  FileSyncUtil::setNotifyTarget(recordNotice, 7);

  // `store` is set only once the database opens, so any failing step leaves ready() false, and the
  // expectation below reports the loader's error.
  if (storeLib_.open("OV_LocalStore")) {
    auto create = storeLib_.function<CreateDbManagerFn>("create_db_manager");
    ILocalStore* s = create ? create() : nullptr;
    int err = 0;
    if (s) {
      s->setSyncPath(engineSyncRoot);
      if (s->openDatabase(EncodeUtil::utf8ToWide(dir_.path() + "/1.db"), &err)) store = s;
    }
  }
  EXPECT_NE(store, nullptr) << storeLib_.lastError();
  if (paramLib_.open("OV_SysConfig")) {
    auto create = paramLib_.function<IParamManager* (*)()>("createIParamManager");
    params = create ? create() : nullptr;
  }
  EXPECT_NE(params, nullptr) << paramLib_.lastError();
  // The globals are set even when null; the collaborator test depends on the engine's null checks.
  m_s_db_manager_i = store;
  m_s_param_manager_i = params;
}

// Globals and the notify target are cleared first, so nothing reaches the stores while they are
// being closed and released.
EngineEnv::~EngineEnv() {
  m_s_db_manager_i = nullptr;
  m_s_param_manager_i = nullptr;
  FileSyncUtil::setNotifyTarget(nullptr, 0);
  if (store) {
    int err = 0;
    store->closeDatabase(EncodeUtil::utf8ToWide(dir_.path() + "/1.db"), &err);
    auto destroy = storeLib_.function<DeleteDbManagerFn>("delete_db_manager");
    if (destroy) destroy();
  }
  if (params) {
    auto release = paramLib_.function<void (*)()>("releaseIParamManager");
    if (release) release();
  }
}

std::string EngineEnv::myFiles() const { return root_ + "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES); }
std::string EngineEnv::shares() const { return root_ + "/" + EncodeUtil::wideToUtf8(FOLDER_RECEIVED_SHARES); }
std::string EngineEnv::groups() const { return root_ + "/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES); }

// Returns an empty array when the store is missing or the query fails. The store-allocated result
// is always handed back through freeResult.
Json::Value EngineEnv::rows(const std::string& table) {
  Json::Value out(Json::arrayValue);
  Json::Value* raw = nullptr;
  int err = 0;
  if (store && store->getAllItems(table, &raw, &err) && raw) out = *raw;
  if (raw) store->freeResult(&raw);
  return out;
}

Json::Value EngineEnv::fileRow(const std::string& path) {
  Json::Value out;
  Json::Value* raw = nullptr;
  int err = 0;
  // Takes only the first matching row. The result is a null value when there is none, which the
  // tests check with isNull.
  if (store && store->findItems("ov_cm_file", {{"FILE_PATH", path}}, &raw, &err) && raw && raw->size() > 0) {
    out = (*raw)[0];
  }
  if (raw) store->freeResult(&raw);
  return out;
}

void EngineEnv::addFile(const FileInfo& info) {
  int err = 0;
  // An ASSERT in a void helper ends only this helper on failure, not the calling test.
  ASSERT_TRUE(store->addFileItem(&info, &err)) << err;
}

void EngineEnv::addOption(const std::string& optionPath, int option, int64_t id) {
  SyncOptionRecord r;
  r.file_id = id;
  r.file_path = optionPath;
  r.option = option;
  int err = 0;
  ASSERT_TRUE(store->addOptionSyncItem(&r, &err)) << err;
}

// These paths begin with "/" and the folder name, relative to the sync root and without the root
// prefix.
std::string mine(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES) + rel; }
std::string received(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_RECEIVED_SHARES) + rel; }
std::string grp(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES) + rel; }

// parent_id is 0, and the MD5 (empty by default) is stored through setHash into hash_old.
FileInfo EngineEnv::record(const std::string& path, int64_t id, int type, const std::string& md5) {
  FileInfo info;
  info.file_path = path;
  info.file_id = id;
  info.type = static_cast<uint8_t>(type);
  info.parent_id = 0;
  FileInfo::setHash(info.hash_old, md5);
  return info;
}

ServerSession::ServerSession() {
  // When the server fails to start, `net` stays null and ready() is false.
  if (!server.start()) return;
  ann = server.addUser("corp", "ann", "pw");
  if (!lib_.open("OV_Transfer")) {
    ADD_FAILURE() << lib_.lastError();
    return;
  }
  auto create = lib_.function<CreateINetControlFn>("createINetControl");
  INetControl* n = create ? create() : nullptr;
  if (n == nullptr) return;
  Json::Value init(Json::objectValue);
  init["domain_host"] = server.hostPort();
  init["client_version"] = "1.0.0.1";
  std::string reply;
  // `net` is kept only when both init and login succeed. The reply string is freed either way.
  if (n->init(EncodeUtil::toJsonText(init)) && n->login("ann", "pw", "corp", &reply) == 0) net = n;
  n->freeString(&reply);
  EXPECT_NE(net, nullptr) << "login failed";
  // Set even when null, so engine code sees no connection after a failed login.
  m_s_net_control_i = net;
}

ServerSession::~ServerSession() {
  m_s_net_control_i = nullptr;
  if (lib_.isOpen()) {
    auto release = lib_.function<ReleaseINetControlFn>("releaseINetControl");
    if (release) release();
  }
}

Json::Value ServerSession::parse(const std::string& text) {
  Json::Value v;
  // The parse result is not checked; unparsable text leaves whatever getJsonValue produced.
  EncodeUtil::getJsonValue(text, v);
  return v;
}

Json::Value ServerSession::ownFull() {
  std::string reply;
  const int rc = net->getFilesMeta(ann, 0, 1000, -1, &reply);
  // A nonzero code fails the test with the server's reply shown, but the reply is still parsed and
  // returned.
  EXPECT_EQ(rc, 0) << reply;
  Json::Value v = parse(reply);
  net->freeString(&reply);
  return v;
}

Json::Value ServerSession::ownUpdates(const std::string& since) {
  std::string reply;
  const int rc = net->getFilesUpdates(ann, since, &reply);
  EXPECT_EQ(rc, 0) << reply;
  Json::Value v = parse(reply);
  net->freeString(&reply);
  return v;
}

Json::Value ServerSession::shares() {
  std::string reply;
  const int rc = net->getShareReceive("", true, &reply);
  EXPECT_EQ(rc, 0) << reply;
  Json::Value v = parse(reply);
  net->freeString(&reply);
  return v;
}

}  // namespace enginetest
