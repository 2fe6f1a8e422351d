// Server listings into records, as the test server gives them: own files,
// received shares and group files, the one-item answers, the incremental
// listing with its repeat filter, and the checks on server paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_env.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

using enginetest::EngineEnv;
using enginetest::ServerSession;
using enginetest::mine;
using enginetest::received;
using enginetest::grp;

namespace {

// Drives the engine's listing parsers with replies from the test server or hand-built JSON, and
// checks the FileInfo records, file rows and sync-option rows they produce. ServerSession runs the
// server with the user ann, EngineEnv provides the local store and area paths, and the mine,
// received and grp helpers build option paths per area. Besides their output, the parsers use
// shared state: lastSyncTimeCopy and the stored last-sync time for full own listings,
// previousUpdatesReply for the repeat filter, and the notices list for refused entries. For this
// reason, tests set or clear the globals around their calls.
constexpr int64_t kT = 1381000000;  // 2013-10-06 03:06:40 in Shanghai



// Searches each id's record list in turn and returns a pointer to the first record at path, or
// null. The pointer points into map, so it stays valid only while map is left unchanged.
const FileInfo* only(const FileInfoMap& map, const std::string& path) {
  for (const auto& kv : map) {
    for (const FileInfo& f : kv.second) {
      if (f.file_path == path) return &f;
    }
  }
  return nullptr;
}

// A full own listing gives one record per entry below env.myFiles(), with ids, parent, type, size,
// time and a 32-character hash. It also adds option rows for new folders under the selected top,
// and stores the listing's newest time only when that time is later than lastSyncTimeCopy.
TEST(OwnListing, FullListingFilesRecordsBelowMyFilesAndKeepsTheNewestTime) {
  EngineEnv env;
  ServerSession s;
  ASSERT_TRUE(env.ready() && s.ready());
  const int64_t docs = s.server.mkdir(s.ann, "/docs");
  const int64_t a = s.server.putFile(s.ann, "/docs/a.txt", "hello");
  s.server.mkdir(s.ann, "/docs/sub");
  const int64_t top = s.server.putFile(s.ann, "/top.txt", "x");
  // Every entry gets time kT and top.txt gets kT+60, so the newest time in the listing is kT+60.
  for (const auto& e : s.server.list(s.ann)) s.server.setMtime(e.id, kT);
  s.server.setMtime(top, kT + 60);
  env.addOption(mine(""), 1);

  Json::Value reply = s.ownFull();
  // Two entries of one id, and a hash longer than an MD5.
  for (Json::Value& e : reply["files"]) {
    if (e["path"].asString() == "/docs/a.txt") {
      // The copy keeps a.txt's id, so one id is listed at two paths.
      Json::Value twin = e;
      twin["path"] = "/docs/a copy.txt";
      reply["files"].append(twin);
      break;
    }
  }
  for (Json::Value& e : reply["files"]) {
    // The extra eight characters push the hash past 32; the record keeps only 32, as checked
    // below.
    if (e["path"].asString() == "/top.txt") e["hash"] = e["hash"].asString() + "0123abcd";
  }
  ASSERT_TRUE(env.params->setServerIpPort("127.0.0.1", std::to_string(s.server.port())));
  ASSERT_TRUE(env.params->setUserId(s.ann));
  env.params->setLastSyncTime("2000-01-01 00:00:00");
  // The copy is set to kT, which is earlier than the listing's kT+60, so the newer time gets
  // stored.
  lastSyncTimeCopy = FileFolderUtil::formatTime(kT);

  FileInfoMap out;
  FileSyncUtil::parsePersonListing(out, reply, true);
  const std::string root = env.myFiles();
  const FileInfo* file = only(out, root + "/docs/a.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_id, a);
  EXPECT_EQ(file->parent_id, docs);
  EXPECT_EQ(file->type, 1);
  EXPECT_EQ(file->shared, 0);
  EXPECT_EQ(file->size, 5);
  EXPECT_EQ(file->mtime, kT);
  EXPECT_EQ(file->authority, "");
  EXPECT_STREQ(file->hash_old, "5d41402abc4b2a76b9719d911017c592");
  // Both paths of the duplicated id are filed under one key, in listing order.
  ASSERT_EQ(out[a].size(), 2u);
  EXPECT_EQ(out[a].front().file_path, root + "/docs/a.txt");
  EXPECT_EQ(out[a].back().file_path, root + "/docs/a copy.txt");
  ASSERT_NE(only(out, root + "/top.txt"), nullptr);
  EXPECT_EQ(std::string(only(out, root + "/top.txt")->hash_old).size(), 32u);
  EXPECT_NE(only(out, root + "/docs/sub"), nullptr);
  // The new folders got their rows below the selected top.
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(mine("/docs/sub")), 1);

  std::string stored;
  env.params->getLastSyncTime(stored);
  EXPECT_EQ(stored, FileFolderUtil::formatTime(kT + 60));
  // Not newer than the copy: nothing stored.
  env.params->setLastSyncTime("2000-01-01 00:00:00");
  lastSyncTimeCopy = FileFolderUtil::formatTime(kT + 60);
  FileSyncUtil::parsePersonListing(out, reply, true);
  env.params->getLastSyncTime(stored);
  EXPECT_EQ(stored, "2000-01-01 00:00:00");
  // Cleared so that the copy does not carry over to later calls.
  lastSyncTimeCopy.clear();
}

// bob and carol share with ann; ann belongs to a group that is also named bob.
struct ShareFixture {
  // Sets up the server side: bob's /proj is shared with ann with privilege value 1, carol's
  // /memo.txt with 2, and /reports/q1.doc belongs to the group named bob, of which ann is a
  // member.
  ShareFixture() {
    const int64_t bob = s.server.addUser("corp", "bob", "pw");
    const int64_t carol = s.server.addUser("corp", "carol", "pw");
    const int64_t group = s.server.addGroup("bob");
    s.server.addGroupMember(group, s.ann);
    proj = s.server.mkdir(bob, "/proj");
    plan = s.server.putFile(bob, "/proj/plan.txt", "plan");
    s.server.share(proj, s.ann, 1);
    memo = s.server.putFile(carol, "/memo.txt", "memo");
    s.server.share(memo, s.ann, 2);
    q1 = s.server.putFile(group, "/reports/q1.doc", "q1");
  }
  ServerSession s;
  // Server ids of the items created above; they stay zero until the constructor assigns them.
  int64_t proj = 0, plan = 0, memo = 0, q1 = 0;
};

// parseShareListing fills users with entries shared by users and groups with group files, and
// builds each path under the owner's or the group's folder. It also writes privileges into
// existing file rows and adds option rows for the share roots.
TEST(ShareListing, UserSharesAndGroupFilesUnderTheirFolders) {
  EngineEnv env;
  ShareFixture f;
  ASSERT_TRUE(env.ready() && f.s.ready());
  env.addOption(received(""), 1);
  env.addOption(grp(""), 1);
  // A local row for plan.txt exists so that the parser has a row to write its privileges into.
  env.addFile(EngineEnv::record(env.shares() + "/bob/proj/plan.txt", f.plan, 1));

  FileInfoMap users, groups;
  FileSyncUtil::parseShareListing(users, groups, f.s.shares());
  const FileInfo* plan = only(users, env.shares() + "/bob/proj/plan.txt");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->shared, 1);
  EXPECT_EQ(plan->owner_name, "bob");
  EXPECT_EQ(plan->authority, "preview|download");
  const FileInfo* memo = only(users, env.shares() + "/carol/memo.txt");
  ASSERT_NE(memo, nullptr);
  // Carol's memo, shared with value 2, gets FILE_INFO_DEFAULT_AUTHORITY, while bob's plan gets
  // preview|download.
  EXPECT_EQ(memo->authority, FILE_INFO_DEFAULT_AUTHORITY);
  const FileInfo* q1 = only(groups, env.groups() + "/bob/reports/q1.doc");
  ASSERT_NE(q1, nullptr);
  EXPECT_EQ(q1->shared, 2);
  EXPECT_EQ(q1->file_id, f.q1);
  EXPECT_EQ(only(users, env.groups() + "/bob/reports/q1.doc"), nullptr);

  // The privileges reach the file table.
  EXPECT_EQ(env.fileRow(env.shares() + "/bob/proj/plan.txt")["authority"].asString(), "preview|download");
  // Share roots for the owner bob, for carol (a file directly in her folder)
  // and for the group bob, though the owner and the group share a name.
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(received("/bob")), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(received("/carol")), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(grp("/bob")), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(received("/bob/proj")), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(grp("/bob/reports")), 1);
  // Exactly three roots: received /bob, received /carol and group /bob.
  std::list<std::string> roots;
  ASSERT_TRUE(FileSyncUtil::getShareRootOptionPaths(roots));
  EXPECT_EQ(roots.size(), 3u);
}

// Owner type 0 puts the entry in the shares area with shared 1, and types 1 and 3 put it in the
// groups area with shared 2. Owner type -1 or a missing owner_type makes parseShareEntry refuse
// the entry.
TEST(ShareListing, OwnerTypeDecidesTheArea) {
  EngineEnv env;
  ShareFixture f;
  ASSERT_TRUE(env.ready() && f.s.ready());
  Json::Value reply = f.s.shares();
  Json::Value entry;
  for (const Json::Value& e : reply["files"]) {
    if (e["path"].asString() == "/proj/plan.txt") entry = e;
  }
  ASSERT_FALSE(entry.isNull());
  struct Case {
    const char* ownerType;  // null: member missing
    int shared;             // -1: rejected
  } cases[] = {{"0", 1}, {"1", 2}, {"3", 2}, {"-1", -1}, {nullptr, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownerType ? c.ownerType : "missing");
    // Each case wraps its own altered copy of the plan entry in a one-element files array, read at
    // index 0.
    Json::Value one(Json::objectValue);
    one["files"] = Json::Value(Json::arrayValue);
    Json::Value e = entry;
    if (c.ownerType) e["owner_type"] = c.ownerType;
    else e.removeMember("owner_type");
    one["files"].append(e);
    FileInfo out;
    const bool ok = FileSyncUtil::parseShareEntry(out, one, 0);
    ASSERT_EQ(ok, c.shared >= 0);
    if (!ok) continue;
    EXPECT_EQ(out.shared, c.shared);
    EXPECT_EQ(out.file_path, (c.shared == 1 ? env.shares() : env.groups()) + "/bob/proj/plan.txt");
  }
}

// Paths containing .. or . segments, a bare /, and owner names that are .. or contain a slash are
// refused by parseShareEntry, and the path cases by parsePersonEntry too. A listing made only of
// these entries yields no records.
TEST(ListingSafety, EntriesThatWouldLeaveTheirAreaAreSkippedAndLogged) {
  EngineEnv env;
  ShareFixture f;
  ASSERT_TRUE(env.ready() && f.s.ready());
  env.addOption(received(""), 1);
  const Json::Value shares = f.s.shares();
  const Json::Value good = shares["files"][0];
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"path", ".."}, {"path", "/a/../b"}, {"path", "/"}, {"path", "a/./b"},
               {"owner_name", "../x"}, {"owner_name", "a/b"}, {"owner_name", ".."}};
  Json::Value bad(Json::objectValue);
  bad["files"] = Json::Value(Json::arrayValue);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Json::Value e = good;
    e[c.key] = c.value;
    Json::Value one(Json::objectValue);
    // JsonCpp turns the null files member into an array on append.
    one["files"].append(e);
    FileInfo out;
    EXPECT_FALSE(FileSyncUtil::parseShareEntry(out, one, 0));
    if (std::string(c.key) == "path") {
      EXPECT_FALSE(FileSyncUtil::parsePersonEntry(out, one, 0));
    }
    bad["files"].append(e);
  }
  FileInfoMap users, groups;
  FileSyncUtil::parseShareListing(users, groups, bad);
  EXPECT_TRUE(users.empty());
  EXPECT_TRUE(groups.empty());
  // No selection row was made for any of them.
  for (const Json::Value& row : env.rows("ov_cm_option_sync")) {
    EXPECT_EQ(row["file_path"].asString(), received("")) << row["file_path"];
  }
  // The skip must be written to the filesync engine log.
  EXPECT_NE(enginetest::engineLogText("filesync").find("已跳过"), std::string::npos);
}

// A name longer than a local file system holds (255 bytes) is refused with
// all below it, told and logged once for each such name: the same listing
// again says nothing; the entry renamed on the server is a new one. Its
// neighbours are read.
TEST(ListingSafety, NamesLongerThan255BytesAreRefusedOnce) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  // Builds a minimal own-listing file entry with a 32-character hash and the last path segment as
  // its name.
  auto entry = [](int64_t id, const std::string& path) {
    Json::Value e(Json::objectValue);
    e["id"] = Json::Int64(id);
    e["parent"] = 0;
    e["type"] = 1;
    e["path"] = path;
    e["name"] = path.substr(path.rfind('/') + 1);
    e["hash"] = std::string(32, 'a');
    e["size"] = 3;
    return e;
  };
  // 256 bytes is one past the limit, and 255 k's is the longest name that fits. below.txt is
  // refused only because its parent's name is too long.
  const std::string longName(256, 'n');
  const struct {
    int64_t id;
    std::string path;
    bool read;
  } entries[] = {{801, "/" + longName, false},
                 {802, "/" + std::string(255, 'k'), true},
                 {803, "/" + longName + "/below.txt", false},
                 {804, "/fits.txt", true}};
  size_t noticesAfterFirst = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : entries) {
      SCOPED_TRACE(c.path.substr(0, 40));
      Json::Value one(Json::objectValue);
      one["files"].append(entry(c.id, c.path));
      FileInfo out;
      EXPECT_EQ(FileSyncUtil::parsePersonEntry(out, one, 0), c.read);
    }
    // The notice count after the first pass must equal the final count, showing that the second
    // pass told nothing new.
    if (pass == 0) noticesAfterFirst = enginetest::notices().size();
  }
  EXPECT_EQ(noticesAfterFirst, 1u);
  ASSERT_EQ(enginetest::notices().size(), 1u);
  Json::Value told;
  ASSERT_TRUE(EncodeUtil::getJsonValue(enginetest::notices()[0], told));
  EXPECT_EQ(told["msg_errno"].asString().substr(0, 5), "7713 ");
  EXPECT_EQ(told["file_path"].asString(), env.myFiles() + "/" + longName);
  Json::Value renamed(Json::objectValue);
  // The same id under a changed name counts as a new refusal and adds a second notice.
  renamed["files"].append(entry(801, "/" + longName + "x"));
  FileInfo out;
  EXPECT_FALSE(FileSyncUtil::parsePersonEntry(out, renamed, 0));
  EXPECT_EQ(enginetest::notices().size(), 2u);
}

// Entries no local folder can hold as listed: a negative size, a second item
// at one path (another file, or a file where a folder is). Each is refused
// and told once however often the listing comes; the first item at a path
// stays, an id listed twice is one item, and a deleted entry may share its
// path with the item that took its place.
TEST(ListingSafety, EntriesTheFolderCannotHoldAreRefusedAndToldOnce) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addOption(mine(""), 1);
  auto entry = [](int64_t id, int type, const std::string& path, const char* size, const char* status) {
    Json::Value e(Json::objectValue);
    e["id"] = Json::Int64(id);
    e["parent"] = 0;
    e["type"] = type;
    e["path"] = path;
    e["name"] = path.substr(1);
    e["hash"] = std::string(32, 'a');
    e["size"] = size;
    e["status"] = status;
    return e;
  };
  const struct {
    int64_t id;
    int type;
    const char* path;
    const char* size;
    const char* status;
    bool filed;
    const char* told;  // the cause's start when refused
  } cases[] = {
      {901, 1, "/a.txt", "3", "0", true, nullptr},
      {902, 1, "/negative.txt", "-1", "0", false, "7717 (服务端返回的大小"},
      {903, 1, "/a.txt", "3", "0", false, "7717 (服务端在同一路径返回了多个项"},
      {901, 1, "/a.txt", "3", "0", true, nullptr},
      {904, 1, "/gone.txt", "3", "2", true, nullptr},
      {905, 1, "/gone.txt", "3", "0", true, nullptr},
      {906, 0, "/dir", "0", "0", true, nullptr},
      {907, 1, "/dir", "3", "0", false, "7717 (服务端在同一路径返回了文件和目录"},
  };
  // All cases go into one reply in this order. So 903 arrives after 901 has claimed /a.txt, 905
  // shares /gone.txt with 904 (status 2), and 907, a file, follows 906, a folder at /dir.
  Json::Value reply(Json::objectValue);
  for (const auto& c : cases) reply["files"].append(entry(c.id, c.type, c.path, c.size, c.status));
  // Both passes over the same reply must file the same ids.
  for (int pass = 0; pass < 2; ++pass) {
    FileInfoMap out;
    FileSyncUtil::parsePersonListing(out, reply, true);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " " + c.path);
      EXPECT_EQ(out.count(c.id), c.filed ? 1u : 0u);
    }
    // 901 listed twice is one item, so both records sit under its id.
    EXPECT_EQ(out[901].size(), 2u);
  }
  std::vector<std::string> told;
  for (const std::string& text : enginetest::notices()) {
    Json::Value v;
    ASSERT_TRUE(EncodeUtil::getJsonValue(text, v));
    // Each notice is reduced to its path, msg_id and msg_errno; a refused case must show msg_id 3
    // and an errno starting with the case's cause.
    told.push_back(v["file_path"].asString() + " " + v["msg_id"].asString() + " " + v["msg_errno"].asString());
  }
  size_t refused = 0;
  for (const auto& c : cases) {
    if (c.told == nullptr) continue;
    ++refused;
    const std::string start = env.myFiles() + c.path + " 3 " + c.told;
    size_t n = 0;
    // rfind with position 0 acts as a prefix test.
    for (const std::string& t : told) n += t.rfind(start, 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, 1u) << start;
  }
  // Across both passes there is exactly one notice per refused case and none for the filed ones.
  EXPECT_EQ(told.size(), refused);
}

// parseFileInfoReply reads one own file and returns false once the server has removed it.
// getSvrFileInfoShared returns 0 for a user share, -1 when owner_type is 3, and 1 for the group
// answer. parseCreateFolderReply builds the new folder below env.myFiles() with type 0 and shared
// 255.
TEST(OneItemAnswers, OwnFileSharedFileAndCreatedFolder) {
  EngineEnv env;
  ShareFixture f;
  ASSERT_TRUE(env.ready() && f.s.ready());
  const int64_t a = f.s.server.putFile(f.s.ann, "/docs/a.txt", "hello");
  std::string text;
  ASSERT_EQ(f.s.net->getOneFileMeta(a, &text), 0);
  FileInfo out;
  ASSERT_TRUE(FileSyncUtil::parseFileInfoReply(out, ServerSession::parse(text)));
  EXPECT_EQ(out.file_path, env.myFiles() + "/docs/a.txt");
  EXPECT_EQ(out.file_id, a);
  // Each reply string from the network layer is released with freeString before text is reused.
  f.s.net->freeString(&text);
  f.s.server.remove(f.s.ann, "/docs/a.txt");
  ASSERT_EQ(f.s.net->getOneFileMeta(a, &text), 0);
  EXPECT_FALSE(FileSyncUtil::parseFileInfoReply(out, ServerSession::parse(text)));
  f.s.net->freeString(&text);

  ASSERT_EQ(f.s.net->getShareReceiveOfFile("user", f.plan, &text), 0);
  Json::Value shared = ServerSession::parse(text);
  f.s.net->freeString(&text);
  ASSERT_EQ(FileSyncUtil::getSvrFileInfoShared(out, shared), 0);
  EXPECT_EQ(out.file_path, env.shares() + "/bob/proj/plan.txt");
  EXPECT_EQ(out.authority, "preview|download");
  // In this reply, files is a single object rather than an array, so owner_type is set on it
  // directly.
  shared["files"]["owner_type"] = "3";
  EXPECT_EQ(FileSyncUtil::getSvrFileInfoShared(out, shared), -1);
  ASSERT_EQ(f.s.net->getShareReceiveOfFile("group", f.plan, &text), 0);
  EXPECT_EQ(FileSyncUtil::getSvrFileInfoShared(out, ServerSession::parse(text)), 1);
  f.s.net->freeString(&text);

  ASSERT_EQ(f.s.net->createFolder(0, "made", &text), 0);
  ASSERT_TRUE(FileSyncUtil::parseCreateFolderReply(ServerSession::parse(text), 0, out));
  f.s.net->freeString(&text);
  EXPECT_EQ(out.file_path, env.myFiles() + "/made");
  EXPECT_EQ(out.type, 0);
  EXPECT_EQ(out.shared, 255);
  EXPECT_EQ(out.file_id, f.s.server.find(f.s.ann, "/made")->id);
}

TEST(Options, ReconcileWithAFullListing) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addOption(mine(""), 1);
  env.addOption(mine("/sel"), 2, 10);
  env.addOption(mine("/off"), 0, 11);
  env.addOption(mine("/stale"), 1, 12);  // selected, no longer listed
  env.addOption(mine("/gone"), 0, 13);   // unselected, not listed, not on disk
  env.addOption(mine("/kept"), 0, 14);   // unselected, not listed, on disk
  orvatest::writeFile(env.myFiles() + "/kept/f", "");
  std::vector<FileInfo> listing;
  // Records are kept in the order the calls below add them, so some children come before their
  // parents.
  auto folder = [&](const std::string& rel, int64_t id) {
    FileInfo i = EngineEnv::record(env.myFiles() + rel, id, 0);
    listing.push_back(i);
  };
  folder("/sel", 10);
  folder("/sel/new", 20);
  folder("/off", 11);
  folder("/off/new", 21);
  folder("/new/deeper", 23);  // listed before its parent: still written after it
  folder("/new", 22);
  folder("/nofolder/x", 24);  // its parent has no row
  FileSyncUtil::refreshSyncOptions(listing, false);

  struct Expect {
    std::string path;
    int option;  // -1: no row
  } expected[] = {{mine(""), 1},         {mine("/sel"), 2},      {mine("/sel/new"), 1}, {mine("/off"), 0},
                  {mine("/off/new"), 0}, {mine("/new"), 1},      {mine("/new/deeper"), 1},
                  {mine("/stale"), -1},  {mine("/gone"), -1},    {mine("/kept"), 0},
                  {mine("/nofolder/x"), -1}};
  // The child of /sel, whose option is 2, gets 1, and the child of /off gets 0; new top-level
  // folders get 1. The selected /stale, no longer listed, is dropped, and the unselected /gone,
  // absent on disk, is dropped too. /kept stays because its folder exists on disk, and /nofolder/x
  // gets no row because its parent has none.
  for (const auto& e : expected) EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(e.path), e.option) << e.path;
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(23), 1);

  // A listing under a top without a row adds nothing below it.
  FileInfo g = EngineEnv::record(env.groups() + "/team/docs", 30, 0);
  g.shared = 2;
  FileSyncUtil::refreshSyncOptions({g}, true);
  // syncOptionExists returns 1 when no row exists, so neither the group folder nor the one below
  // it got a row.
  EXPECT_EQ(FileSyncUtil::syncOptionExists(grp("/team")), 1);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(grp("/team/docs")), 1);
}

// With no option rows at all, not even an area top, a listing adds none.
TEST(Options, AnEmptyTableStaysEmpty) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  FileSyncUtil::refreshSyncOptions({EngineEnv::record(env.myFiles() + "/a", 5, 0)}, false);
  EXPECT_EQ(env.rows("ov_cm_option_sync").size(), 0u);
}

TEST(Options, LookUpsDeletionsAndDefaults) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addOption(mine(""), 1);
  env.addOption(mine("/docs"), 1, 5);
  env.addOption(mine("/Docs/a"), 0, 6);
  env.addOption(mine("/docs2"), 2, 7);
  env.addOption(mine("/half"), 2, 8);
  // Every spelling of a path relative to the root finds the row; a full path does not.
  for (const std::string& p : {mine("/docs"), mine("/docs/"), mine("/docs").substr(1)}) {
    EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(p), 1) << p;
  }
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(env.myFiles() + "/docs"), -1);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/docs")), 0);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/none")), 1);
  // A non-numeric OPTION value reads back as 0 by id.
  ASSERT_TRUE(env.store->executeSql("UPDATE ov_cm_option_sync SET OPTION = 'yes' WHERE FILE_ID = '8'", nullptr));
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(8), 0);

  ErrorInfo error;
  // The row at /Docs/a holds option 0, so deleting it by path is refused with 7703.
  EXPECT_EQ(FileSyncUtil::deleteSyncOptionByPath(error, mine("/Docs/a"), false), 7703);
  EXPECT_EQ(error.msg, "没有选中,不能删除");
  // Deleting under id 5 removes /docs and the /Docs/a row below it, matched regardless of letter
  // case, and keeps /docs2 despite the shared prefix.
  EXPECT_EQ(FileSyncUtil::deleteSyncOptionsUnderId(5, error), 0);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/docs")), 1);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/Docs/a")), 1);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/docs2")), 0);

  // Defaults for folders new on the server.
  EXPECT_TRUE(FileSyncUtil::applyDefaultSyncOption(0, "", 9, env.myFiles() + "/docs2/new", 0));
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(9), 0);  // under a partly selected parent
  EXPECT_TRUE(FileSyncUtil::applyDefaultSyncOption(0, "", 10, env.myFiles() + "/fresh", 0));
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(10), 1);
  EXPECT_TRUE(FileSyncUtil::applyDefaultSyncOption(0, "", 11, env.myFiles() + "/fresh", 0));
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(11), -1);  // an existing choice stays
  // Type 1 is a file, which gets no default, so the call returns false.
  EXPECT_FALSE(FileSyncUtil::applyDefaultSyncOption(0, "", 12, env.myFiles() + "/file.txt", 1));
  // For a share, the owner folder for eve is selected first, and the new folder below it then
  // inherits 1.
  EXPECT_TRUE(FileSyncUtil::applyDefaultSyncOption(1, "eve", 13, env.shares() + "/eve/plans", 0));
  EXPECT_EQ(FileSyncUtil::getSyncOptionByPath(received("/eve")), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(13), 1);  // below the owner folder just selected

  // Given a file path with type 1, the option row of its containing folder /fresh is removed.
  EXPECT_EQ(FileSyncUtil::removeSyncOptionOfDir(env.myFiles() + "/fresh/x.txt", 1, error), 0);
  EXPECT_EQ(FileSyncUtil::syncOptionExists(mine("/fresh")), 1);
}

// The incremental listing selects new folders under a selected parent and deselects them under an
// unselected one. It leaves entries below an unselected folder out of the result and deletes rows
// of items removed on the server. The repeat filter then compares each reply with
// previousUpdatesReply.
TEST(IncrementalListing, DefaultsDeletionsAndTheRepeatFilter) {
  EngineEnv env;
  ServerSession s;
  ASSERT_TRUE(env.ready() && s.ready());
  env.addOption(mine(""), 1);
  env.addOption(mine("/docs"), 1, 902);
  env.addOption(mine("/off"), 0, 903);
  s.server.mkdir(s.ann, "/docs");
  s.server.mkdir(s.ann, "/off");
  const int64_t newer = s.server.mkdir(s.ann, "/docs/newer");
  const int64_t hidden = s.server.mkdir(s.ann, "/off/hidden");
  const int64_t old = s.server.mkdir(s.ann, "/off/old");
  env.addFile(EngineEnv::record(env.myFiles() + "/off/old", old, 0));
  s.server.remove(s.ann, "/off/old");

  FileInfoMap out;
  FileSyncUtil::parsePersonListing(out, s.ownUpdates("2000-01-01 00:00:00"), false);
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(newer), 1);
  EXPECT_EQ(FileSyncUtil::getSyncOptionById(hidden), 0);
  EXPECT_EQ(out.count(newer), 1u);
  EXPECT_EQ(out.count(hidden), 0u);
  EXPECT_EQ(out.count(old), 0u);
  EXPECT_TRUE(env.fileRow(env.myFiles() + "/off/old").isNull());

  // The repeat filter against the previous answer.
  std::string first;
  ASSERT_EQ(s.net->getFilesUpdates(s.ann, "2000-01-01 00:00:00", &first), 0);
  // The filter compares against this global, so the first answer is stored there before it is
  // filtered against itself.
  previousUpdatesReply = first;
  std::string filtered;
  int changed = -1;
  FileSyncUtil::filterRepeatedListing(filtered, first, changed);
  // A reply equal to the stored one gives changed 0 and an empty files array with result success.
  EXPECT_EQ(changed, 0);
  Json::Value v = ServerSession::parse(filtered);
  EXPECT_TRUE(v["files"].isArray() && v["files"].empty());
  EXPECT_EQ(v["result"].asString(), "success");

  const int64_t added = s.server.putFile(s.ann, "/docs/new.txt", "n");
  std::string second;
  ASSERT_EQ(s.net->getFilesUpdates(s.ann, "2000-01-01 00:00:00", &second), 0);
  // Its "total" differs from the previous answer's: nothing is filtered.
  FileSyncUtil::filterRepeatedListing(filtered, second, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(filtered, second);
  // With the other members equal, only the new entry is kept.
  Json::Value same = ServerSession::parse(second);
  // Copying the old total leaves the two replies differing only in the added entry.
  same["total"] = ServerSession::parse(first)["total"];
  FileSyncUtil::filterRepeatedListing(filtered, EncodeUtil::toJsonText(same), changed);
  EXPECT_EQ(changed, 1);
  v = ServerSession::parse(filtered);
  ASSERT_EQ(v["files"].size(), 1u);
  EXPECT_EQ(v["files"][0]["id"].asString(), std::to_string(added));

  Json::Value before = ServerSession::parse(first);
  before["files"][0]["extra"] = "1";
  // The stored reply now differs in an existing entry, so the new reply is returned whole.
  previousUpdatesReply = EncodeUtil::toJsonText(before);
  FileSyncUtil::filterRepeatedListing(filtered, second, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(filtered, second);
  // clearLastListing empties previousUpdatesReply.
  FileSyncUtil::clearLastListing();
  EXPECT_TRUE(previousUpdatesReply.empty());
  s.net->freeString(&first);
  s.net->freeString(&second);
}

// isSyncPath is asked about each path twice, once with walking on and once off. Paths outside
// every area, the root and files at the root give 1 in both modes, while a file directly under the
// my-files top gives 0 in both.
TEST(SelectionTest, IsSyncPathInBothModes) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addOption(mine(""), 1);
  env.addOption(mine("/a"), 0);
  env.addOption(received(""), 1);
  env.addOption(received("/bob"), 1, 0);
  env.addOption(received("/bob/docs"), 1);
  env.addOption(grp(""), 1);
  struct Case {
    std::string path;
    int type;
    int walk, noWalk;
  } cases[] = {
      {env.myFiles() + "/b", 0, 0, -1},
      {env.myFiles() + "/a/c", 0, 1, -1},
      {env.myFiles() + "/a", 0, 1, 1},
      {env.myFiles() + "/x.txt", 1, 0, 0},
      {env.myFiles(), 0, 1, 1},
      {env.root(), 0, 1, 1},
      {env.root() + "/x.txt", 1, 1, 1},
      {env.shares() + "/bob", 0, 0, 1},
      {env.shares() + "/bob", 2, 0, 1},
      {env.shares() + "/bob/docs", 0, 0, 0},
      {env.groups() + "/g/f", 0, 1, -1},
      {env.groups() + "/g/f/sub", 0, 0, -1},
      {"/elsewhere/x", 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileSyncUtil::isSyncPath(c.path, c.type, true), c.walk);
    EXPECT_EQ(FileSyncUtil::isSyncPath(c.path, c.type, false), c.noWalk);
  }
  // With the store pointer cleared, the same path gives -1 without walking and 1 with it.
  m_s_db_manager_i = nullptr;
  EXPECT_EQ(FileSyncUtil::isSyncPath(env.myFiles() + "/b", 0, false), -1);
  EXPECT_EQ(FileSyncUtil::isSyncPath(env.myFiles() + "/b", 0, true), 1);
}

// getServerPath strips the my-files prefix and gives an empty path for the top itself.
// getSvrFilePath picks the share root that is a whole-segment prefix, so bobby/x maps to /bobby,
// not /bob, and Bob matches /bob in the row's spelling. It clears root and rel when no root
// matches, and returns false for the root itself.
TEST(ServerPaths, AreaRootsAndTheDeepestShareRoot) {
  EngineEnv env;
  ASSERT_TRUE(env.ready());
  env.addOption(received("/bob"), 1, 0);
  env.addOption(received("/bobby"), 1, 0);
  std::string out, root, rel;
  FileSyncUtil::getServerPath(out, env.myFiles() + "/docs/a.txt");
  EXPECT_EQ(out, "docs/a.txt");
  FileSyncUtil::getServerPath(out, env.myFiles());
  EXPECT_EQ(out, "");
  ASSERT_TRUE(FileSyncUtil::getSvrFilePath(root, env.shares() + "/bobby/x/y.txt", rel));
  EXPECT_EQ(root, env.shares() + "/bobby");
  EXPECT_EQ(rel, "x/y.txt");
  ASSERT_TRUE(FileSyncUtil::getSvrFilePath(root, env.shares() + "/Bob/x", rel));
  EXPECT_EQ(root, env.shares() + "/bob");
  EXPECT_FALSE(FileSyncUtil::getSvrFilePath(root, env.shares() + "/eve/x", rel));
  EXPECT_TRUE(root.empty() && rel.empty());
  EXPECT_FALSE(FileSyncUtil::getSvrFilePath(root, env.shares() + "/bob", rel));
}

// getLatestMtime returns the latest mtime text among the entries, skips an entry without one, and
// gives an empty string for a null reply. nextSecondTimeText rolls over the year, and for
// unparsable text it gives formatTime(1).
TEST(ListingTimes, NewestTimeAndTheSecondAfter) {
  Json::Value reply(Json::objectValue);
  for (const char* t : std::vector<const char*>{"2013-10-06 09:59:59", "2013-10-06 10:00:00", nullptr}) {
    Json::Value e(Json::objectValue);
    if (t) e["mtime"] = t;
    reply["files"].append(e);
  }
  EXPECT_EQ(FileSyncUtil::getLatestMtime(reply), "2013-10-06 10:00:00");
  EXPECT_EQ(FileSyncUtil::getLatestMtime(Json::Value()), "");
  std::string next;
  FileSyncUtil::nextSecondTimeText("2013-12-31 23:59:59", next);
  EXPECT_EQ(next, "2014-01-01 00:00:00");
  FileSyncUtil::nextSecondTimeText("garbage", next);
  EXPECT_EQ(next, FileFolderUtil::formatTime(1));
}

}  // namespace
