#pragma once
// What the executor tests share: a sync folder with its store and the test
// server (tests/engine's environment), a recording file watcher in the
// engine's globals, and look-ups of what the executors left behind.
#include <string>
#include <vector>

#include <json/json.h>

#include "../engine/engine_env.h"
#include "include/file_info.h"
#include "support/recording_monitor.h"

namespace exectest {

std::string md5(const std::string& bytes);
// "/我的文件" + rel, the form of a selection row's path.
std::string mine(const std::string& rel);
std::string recv(const std::string& rel);
std::string groupOpt(const std::string& rel);

// A file row as the watcher writes it: the area of its path as SHARED.
FileInfo row(const std::string& path, int64_t id, int type, const std::string& md5 = std::string());

// An action of one kind and side on the first item, no conflict.
SyncAction actionOf(const char* kind, const std::string& side, const std::string& path, int64_t id, int type,
                    int64_t parent, const std::string& hash = std::string(), int64_t size = 0);

// The notices of one id, parsed, in order.
std::vector<Json::Value> noticesOf(int id);
// The ids of every notice, in order.
std::vector<std::string> noticeIds();

// The Trash of the test's home holds a file of that name with its .trashinfo.
bool inTrash(const std::string& name);

struct Fixture {
  Fixture();
  ~Fixture();
  bool ready() const { return env.ready() && s.ready(); }
  void addOption(const std::string& optionPath, int option, int64_t id = 900);
  // A file on the server and on disk, with a synced row; returns its id.
  int64_t syncedFile(const std::string& rel, const std::string& content);
  int64_t syncedFolder(const std::string& rel);
  std::string local(const std::string& rel) const { return env.myFiles() + rel; }

  enginetest::EngineEnv env;
  enginetest::ServerSession s;
  orvatest::RecordingMonitor monitor;
};

// The upload manager holds the local file (waiting or running).
bool uploadQueued(const std::string& path);
// The download manager holds the server file (waiting or running).
bool downloadQueued(int64_t fileId, const std::string& path);
// Both managers emptied.
void clearTransfers();

}  // namespace exectest
