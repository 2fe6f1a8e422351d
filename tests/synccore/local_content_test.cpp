// The look at the disk before a local file is replaced, renamed over, moved
// or deleted: what the file holds against its row, on a real sync root and
// the real store.
#include "synccore/local_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "scan_env.h"

using namespace scantest;
using local_content::Disk;

namespace {

// Each case runs in a fresh ScanEnv on a.txt in the user's own folder and compares
// local_content::stateOf with the expected Disk value; a case's arrange step builds the disk and
// the row, and its incoming text is hashed and passed as the content about to arrive.
TEST(LocalContent, TheDiskAgainstTheLastSynchronisedState) {
  const std::string synced = "synced content";
  struct Case {
    const char* name;
    std::function<void(ScanEnv&, const std::string&)> arrange;
    const char* incoming;  // the content about to be written there
    Disk expected;
  };
  // The row has id 7, type 1, hash_old set to the MD5 of the synced text, mtime T0 and the synced
  // size. A non-empty tag also sets changed to 1, and a non-empty hashNew is then written to the
  // row's HASH_NEW column.
  auto row = [&](ScanEnv& env, const std::string& path, const char* tag = "", const std::string& hashNew = "") {
    env.addRow(path, 7, 1, md5Of(synced), T0, *tag ? 1 : 0, tag, 0, FILE_INFO_DEFAULT_AUTHORITY, synced.size());
    if (!hashNew.empty()) {
      int err = 0;
      env.store->updateItem("ov_cm_file", {{"FILE_PATH", path}}, {{"HASH_NEW", hashNew}}, &err);
    }
  };
  const std::vector<Case> cases = {
      {"nothing there", [](ScanEnv&, const std::string&) {}, "", Disk::Nothing},
      {"a folder there", [](ScanEnv&, const std::string& p) { makeFolder(p, T0); }, "", Disk::Folder},
      {"a link there",
       [](ScanEnv& env, const std::string& p) {
         writeFile(env.my + "/target", "t", T0);
         // The link points at a real file in the folder, yet the case still expects Unsynced.
         ASSERT_EQ(::symlink((env.my + "/target").c_str(), p.c_str()), 0);
       },
       "", Disk::Unsynced},
      {"as synchronised",
       [&](ScanEnv& env, const std::string& p) {
         writeFile(p, synced, T0);
         row(env, p);
       },
       "", Disk::AsSynced},
      {"touched, same content",
       [&](ScanEnv& env, const std::string& p) {
         writeFile(p, synced, T1);
         row(env, p);
       },
       "", Disk::AsSynced},
      {"edited",
       [&](ScanEnv& env, const std::string& p) {
         writeFile(p, "edited here", T1);
         row(env, p);
       },
       "", Disk::Unsynced},
      {"edited keeping the time",
       [&](ScanEnv& env, const std::string& p) {
         // "edited" is 6 bytes against the row's 14, so the size differs while the time matches
         // the row.
         writeFile(p, "edited", T0);
         row(env, p);
       },
       "", Disk::Unsynced},
      {"edited, size and time as before, the row tagged modify",
       [&](ScanEnv& env, const std::string& p) {
         // The file is 14 'x' bytes at T0, matching the row's size and mtime, so only the content
         // differs from the recorded hash.
         writeFile(p, std::string(synced.size(), 'x'), T0);
         row(env, p, "modify");
       },
       "", Disk::Unsynced},
      {"an edit recorded and not synchronised",
       [&](ScanEnv& env, const std::string& p) {
         writeFile(p, "recorded edit", T1);
         row(env, p, "modify", md5Of("recorded edit"));
       },
       "", Disk::Unsynced},
      {"edited to the content that comes",
       [&](ScanEnv& env, const std::string& p) {
         // The content differs from the row's hash but equals the incoming content, and the case
         // expects AsSynced.
         writeFile(p, "theirs", T1);
         row(env, p);
       },
       "theirs", Disk::AsSynced},
      {"no row", [](ScanEnv&, const std::string& p) { writeFile(p, "unknown", T0); }, "", Disk::Unsynced},
      {"no row, the content that comes", [](ScanEnv&, const std::string& p) { writeFile(p, "theirs", T0); }, "theirs",
       Disk::AsSynced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanEnv env;
    const std::string path = env.my + "/a.txt";
    c.arrange(env, path);
    // An empty incoming value passes an empty string, not the MD5 of empty text.
    EXPECT_EQ(local_content::stateOf(path, *c.incoming ? md5Of(c.incoming) : std::string()), c.expected);
  }
}

}  // namespace
