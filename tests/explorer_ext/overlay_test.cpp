// The overlay identifiers of the loaded module against tables that a test
// writer puts into shared memory: which of the four claims a path, and what
// they report about their icons.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ext_module.h"
#include "platform/named_lock.h"
#include "platform/text.h"
#include "sync_state_writer.h"

using namespace orvatest;
using namespace platform::com;

namespace {

struct Identifiers {
  IShellIconOverlayIdentifier* changed;
  IShellIconOverlayIdentifier* synced;
  IShellIconOverlayIdentifier* conflict;
  IShellIconOverlayIdentifier* error;
  Identifiers()
      : changed(createExtObject<IShellIconOverlayIdentifier>(ovext::CLSID_changed_icon, IID_IShellIconOverlayIdentifier)),
        synced(createExtObject<IShellIconOverlayIdentifier>(ovext::CLSID_halvern_icon, IID_IShellIconOverlayIdentifier)),
        conflict(createExtObject<IShellIconOverlayIdentifier>(ovext::CLSID_conflict_icon, IID_IShellIconOverlayIdentifier)),
        error(createExtObject<IShellIconOverlayIdentifier>(ovext::CLSID_error_icon, IID_IShellIconOverlayIdentifier)) {}
  ~Identifiers() {
    for (auto* i : {changed, synced, conflict, error}) {
      if (i) i->Release();
    }
  }
};

bool member(IShellIconOverlayIdentifier* id, const std::string& path) {
  const std::u16string p = platform::utf8ToUtf16(path);
  const HRESULT hr = id->IsMemberOf(p.c_str(), 0);
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
  return hr == S_OK;
}

using Rec = SyncStateWriter::Record;

TEST(OverlayIdentifiers, AnswersForEachStateOfTheTable) {
  SyncStateWriter writer;
  Identifiers ids;
  ASSERT_TRUE(ids.changed && ids.synced && ids.conflict && ids.error);

  enum Table { kNone, kEmpty, kShort, kMain };
  const std::vector<Rec> roots = {{"/Sync", 0}, {"/Work", 0}, {"/Team", 0}};
  std::vector<Rec> main = roots;
  for (const Rec& r : std::vector<Rec>{{"/Sync/a.txt", 1},
                                       {"/Sync/dir/x", 0},
                                       {"/Sync/dir/y", 1},
                                       {"/Sync/dir2/z", 1},
                                       {"/Sync/中文/文件.txt", 1}}) {
    main.push_back(r);
  }
  const struct Case {
    Table table;
    const char* path;
    bool changed;
    bool synced;
  } cases[] = {
      {kNone, "/Sync/a.txt", false, false},
      {kEmpty, "/Sync/a.txt", false, true},          // count 0: nothing outside, nothing changed
      {kShort, "/Sync/a.txt", false, true},          // two records, neither a root of the path
      {kMain, "/Sync/a.txt", true, false},           // status 1
      {kMain, "/Sync/b.txt", false, true},           // beside it, no record
      {kMain, "/Sync/dir/x", false, true},           // status 0
      {kMain, "/Sync/dir", false, true},             // first record below has status 0
      {kMain, "/Sync/dir2", true, false},            // first record below has status 1
      {kMain, "/Sync/中文/文件.txt", true, false},
      {kMain, "/Work/notes.txt", false, true},       // the second root
      {kMain, "/Elsewhere/a.txt", false, false},     // outside the roots
      {kMain, "/sync/a.txt", false, false},          // another case is another root
      {kMain, "/Sync/A.TXT", false, true},           // ... and another record
      {kMain, "/Sync2/a.txt", false, false},         // beside the root /Sync, not in it
      {kMain, "/Sync/a", false, true},               // "a" is not "a.txt"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " table " + std::to_string(c.table));
    switch (c.table) {
      case kNone: writer.remove(); break;
      case kEmpty: writer.publish(SyncStateWriter::table({})); break;
      case kShort: writer.publish(SyncStateWriter::table({{"/X", 0}, {"/Y", 1}})); break;
      case kMain: writer.publish(SyncStateWriter::table(main)); break;
    }
    EXPECT_EQ(c.changed, member(ids.changed, c.path));
    EXPECT_EQ(c.synced, member(ids.synced, c.path));
    EXPECT_FALSE(member(ids.conflict, c.path));
    EXPECT_FALSE(member(ids.error, c.path));
  }

  // Without the writer's lock file the table is read unlocked.
  writer.publish(SyncStateWriter::table(main));
  ::unlink(platform::namedLockPath("Global\\Orva_Mutex").c_str());
  EXPECT_TRUE(member(ids.changed, "/Sync/a.txt"));
}

TEST(OverlayIdentifiers, HostileTablesAreReadWithinTheMapping) {
  SyncStateWriter writer;
  Identifiers ids;
  ASSERT_TRUE(ids.changed && ids.synced);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));

  // A count far past the end: only the records that fit the mapping are read,
  // and the mapping ends at a page boundary, so a read past it would fault.
  std::vector<uint8_t> bytes = SyncStateWriter::header(0x7FFFFFFF);
  for (const char* root : {"/Sync", "/Work", "/Team"}) SyncStateWriter::appendRecord(bytes, platform::utf8ToUtf16(root), 0);
  writer.publish(bytes, page);
  EXPECT_FALSE(member(ids.changed, "/Sync/a.txt"));
  EXPECT_TRUE(member(ids.synced, "/Sync/a.txt"));

  // A path that fills all 260 units without an end, last in a mapping that
  // ends with it, and a 300-unit question.
  bytes = SyncStateWriter::header(4);
  for (const char* root : {"/Sync", "/Work", "/Team"}) SyncStateWriter::appendRecord(bytes, platform::utf8ToUtf16(root), 0);
  const std::u16string full = u"/Sync/" + std::u16string(254, u'x');
  ASSERT_EQ(260u, full.size());
  SyncStateWriter::appendRecord(bytes, full, 1);
  writer.publish(bytes);
  EXPECT_TRUE(member(ids.changed, platform::utf16ToUtf8(full)));
  const std::string longQuery = "/Sync/" + std::string(294, 'x');
  EXPECT_FALSE(member(ids.changed, longQuery));
  EXPECT_TRUE(member(ids.synced, longQuery));

  // Negative counts and a mapping too small for the count.
  writer.publish(SyncStateWriter::header(-5));
  EXPECT_TRUE(member(ids.synced, "/Sync/a.txt"));
  writer.publish({1, 0});
  EXPECT_FALSE(member(ids.synced, "/Sync/a.txt"));
}

TEST(OverlayIdentifiers, IconsAndPriorities) {
  SyncStateWriter writer;
  Identifiers ids;
  const struct Case {
    IShellIconOverlayIdentifier* id;
    int32_t index;
    int32_t priority;
  } cases[] = {{ids.changed, 0, 0}, {ids.synced, 4, 1}, {ids.conflict, 1, 2}, {ids.error, 2, 3}};
  const std::u16string module = platform::utf8ToUtf16(extModulePath());
  for (const Case& c : cases) {
    char16_t file[512] = {};
    int32_t index = -1, priority = -1;
    uint32_t flags = 0;
    ASSERT_EQ(S_OK, c.id->GetOverlayInfo(file, 512, &index, &flags));
    EXPECT_EQ(module, std::u16string(file));
    EXPECT_EQ(c.index, index);
    EXPECT_EQ(ISIOI_ICONFILE | ISIOI_ICONINDEX, flags);
    ASSERT_EQ(S_OK, c.id->GetPriority(&priority));
    EXPECT_EQ(c.priority, priority);
  }
  // A short buffer gets the start of the path.
  char16_t small[6];
  int32_t index = 0;
  uint32_t flags = 0;
  ASSERT_EQ(S_OK, ids.changed->GetOverlayInfo(small, 6, &index, &flags));
  EXPECT_EQ(module.substr(0, 5), std::u16string(small));
}

}  // namespace
