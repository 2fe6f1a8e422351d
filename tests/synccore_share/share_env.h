#pragma once
// What the shares comparer tests share: the engine's test environment (real
// local store and parameter store, a sync folder), a comparer, records and
// disk states of the two share areas, and the queued actions read back.
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "include/file_info.h"
#include "synccore/imp_share_data_comp.h"

namespace sharetest {

enum class Disk { Nothing, Folder, File };

// One action a decision is expected to queue; type -1 takes any type.
struct Step {
  const char* action;
  const char* position;
  int type;
  int conflict;
};
// What a decision leaves in the queue tables, in order.
typedef std::vector<Step> Expect;
Expect none();
// A delete of the record on the local-database side.
Step dropStep();
Expect drop();
Expect queue(const char* action, const char* position, int type, int conflict = 0);

// The content every test file holds, and its MD5.
extern const char* const kContent;
std::string contentMd5();
extern const char* const kOtherMd5;

// The privileges of ann's two shares with bob.
extern const char* const kAll;       // role 2
extern const char* const kReadOnly;  // role 1

class ShareEnv : public enginetest::EngineEnv {
 public:
  // A path below ann's folder in 我接收的共享, or below the group g's folder
  // in 组文件.
  std::string user(const std::string& relative) const;
  std::string group(const std::string& relative) const;
  // Makes the disk hold nothing, a folder or a file (kContent) at the path.
  void put(const std::string& path, Disk disk);
  // A record with every field the decisions read.
  static FileInfo rec(const std::string& path, int64_t id, int type, const std::string& authority,
                      const std::string& hashOld = std::string(), const std::string& tag = std::string(),
                      const std::string& status = std::string());
  // Adds a file row and returns the record (as the store will give it back).
  FileInfo row(const FileInfo& info);
  // A selection row ("/" + path relative to the sync root).
  void select(const std::string& path, int option = 1);
  // Takes every queued action out, small queue first.
  std::vector<SyncAction> queued();

  ImpShareDataComp comp;
};

// Checks the queued actions against the expectation, each for the path.
void expectOutcome(const std::vector<SyncAction>& actions, const Expect& e, const std::string& path);
// The queued actions in one line, for failure messages.
std::string describe(const std::vector<SyncAction>& actions);

}  // namespace sharetest
