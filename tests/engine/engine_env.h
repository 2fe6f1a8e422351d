#pragma once
// What the engine helper tests share: the real local store and parameter
// store loaded by name, a fresh database and sync folder per test, and a
// recorder of the engine's notices.
#include <string>
#include <vector>

#include <json/json.h>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/dynamic_library.h"
#include "include/i_net_control.h"
#include "support/test_env.h"
#include "testserver/test_server.h"

namespace enginetest {

// The text of an engine log file ("filesync", "ov_synccore_update", ...).
// The engine's loggers make their files when the program is loaded, in the
// folder it was started from, before the test support moves into its own.
std::string engineLogText(const std::string& logger);

// The engine's notices as received, in order.
void recordNotice(const std::string& text, intptr_t context);
std::vector<std::string> notices();
void clearNotices();

// Option paths below the three top folders ("/我的文件" + rel, ...).
std::string mine(const std::string& rel);
std::string received(const std::string& rel);
std::string grp(const std::string& rel);

// One test's engine: a sync root below a temporary folder with the three top
// folders, a fresh database opened in the real store, the engine globals
// pointing at both stores and the notice recorder registered.
class EngineEnv {
 public:
  EngineEnv();
  ~EngineEnv();

  // True when both libraries loaded and the database opened.
  bool ready() const { return store != nullptr && params != nullptr; }
  // The sync root and the own-files root (UTF-8).
  std::string root() const { return root_; }
  std::string myFiles() const;
  std::string shares() const;
  std::string groups() const;

  // Every row of a table (lower-case keys), without taking them out.
  Json::Value rows(const std::string& table);
  // The file row of a path; a null value when there is none.
  Json::Value fileRow(const std::string& path);
  // Adds a file row as the file watcher would.
  void addFile(const FileInfo& info);
  // Adds a selection row.
  void addOption(const std::string& optionPath, int option, int64_t id = 900);
  // A record of the given path, id, type and MD5 with otherwise default fields.
  static FileInfo record(const std::string& path, int64_t id, int type, const std::string& md5 = std::string());

  ILocalStore* store = nullptr;
  IParamManager* params = nullptr;

 private:
  orvatest::TempDir dir_;
  std::string root_;
  platform::DynamicLibrary storeLib_;
  platform::DynamicLibrary paramLib_;
};

// The test server with the user "ann" (corp/ann, password "pw") and the real
// server-request object of OV_Transfer, logged in as ann and put into the
// engine's globals.
class ServerSession {
 public:
  ServerSession();
  ~ServerSession();
  bool ready() const { return net != nullptr; }
  Json::Value ownFull();
  Json::Value ownUpdates(const std::string& since);
  Json::Value shares();
  static Json::Value parse(const std::string& text);

  testserver::TestServer server;
  int64_t ann = 0;
  INetControl* net = nullptr;

 private:
  platform::DynamicLibrary lib_;
};

}  // namespace enginetest
