/*
 * Builds records, disk states and selection rows for the shares comparer tests, then reads the
 * queue tables back and checks them against expected steps. A test calls put and row to set up the
 * disk and the local store, runs the comparer, and passes queued() to expectOutcome. Small-table
 * actions come first in the list, so an Expect lists its steps in that order.
 */
#include "share_env.h"

#include <gtest/gtest.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"
#include "synccore/file_sync_util.h"

namespace sharetest {

Expect none() { return Expect(); }

// Type -1 lets a drop match an action of any type. The conflict value must be 0.
Step dropStep() { return Step{"delete", "localDB", -1, 0}; }

Expect drop() { return Expect{dropStep()}; }

Expect queue(const char* action, const char* position, int type, int conflict) {
  return Expect{Step{action, position, type, conflict}};
}

const char* const kContent = "shared content";
const char* const kOtherMd5 = "0123456789abcdef0123456789abcdef";
const char* const kAll = "preview|download|upload|create|delete|rename|share";
const char* const kReadOnly = "preview|download";

// Computes the MD5 of kContent's 14 bytes, without the terminating NUL.
std::string contentMd5() { return FileFolderUtil::getDataMd5(kContent, static_cast<int64_t>(strlen(kContent))); }

std::string ShareEnv::user(const std::string& relative) const { return shares() + "/ann/" + relative; }

std::string ShareEnv::group(const std::string& relative) const { return groups() + "/g/" + relative; }

// Whatever is at the path is removed first, so Disk::Nothing leaves the path empty and a folder
// never ends up holding an old file.
void ShareEnv::put(const std::string& path, Disk disk) {
  orvatest::removeTree(path);
  if (disk == Disk::Folder) {
    FileFolderUtil::createDirectories(EncodeUtil::utf8ToWide(path));
  } else if (disk == Disk::File) {
    orvatest::writeFile(path, kContent);
  }
}

FileInfo ShareEnv::rec(const std::string& path, int64_t id, int type, const std::string& authority,
                       const std::string& hashOld, const std::string& tag, const std::string& status) {
  FileInfo r = EngineEnv::record(path, id, type, hashOld);
  r.authority = authority;
  r.tag = tag;
  r.status = status;
  // The shared kind is worked out from the path, so user-share paths and group paths each get
  // their own value.
  r.shared = static_cast<uint8_t>(FileSyncUtil::getSharedType(path));
  // Type 0 records get size 0. Every other type gets the length of kContent, which is 14.
  r.size = type == 0 ? 0 : static_cast<int64_t>(strlen(kContent));
  return r;
}

FileInfo ShareEnv::row(const FileInfo& info) {
  addFile(info);
  return info;
}

void ShareEnv::select(const std::string& path, int option) {
  SyncOptionRecord r;
  r.file_id = 0;
  r.file_path = path;
  r.option = option;
  EXPECT_TRUE(FileSyncUtil::setSyncOption(r)) << path;
}

// Reads both queue tables and appends the big rows after the small ones.
std::vector<SyncAction> ShareEnv::queued() {
  std::vector<SyncAction> small, big;
  FileSyncUtil::readSyncSmallRows(small);
  FileSyncUtil::readSyncBigRows(big);
  small.insert(small.end(), big.begin(), big.end());
  return small;
}

std::string describe(const std::vector<SyncAction>& actions) {
  std::string out;
  for (const SyncAction& a : actions) {
    out += "[" + a.action + "/" + a.position + " type " + std::to_string(a.type) + " conflict " +
           std::to_string(a.confilict) + " " + a.file_path + "] ";
  }
  // Returns a fixed text when the list is empty, so a failure message is never blank.
  return out.empty() ? "nothing queued" : out;
}

void expectOutcome(const std::vector<SyncAction>& actions, const Expect& e, const std::string& path) {
  // ASSERT stops the check when the counts differ, before actions[i] could be read past the end.
  ASSERT_EQ(actions.size(), e.size()) << describe(actions);
  for (size_t i = 0; i < e.size(); ++i) {
    const SyncAction& a = actions[i];
    EXPECT_EQ(a.file_path, path) << i;
    EXPECT_EQ(a.action, e[i].action) << describe(actions);
    EXPECT_EQ(a.position, e[i].position) << describe(actions);
    // A step type below zero, as in dropStep, skips the type check. The word, side, conflict and
    // path are always checked.
    if (e[i].type >= 0) {
      EXPECT_EQ(static_cast<int>(a.type), e[i].type) << describe(actions);
    }
    EXPECT_EQ(static_cast<int>(a.confilict), e[i].conflict) << describe(actions);
  }
}

}  // namespace sharetest
