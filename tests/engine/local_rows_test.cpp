// The comparers' local records, read through the store's row reader and
// through the JSON slots of a store without one: the same records, the same
// rows dropped, the same items made known as deleted.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "shared/encode_util.h"
#include "support/forwarding_store.h"
#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_person_data_comp.h"
#include "synccore/imp_share_data_comp.h"

namespace {

using enginetest::EngineEnv;

// A store that has the JSON slots only (the row reader of ILocalStore's
// default answers that there is none).
struct SlotsOnly : orvatest::ForwardingStore {
  using ForwardingStore::ForwardingStore;
};

// Joins every compared field of a record with '|' into one line. The byte-sized fields (shared,
// type, scan, changed) are cast to int so they print as numbers rather than raw characters. Two
// loads count as equal only if these lines match field for field.
std::string describe(const FileInfo& f) {
  std::ostringstream s;
  s << f.file_id << "|" << f.parent_id << "|" << int(f.shared) << "|" << f.owner << "|" << int(f.type) << "|"
    << f.file_path << "|" << f.attribute << "|" << f.size << "|" << f.hash_old << "|" << f.hash_new << "|" << f.tag
    << "|" << f.mtime << "|" << f.authority << "|" << int(f.scan) << "|" << int(f.changed) << "|" << f.status;
  return s.str();
}

// Lists folders before files and prefixes each line with its half, so a record that lands in the
// other half changes the result. Within each half the order is the one getFolders and getFiles
// return.
std::vector<std::string> describeAll(FileInfoSet& set) {
  std::list<FileInfo> folders, files;
  set.getFolders(folders);
  set.getFiles(files);
  std::vector<std::string> out;
  for (const FileInfo& f : folders) out.push_back("folder " + describe(f));
  for (const FileInfo& f : files) out.push_back("file " + describe(f));
  return out;
}

// What one load leaves behind: the local records, the queued drops and the
// deleted-path index.
std::vector<std::string> outcome(EngineEnv& env, const std::vector<std::string>& records) {
  // Starts from the records and appends what the load left behind. It then empties both row tables
  // and the index, so the next store's load starts from the same state; it must therefore run once
  // after every load.
  std::vector<std::string> out = records;
  std::vector<SyncAction> small, big;
  EXPECT_TRUE(FileSyncUtil::readSyncSmallRows(small));
  EXPECT_TRUE(FileSyncUtil::readSyncBigRows(big));
  // Big rows follow the small ones in one list. A drop queued to the other table still appears,
  // but at a different position, so the comparison catches it.
  small.insert(small.end(), big.begin(), big.end());
  for (const SyncAction& a : small) out.push_back("queued " + a.action + "," + a.position + "," + a.file_path);
  std::vector<FileInfo> known;
  // An empty prefix collects every record held in the deleted-path index.
  DeletedPathIndex::instance().collectUnder("", known);
  for (const FileInfo& f : known) out.push_back("deleted " + describe(f));
  int err = 0;
  env.store->clearTable("ov_cm_sync_small", &err);
  env.store->clearTable("ov_cm_sync_big", &err);
  DeletedPathIndex::instance().clear();
  return out;
}

// The same ov_cm_file table is loaded through env.store's row reader and through SlotsOnly's JSON
// slots. The own-files comparer is checked without and with a server record, then the share
// comparer; each pair of outcomes must be identical and non-empty.
TEST(LocalRowsTest, TheRowReaderAndTheFileSlotsGiveTheSameLocalRecords) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  const std::string mine = env.myFiles(), shares = env.shares(), groups = env.groups();
  struct Row {
    std::string path;
    int64_t id;
    int type;
    int changed;
  };
  // The rows cover several cases: id -1 for new items, a trailing space, a doubled separator, the
  // own-files root itself, a name differing only in case, share and group trees, and a path
  // outside them all. Rows with changed set carry the 'modify' tag.
  const Row rows[] = {
      {mine + "/a.txt", 5, 1, 0},          {mine + "/b.txt", 6, 1, 1},      {mine + "/d", 7, 0, 0},
      {mine + "/D/Up.TXT", -1, 1, 1},      {mine + "/c.txt ", 8, 1, 0},     {mine + "/e", -1, 0, 1},
      {mine + "//", 9, 0, 1},              {mine, 10, 0, 0},                {shares + "/bob", 11, 0, 0},
      {shares + "/bob/x.txt", 12, 1, 0},   {shares + "/bob/new", -1, 0, 1}, {groups + "/g", 13, 0, 0},
      {groups + "/g/new.txt", -1, 1, 1},   {groups + "/g/k", 14, 0, 0},     {groups + "/g/k/m.txt", 15, 1, 1},
      {env.root() + "/elsewhere/x", 16, 1, 0},
  };
  for (const Row& r : rows) {
    FileInfo f = EngineEnv::record(r.path, r.id, r.type, "0123456789abcdef0123456789abcdef");
    f.changed = static_cast<uint8_t>(r.changed);
    f.tag = r.changed ? "modify" : "";
    f.mtime = 1700000000;
    env.addFile(f);
  }
  // Columns without a value and a hash with a line end.
  int err = 0;
  // Row 6 gets null hash, time and authority columns, and row 5 a hash padded with a space and CR
  // LF. Both readers must turn these into the same records.
  ASSERT_TRUE(env.store->executeSql("UPDATE ov_cm_file SET HASH_NEW = NULL, M_TIME = NULL, AUTHORITY = NULL "
                                    "WHERE FILE_ID = '6'",
                                    &err));
  ASSERT_TRUE(env.store->executeSql("UPDATE ov_cm_file SET HASH_OLD = ' abc\r\n' WHERE FILE_ID = '5'", &err));

  SlotsOnly slotsOnly(env.store);
  ILocalStore* const stores[] = {env.store, &slotsOnly};
  auto person = [&](bool withServerRecord) {
    std::vector<std::vector<std::string>> each;
    for (ILocalStore* store : stores) {
      // The comparers read through this global store pointer, so it is switched before each
      // construction. It is set back to env.store at the end of the test.
      m_s_db_manager_i = store;
      ImpPersonDataComp comp;
      if (withServerRecord) {
        FileInfoMap server;
        // A server record for id 5 at the same path as the local a.txt. It is loaded before the
        // local data, so the second pass compares loads that already see it.
        server[5].push_back(EngineEnv::record(mine + "/a.txt", 5, 1));
        comp.serverRecords.load(std::move(server));
      }
      EXPECT_EQ(comp.loadLocalData(), 0) << comp.lastError.msg;
      each.push_back(outcome(env, describeAll(comp.localRecords)));
    }
    return each;
  };
  for (bool withServerRecord : {false, true}) {
    const auto each = person(withServerRecord);
    EXPECT_EQ(each[0], each[1]) << "own files, server records: " << withServerRecord;
    EXPECT_FALSE(each[0].empty());
  }
  std::vector<std::vector<std::string>> share;
  for (ILocalStore* store : stores) {
    m_s_db_manager_i = store;
    ImpShareDataComp comp;
    EXPECT_EQ(comp.loadLocalData(), 0) << comp.lastError.msg;
    std::vector<std::string> records = describeAll(comp.localUserRecords);
    // Group lines get their own prefix so they cannot match user lines of the same text.
    for (const std::string& g : describeAll(comp.localGroupRecords)) records.push_back("group " + g);
    share.push_back(outcome(env, records));
  }
  EXPECT_EQ(share[0], share[1]);
  EXPECT_FALSE(share[0].empty());
  m_s_db_manager_i = env.store;
}

}  // namespace
