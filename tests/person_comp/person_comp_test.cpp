// The own-files comparer on the real local store, a real sync folder and the
// test server's listings (requested through the real server-request library):
// every decision table row by row, the local-only rules, case clashes, the
// listing with its repeat handling, and the stop flag.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "engine/engine_env.h"
#include "include/i_net_control.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"
#include "synccore/imp_person_data_comp.h"
#include "testserver/test_server.h"
#include "transfer/raw_http_peer.h"

namespace {

using enginetest::EngineEnv;

// Contents by name; "short" stands only as a hash of fewer than 32 characters.
std::string content(const std::string& name) {
  // Every name other than "edit" is its own content, so "server" yields the 6-byte content the
  // table's server file holds, and "upper" and "lower" yield 5-byte files.
  if (name == "edit") return "edited locally";
  return name;
}

// An empty name gives an empty hash, which stands for no hash. "short" gives the 3-character "abc"
// without touching the disk. Any other name is written to a scratch file and hashed with
// FileFolderUtil::getFileMd5, so the value matches a hash of the same content read from a real
// file.
std::string md5Of(const std::string& name) {
  if (name.empty()) return std::string();
  if (name == "short") return "abc";
  orvatest::TempDir d("md5");
  orvatest::writeFile(d / "x", content(name));
  return FileFolderUtil::getFileMd5(EncodeUtil::utf8ToWide(d / "x"));
}

// One server for the whole program; each test logs in as a user of its own.
testserver::TestServer& sharedServer() {
  // The function-local static is built on the first call and lives to the end of the program.
  // Tests therefore share its state, and SetUp clears requests and faults and gives each test a
  // new user.
  static testserver::TestServer server;
  return server;
}

// Fixture that sets up a logged-in network control, a fresh user on the shared server, a reset
// sync time and listing memory, and a selected 我的文件 folder before each comparer test.
class PersonComp : public ::testing::Test {
 protected:
  // The order matters. The server must run before the control is initialised with its host and
  // port. The login must succeed before the control is published in m_s_net_control_i, which the
  // comparer's listing calls go through.
  void SetUp() override {
    ASSERT_TRUE(env.ready());
    // The server is started only once per program; later tests find it running.
    if (!srv.running()) ASSERT_TRUE(srv.start());
    srv.clearRequests();
    srv.clearFaults();
    // The static counter makes each test's user name unique ("ann1", "ann2", …), so files and
    // listings from earlier tests never reach this one.
    static int users = 0;
    const std::string name = "ann" + std::to_string(++users);
    ann = srv.addUser("corp", name, "pw");
    ASSERT_TRUE(netLib.open("OV_Transfer")) << netLib.lastError();
    auto create = netLib.function<INetControl* (*)()>("createINetControl");
    ASSERT_NE(create, nullptr);
    net = create();
    // The control receives no parameter manager here; only the host and client version below are
    // set.
    net->setParamManager(nullptr);
    Json::Value init(Json::objectValue);
    init["domain_host"] = srv.hostPort();
    init["client_version"] = "1.0.0.1";
    // The init string is a compact JSON object naming the test server as domain_host.
    ASSERT_TRUE(net->init(Json::FastWriter().write(init)));
    std::string reply;
    ASSERT_EQ(net->login(name, "pw", "corp", &reply), 0) << reply;
    net->freeString(&reply);
    // The global is the control the comparer uses. ListingFailuresComeBackAsTheirCodes clears it
    // to show that a missing control yields 7704.
    m_s_net_control_i = net;
    env.params->setUserId(ann);
    // The empty last sync time and the cleared last listing keep repeat counting in
    // RepeatedChangedAnswersMoveTheSyncTimeOnwards from carrying over between tests.
    env.params->setLastSyncTime("");
    lastSyncTimeCopy.clear();
    FileSyncUtil::clearLastListing();
    // Option 1 on the empty path selects the 我的文件 folder itself. Rows marked unselected later
    // override this with option 0.
    select("", 1);
  }
  void TearDown() override {
    // Resets the global stop flag, which TheStopFlagEndsEveryStep sets, and drops the pointer to
    // this test's control, so no later test sees either.
    syncStopFlag = false;
    m_s_net_control_i = nullptr;
  }

  // Maps a path below 我的文件 on the server to the sync folder on disk; for example "/a.txt" becomes
  // env.myFiles() + "/a.txt".
  std::string local(const std::string& serverPath) const { return env.myFiles() + serverPath; }

  // A selection row for a path below 我的文件 ("" the folder itself).
  void select(const std::string& serverPath, int option) {
    SyncOptionRecord r;
    // The stored path is rooted at the my-files folder name. "/g" becomes "/" + FOLDER_MY_FILES +
    // "/g", and "" names the folder itself.
    r.file_path = "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES) + serverPath;
    r.option = option;
    ASSERT_TRUE(FileSyncUtil::setSyncOption(r));
  }

  // What the disk holds at a path: "-" nothing, "/" a folder, else a file of
  // that content name.
  static void place(const std::string& path, const std::string& what) {
    // The in-use mark is cleared first, so a file left busy by an earlier place() can be removed.
    // Whatever stood at the path is then removed before the new state is placed.
    platform::setFileInUseForTest(path, false);
    orvatest::removeTree(path);
    if (what == "-") return;
    if (what == "busy") {  // a file whose MD5 cannot be read
      // The busy file holds real "base" content, but the in-use mark keeps its MD5 from being
      // read.
      orvatest::writeFile(path, content("base"));
      platform::setFileInUseForTest(path, true);
      return;
    }
    if (what == "/") {
      // The parent must already exist; a failed mkdir stops the test.
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      return;
    }
    orvatest::writeFile(path, content(what));
  }

  // Runs the listing and the local load of one pass.
  void listAndLoad(ImpPersonDataComp& comp, bool full) {
    // The listing mode has to be set before syncRequest. Both calls must return 0, or the pass
    // stops with the comparer's error message.
    comp.fullListing = full;
    ASSERT_EQ(comp.syncRequest(), 0) << comp.lastError.msg;
    ASSERT_EQ(comp.loadLocalData(), 0) << comp.lastError.msg;
  }

  // Small rows come first and big rows are appended after them. The expected strings in the tables
  // follow that order.
  std::vector<SyncAction> queued() {
    std::vector<SyncAction> all, big;
    EXPECT_TRUE(FileSyncUtil::readSyncSmallRows(all));
    EXPECT_TRUE(FileSyncUtil::readSyncBigRows(big));
    all.insert(all.end(), big.begin(), big.end());
    return all;
  }

  EngineEnv env;
  testserver::TestServer& srv = sharedServer();
  int64_t ann = 0;
  platform::DynamicLibrary netLib;
  INetControl* net = nullptr;
};

// Names one side of an action by the records it came from.
std::string side(int64_t id, const std::string& path, const FileInfo& l, const FileInfo& s) {
  // Matches are tried from the most specific to the least. An action carrying L's id with S's path
  // reads "LS", id -1 with L's path reads "-L", and id 0 with an empty path reads "-" (no second
  // side). Anything else is printed as "?id:path", so a mismatch shows its raw values in the
  // failure.
  if (id == l.file_id && path == l.file_path) return "L";
  if (id == s.file_id && path == s.file_path) return "S";
  if (id == l.file_id && path == s.file_path) return "LS";
  if (id == -1 && path == l.file_path) return "-L";
  if (id == -1 && path == s.file_path) return "-S";
  if (id == 0 && path.empty()) return "-";
  return "?" + std::to_string(id) + ":" + path;
}

// "action/position/confilict first second size", actions joined by "; ".
std::string describe(const std::vector<SyncAction>& actions, const FileInfo& l, const FileInfo& s) {
  // Each action renders as, for example, "delete/localDB/0 L - 0": action, position, the conflict
  // flag as a number, the first side, the second side and the size. An empty action list renders
  // as "".
  std::ostringstream out;
  for (size_t i = 0; i < actions.size(); ++i) {
    const SyncAction& a = actions[i];
    if (i) out << "; ";
    out << a.action << "/" << a.position << "/" << int(a.confilict) << " " << side(a.file_id, a.file_path, l, s)
        << " " << side(a.new_file_id, a.new_file_path, l, s) << " " << a.size;
  }
  return out.str();
}

// Where L and S have one id and one path, a side the table names by S
// reads back as L.
std::string coincide(const std::string& expect, const FileInfo& l, const FileInfo& s) {
  // When L is at S's path with S's id, side() always answers L first, so any expected S must be
  // read as L. For example, "rename/server/0 L S 11" becomes "rename/server/0 L L 11". Splitting
  // on whitespace and rejoining with single spaces keeps the "; " separators intact.
  if (l.file_id != s.file_id || l.file_path != s.file_path) return expect;
  std::istringstream in(expect);
  std::string word, out;
  while (in >> word) {
    if (word == "S" || word == "LS") word = "L";
    if (word == "-S") word = "-L";
    if (word == "S;") word = "L;";
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// One row of a decision table. The server item S ("/f" folder, "/a.txt" file
// of content "server", 6 bytes) and the local record L (by S's id, or P by
// path, or the record R of a local-only rule) with the disk at L's path.
struct Row {
  // The row name is also the test name (through rowName) and what PrintTo shows.
  const char* name;
  int sType;          // -1 no server item, 0 folder, 1 file
  bool sDeleted;      // status "2" on the server
  char l;             // 'S' S's id, 'n' -1, 'o' another server id, 'k' id 5, '0' no local record
  bool lSame;         // L at S's path (else "/g" or "/b.txt")
  int lType;          // 0 folder, 1 file
  // An empty tag leaves the record unchanged (changed = 0). Any tag marks it changed.
  const char* tag;
  const char* lOld;   // content names of the hashes ("" none)
  const char* lNew;
  const char* disk;   // "-" nothing, "/" a folder, "busy" an unreadable file, else a file's content name
  const char* again;  // the disk at the second look, or null for unchanged
  bool full;          // the pass takes the full listing
  bool unselected;    // L's folder is not selected for sync
  // The expected queue in describe() form; "" means nothing is queued.
  const char* expect;
};

// gtest prints the row by its name instead of dumping the struct's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// gtest accepts only letters, digits and underscores in parameter names. For example, "N-A2
// renamed here" becomes "N_A2_renamed_here". The cast keeps isalnum defined for bytes above 127.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  std::string n = info.param.name;
  for (char& c : n) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// Runs one table row: it builds S on the server, L in the local store and the disk state, then
// lists, loads and runs one comparer step.
class Tables : public PersonComp, public ::testing::WithParamInterface<Row> {
 protected:
  void run(const std::function<int(ImpPersonDataComp&)>& step) {
    const Row& r = GetParam();
    // S's path is a folder when S is a folder, or when there is no S and L is a folder. For
    // example, the local folder rules (sType -1, lType 0) use "/f".
    const bool folder = r.sType == 0 || (r.sType < 0 && r.lType == 0);
    const std::string sPath = folder ? "/f" : "/a.txt";
    FileInfo s;
    s.file_path = local(sPath);
    if (r.sType >= 0) {
      // The item is created first and removed afterwards when sDeleted is set, so it has a real id
      // and the listing carries it as deleted.
      s.file_id = r.sType == 0 ? srv.mkdir(ann, sPath) : srv.putFile(ann, sPath, "server");
      if (r.sDeleted) ASSERT_TRUE(srv.remove(ann, sPath));
      s.size = r.sType == 0 ? 0 : 6;
    }
    FileInfo l;
    // With no local record, -999 and the empty path keep side() from ever naming L.
    l.file_id = -999;
    if (r.l != '0') {
      const std::string lPath = r.lSame ? sPath : (r.lType == 0 ? "/g" : "/b.txt");
      // 'S' takes S's id, 'n' -1, 'o' 900 and 'k' 5, as the field comment lists.
      const int64_t id = r.l == 'S' ? s.file_id : r.l == 'n' ? -1 : r.l == 'o' ? 900 : 5;
      l = EngineEnv::record(local(lPath), id, r.lType, md5Of(r.lOld));
      FileInfo::setHash(l.hash_new, md5Of(r.lNew));
      l.tag = r.tag;
      l.changed = l.tag.empty() ? 0 : 1;
      // Folders have size 0. A file has size 6 when its old hash is "server" and 11 otherwise. For
      // example, E-2 (lOld "base") expects "create/server/0 L - 11".
      l.size = r.lType == 0 ? 0 : std::string(r.lOld) == "server" ? 6 : 11;
      env.addFile(l);
      // An unselected folder deselects its own path. An unselected file deselects the whole 我的文件
      // root, so the file's folder is not selected.
      if (r.unselected) select(r.lType == 0 ? lPath : "", 0);
    }
    // The disk state goes at L's path when there is a local record, and at S's path otherwise.
    const std::string at = r.l != '0' ? l.file_path : s.file_path;
    place(at, r.disk);

    ImpPersonDataComp comp;
    // The hook swaps the disk state just before the comparer looks a second time. For example, D-5
    // starts with a "base" file that is gone at the second look and ends as DROP.
    if (r.again) comp.beforeReprobe = [&](const std::string&) { place(at, r.again); };
    comp.fullListing = r.full;
    // Local-only rules have no server item, so they skip the listing and only load local data.
    if (r.sType >= 0) ASSERT_EQ(comp.syncRequest(), 0) << comp.lastError.msg;
    ASSERT_EQ(comp.loadLocalData(), 0) << comp.lastError.msg;
    EXPECT_EQ(step(comp), 0);
    EXPECT_EQ(describe(queued(), l, s), coincide(r.expect, l, s));
  }
};

using FolderTables = Tables;
using FileTables = Tables;
using LocalFolderRules = Tables;
using LocalFileRules = Tables;

// Each parameterised suite drives one comparer step over the same setup.
TEST_P(FolderTables, QueuesTheRowsActions) {
  run([](ImpPersonDataComp& c) { return c.folderComp(); });
}
TEST_P(FileTables, QueuesTheRowsActions) {
  run([](ImpPersonDataComp& c) { return c.fileComp(); });
}
TEST_P(LocalFolderRules, QueuesTheRulesActions) {
  run([](ImpPersonDataComp& c) { return c.localFolderComp(); });
}
TEST_P(LocalFileRules, QueuesTheRulesActions) {
  run([](ImpPersonDataComp& c) { return c.localFileComp(); });
}

// Only L's local database row is dropped; there is no second side and the size is 0.
const char* const DROP = "delete/localDB/0 L - 0";

// clang-format off
INSTANTIATE_TEST_SUITE_P(D, FolderTables, ::testing::Values(
  Row{"D-1", 0, true, 'S', true, 0, "", "", "", "-", nullptr, false, false, DROP},
  Row{"D-2", 0, true, 'S', false, 0, "delete", "", "", "/", nullptr, false, false, DROP},
  Row{"D-3", 0, true, 'S', false, 0, "", "", "", "/", nullptr, false, false, "rename/local/0 L S 0"},
  Row{"D-4", 0, true, 'S', true, 0, "", "", "", "/", nullptr, false, false, "delete/local/0 L - 0"},
  Row{"D-5", 0, true, 'S', true, 0, "", "", "", "base", "-", false, false, DROP},
  Row{"D-6", 0, true, 'S', true, 0, "", "", "", "base", nullptr, false, false, "delete/local/1 L S 0"}),
  rowName);

// Rows where S is a live server folder and L carries S's id, either at another path (A) or at S's
// path (B).
INSTANTIATE_TEST_SUITE_P(N, FolderTables, ::testing::Values(
  Row{"N-A1", 0, false, 'S', false, 0, "", "", "", "-", nullptr, false, false, "delete/localDB/0 L - 0; create/local/0 S - 0"},
  Row{"N-A2", 0, false, 'S', false, 0, "", "", "", "/", nullptr, false, false, "rename/local/0 L S 0"},
  Row{"N-A2 renamed here", 0, false, 'S', false, 0, "rename", "", "", "/", nullptr, false, false, "rename/server/0 L L 0"},
  Row{"N-A3", 0, false, 'S', false, 0, "", "", "", "base", "-", false, false, ""},
  Row{"N-A4", 0, false, 'S', false, 0, "", "", "", "base", nullptr, false, false, "create/local/1 L S 0"},
  Row{"N-B1", 0, false, 'S', true, 0, "delete", "", "", "-", nullptr, false, false, "delete/server/0 L - 0"},
  Row{"N-B2", 0, false, 'S', true, 0, "", "", "", "-", nullptr, false, false, "delete/localDB/0 L - 0; create/local/0 S - 0"},
  Row{"N-B3 in step", 0, false, 'S', true, 0, "", "", "", "/", nullptr, false, false, ""},
  Row{"N-B3 pending", 0, false, 'S', true, 0, "modify", "", "", "/", nullptr, false, false, "modify/localDB/0 L - 0"},
  Row{"N-B4", 0, false, 'S', true, 0, "", "", "", "base", "-", false, false, ""},
  Row{"N-B5", 0, false, 'S', true, 0, "", "", "", "base", nullptr, false, false, "create/local/1 L S 0"}),
  rowName);

// Rows with a server folder and no local record at all.
INSTANTIATE_TEST_SUITE_P(O, FolderTables, ::testing::Values(
  Row{"O-1", 0, true, '0', true, 0, "", "", "", "-", nullptr, false, false, ""},
  Row{"O-2", 0, false, '0', true, 0, "", "", "", "-", nullptr, false, false, "create/local/0 S - 0"},
  Row{"O-3", 0, false, '0', true, 0, "", "", "", "/", nullptr, false, false, "create/local/0 S - 0"},
  Row{"O-3 gone", 0, false, '0', true, 0, "", "", "", "base", "-", false, false, "create/local/0 S - 0"},
  Row{"O-4", 0, false, '0', true, 0, "", "", "", "base", nullptr, false, false, "create/local/1 -S S 0"}),
  rowName);

// Rows where S is a file the server lists as deleted and L carries S's id.
INSTANTIATE_TEST_SUITE_P(E, FileTables, ::testing::Values(
  Row{"E-1", 1, true, 'S', true, 1, "", "server", "", "-", nullptr, false, false, DROP},
  Row{"E-2", 1, true, 'S', false, 1, "", "base", "", "base", nullptr, false, false, "create/server/0 L - 11"},
  Row{"E-3", 1, true, 'S', true, 1, "", "base", "", "/", nullptr, false, false, "create/server/0 -L - 0"},
  Row{"E-4", 1, true, 'S', true, 1, "", "base", "", "base", "/", false, false, DROP},
  Row{"E-5", 1, true, 'S', true, 1, "", "", "", "server", nullptr, false, false, "delete/local/0 LS - 11"},
  Row{"E-5 unreadable file", 1, true, 'S', true, 1, "", "", "", "busy", nullptr, false, false, "create/server/0 LS - 11"},
  Row{"E-6", 1, true, 'S', true, 1, "", "base", "edit", "edit", nullptr, false, false, "create/server/0 LS - 11"}),
  rowName);

// Rows with a live server file and L carrying S's id, at S's path (A) or at "/b.txt" (B).
INSTANTIATE_TEST_SUITE_P(F, FileTables, ::testing::Values(
  Row{"F-A1", 1, false, 'S', true, 1, "delete", "server", "", "-", nullptr, false, false, "delete/server/0 S - 6"},
  Row{"F-A2", 1, false, 'S', true, 1, "delete", "base", "", "-", nullptr, false, false, "delete/localDB/0 L - 0; create/local/0 S - 6"},
  Row{"F-A3", 1, false, 'S', true, 1, "", "base", "", "-", nullptr, false, false, "create/local/0 S - 6"},
  Row{"F-A4 in step", 1, false, 'S', true, 1, "", "server", "", "server", nullptr, false, false, ""},
  Row{"F-A4 pending", 1, false, 'S', true, 1, "modify", "base", "server", "server", nullptr, false, false, "modify/localDB/0 S - 6"},
  Row{"F-A4 short hash", 1, false, 'S', true, 1, "", "short", "", "server", nullptr, false, false, "modify/localDB/0 S - 6"},
  Row{"F-A5", 1, false, 'S', true, 1, "", "base", "", "base", nullptr, false, false, "create/local/0 S - 6"},
  Row{"F-A6", 1, false, 'S', true, 1, "modify", "server", "edit", "edit", nullptr, false, false, "modify/server/0 L - 6"},
  Row{"F-A6 both changed", 1, false, 'S', true, 1, "modify", "base", "edit", "edit", nullptr, false, false, "modify/server/1 L S 11"},
  Row{"F-A6 unreadable file", 1, false, 'S', true, 1, "", "", "", "busy", nullptr, false, false, "modify/server/1 L S 11"},
  Row{"F-A7", 1, false, 'S', true, 1, "", "base", "", "/", nullptr, false, false, "create/local/1 L S 6"},
  Row{"F-A8", 1, false, 'S', true, 1, "", "base", "", "/", "-", false, false, ""},
  Row{"F-B1", 1, false, 'S', false, 1, "", "base", "", "-", nullptr, false, false, "delete/localDB/0 L - 0; create/local/0 S - 6"},
  Row{"F-B2", 1, false, 'S', false, 1, "", "base", "", "/", nullptr, false, false, "rename/local/1 L S 6"},
  Row{"F-B3", 1, false, 'S', false, 1, "", "base", "", "base", "-", false, false, ""},
  Row{"F-B4", 1, false, 'S', false, 1, "rename", "", "", "server", nullptr, false, false, "rename/server/0 L S 11"},
  Row{"F-B5", 1, false, 'S', false, 1, "", "", "", "server", nullptr, false, false, "rename/local/0 L S 11"},
  Row{"F-B6", 1, false, 'S', false, 1, "", "base", "", "base", nullptr, false, false, "rename/local/0 L S 6"},
  Row{"F-B7", 1, false, 'S', false, 1, "modify", "server", "edit", "edit", nullptr, false, false, "rename/server/0 L S 0"},
  Row{"F-B7 both changed", 1, false, 'S', false, 1, "modify", "base", "edit", "edit", nullptr, false, false, "rename/server/1 L S 0"}),
  rowName);

// Rows whose local record is unsynced (id -1), belongs to another id (900), or is absent.
INSTANTIATE_TEST_SUITE_P(G, FileTables, ::testing::Values(
  Row{"G-1", 1, true, 'n', true, 1, "", "", "", "base", nullptr, false, false, ""},
  Row{"G-2", 1, false, '0', true, 1, "", "", "", "-", nullptr, false, false, "create/local/0 S - 6"},
  Row{"G-3", 1, false, 'n', true, 1, "create", "", "server", "server", nullptr, false, false, "rename/localDB/0 L S 6"},
  Row{"G-4", 1, false, 'n', true, 1, "", "base", "", "base", nullptr, false, false, "rename/local/0 L S 6"},
  Row{"G-5", 1, false, 'o', true, 1, "modify", "base", "edit", "edit", nullptr, false, false, "create/local/1 L S 6"},
  Row{"G-6", 1, false, 'n', true, 1, "modify", "server", "edit", "edit", nullptr, false, false, "create/server/0 L - 6"},
  Row{"G-6 never synced", 1, false, 'n', true, 1, "create", "", "edit", "edit", nullptr, false, false, "create/local/1 L S 6"},
  Row{"G-7", 1, false, 'n', true, 1, "create", "", "", "/", nullptr, false, false, "create/local/1 L S 6"},
  Row{"G-8", 1, false, 'n', true, 1, "delete", "base", "", "-", nullptr, false, false, "delete/server/0 L - 6; create/local/0 S - 6"},
  Row{"G-9", 1, false, 'n', true, 1, "", "base", "", "-", nullptr, false, false, "delete/localDB/0 L - 0; create/local/0 S - 6"}),
  rowName);

// Local-only rules: R is L, the server lists nothing.
INSTANTIATE_TEST_SUITE_P(LocalFolder, LocalFolderRules, ::testing::Values(
  Row{"rule 1 full listing without R", -1, false, 'k', true, 0, "modify", "", "", "/", nullptr, true, false, "delete/local/0 L - 0"},
  Row{"rule 1 full listing without R, folder gone", -1, false, 'k', true, 0, "modify", "", "", "-", nullptr, true, false, DROP},
  Row{"rule 3 not selected", -1, false, 'k', true, 0, "modify", "", "", "/", nullptr, false, true, DROP},
  Row{"rule 4 deleted", -1, false, 'k', true, 0, "delete", "", "", "-", nullptr, false, false, "delete/server/0 L - 0"},
  Row{"rule 5 never synced and gone", -1, false, 'n', true, 0, "create", "", "", "-", nullptr, false, false, "delete/localDB/0 L - 0"},
  Row{"rule 6 renamed before its first sync", -1, false, 'n', true, 0, "rename", "", "", "/", nullptr, false, false, "create/server/0 L - 0"},
  Row{"rule 7 renamed", -1, false, 'k', true, 0, "rename", "", "", "/", nullptr, false, false, "rename/server/0 L L 0"},
  Row{"rule 8 created", -1, false, 'n', true, 0, "create", "", "", "/", nullptr, false, false, "create/server/0 L - 0"},
  Row{"rule 9 created and synced", -1, false, 'k', true, 0, "create", "", "", "/", nullptr, false, false, ""},
  Row{"rule 10 created, synced, no folder", -1, false, 'k', true, 0, "create", "", "", "base", nullptr, false, false, DROP},
  Row{"rule 11 other tag", -1, false, 'k', true, 0, "modify", "", "", "/", nullptr, false, false, ""}),
  rowName);

// Local file rules: R is L at "/a.txt" with id 5 or -1, and nothing is listed.
INSTANTIATE_TEST_SUITE_P(LocalFile, LocalFileRules, ::testing::Values(
  Row{"rule 2 not selected", -1, false, 'k', true, 1, "modify", "base", "", "base", nullptr, false, true, DROP},
  Row{"rule 3 deleted", -1, false, 'k', true, 1, "delete", "base", "", "-", nullptr, false, false, "delete/server/0 L - 11"},
  Row{"rule 4 never synced and gone", -1, false, 'n', true, 1, "create", "", "edit", "-", nullptr, false, false, "delete/localDB/0 L - 11"},
  Row{"rule 5 never synced", -1, false, 'n', true, 1, "create", "", "edit", "edit", nullptr, false, false, "create/server/0 L - 11"},
  Row{"rule 6 now a folder", -1, false, 'n', true, 1, "create", "", "edit", "/", nullptr, false, false, "create/server/0 L - 0"},
  Row{"rule 7 renamed", -1, false, 'k', true, 1, "rename", "base", "", "base", nullptr, false, false, "rename/server/0 L L 11"},
  Row{"rule 7 unchanged", -1, false, 'k', true, 1, "modify", "base", "", "base", nullptr, false, false, "modify/localDB/0 L - 11"},
  Row{"rule 7 unchanged in step", -1, false, 'k', true, 1, "", "base", "", "base", nullptr, true, false, ""},
  Row{"rule 7 changed", -1, false, 'k', true, 1, "modify", "base", "edit", "edit", nullptr, false, false, "modify/server/0 L - 11"},
  Row{"rule 7 unreadable file", -1, false, 'k', true, 1, "modify", "", "", "busy", nullptr, false, false, "modify/server/0 L - 11"},
  Row{"rule 8 now a folder", -1, false, 'k', true, 1, "modify", "base", "", "/", nullptr, false, false, "delete/localDB/0 L - 0; create/server/0 L - 0"},
  Row{"rule 9 gone", -1, false, 'k', true, 1, "modify", "base", "", "-", nullptr, false, false, DROP}),
  rowName);
// clang-format on

// ---- beyond single rows ----

TEST_F(PersonComp, AFolderDeletedHereTagsEveryRecordBelowIt) {
  const int64_t f = srv.mkdir(ann, "/f");
  const int64_t a = srv.putFile(ann, "/f/a.txt", "server");
  FileInfo folder = EngineEnv::record(local("/f"), f, 0);
  folder.tag = "delete";
  folder.changed = 1;
  env.addFile(folder);
  // This record is synced and unchanged, so only the folder's deletion can tag it.
  env.addFile(EngineEnv::record(local("/f/a.txt"), a, 1, md5Of("server")));
  // "/fx.txt" shares the prefix "/f" but not "/f/", so it must not be tagged as lying below the
  // folder.
  env.addFile(EngineEnv::record(local("/fx.txt"), 77, 1, md5Of("base")));
  ImpPersonDataComp comp;
  listAndLoad(comp, false);
  ASSERT_EQ(comp.folderComp(), 0);
  EXPECT_EQ(env.fileRow(local("/f/a.txt"))["tag"].asString(), "delete");
  EXPECT_EQ(env.fileRow(local("/fx.txt"))["tag"].asString(), "");
  // The file step then carries the deletion of the file to the server.
  ASSERT_EQ(comp.fileComp(), 0);
  const auto actions = queued();
  // The two actions are the folder deletion by path, then the file deletion by the server id of
  // "/f/a.txt".
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].action + "/" + actions[0].position, "delete/server");
  EXPECT_EQ(actions[0].file_path, local("/f"));
  EXPECT_EQ(actions[1].action + "/" + actions[1].position, "delete/server");
  EXPECT_EQ(actions[1].file_id, a);
}

// A file deleted on the server while the client was down: the next start
// lists the server in full, where the deletion does not show. The unchanged
// local copy is removed as the changed listing would have removed it; while
// the server cannot say the file is gone, the row stays as it is.
TEST_F(PersonComp, AFileDeletedOnTheServerWhileDownIsRemovedAfterTheFullListing) {
  const int64_t a = srv.putFile(ann, "/a.txt", "server");
  env.addFile(EngineEnv::record(local("/a.txt"), a, 1, md5Of("server")));
  place(local("/a.txt"), "server");
  // The file is created and removed so that it has a real id, while the full listing leaves it
  // out.
  const int64_t b = srv.putFile(ann, "/b.txt", "base");
  ASSERT_TRUE(srv.remove(ann, "/b.txt"));
  env.addFile(EngineEnv::record(local("/b.txt"), b, 1, md5Of("base")));
  place(local("/b.txt"), "base");
  // Pass one arms a status-500 fault on the single-item query, so the server never confirms b's
  // removal. Pass two lets the query answer.
  for (const bool answered : {false, true}) {
    srv.clearFaults();
    if (!answered) srv.armFault({testserver::FaultKind::Status, "/files/onemeta", 500, 100});
    ImpPersonDataComp comp;
    listAndLoad(comp, true);
    ASSERT_EQ(comp.fileComp(), 0);
    ASSERT_EQ(comp.localFileComp(), 0);
    std::vector<std::string> forB;
    for (const SyncAction& x : queued()) {
      if (x.file_path != local("/b.txt")) continue;
      forB.push_back(x.action + "/" + x.position);
      if (x.action == "delete") {
        // The removal names b's id and its last synced hash.
        EXPECT_EQ(x.file_id, b);
        EXPECT_EQ(x.hash, md5Of("base"));
      }
    }
    // Unanswered: the row stays as it is.
    EXPECT_EQ(forB, answered ? std::vector<std::string>({"delete/local"}) : std::vector<std::string>());
  }
}

// Both rows carry one server id. The file step defers them, and the local step then handles both
// in path order.
TEST_F(PersonComp, TwoLocalRecordsOfOneIdAreLeftToTheLocalStep) {
  const int64_t a = srv.putFile(ann, "/a.txt", "server");
  for (const char* p : {"/a.txt", "/b.txt"}) {
    FileInfo r = EngineEnv::record(local(p), a, 1, md5Of("base"));
    r.tag = "delete";
    r.changed = 1;
    env.addFile(r);
  }
  ImpPersonDataComp comp;
  listAndLoad(comp, false);
  ASSERT_EQ(comp.fileComp(), 0);
  EXPECT_TRUE(queued().empty());
  ASSERT_EQ(comp.localFileComp(), 0);
  const auto actions = queued();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].file_path, local("/a.txt"));
  EXPECT_EQ(actions[1].file_path, local("/b.txt"));
}

// The record holds the id of the server folder "/old" at the new path "/new", tagged rename.
TEST_F(PersonComp, ALocalFolderRenameSurvivesAFullListing) {
  const int64_t f = srv.mkdir(ann, "/old");
  FileInfo renamed = EngineEnv::record(local("/new"), f, 0);
  renamed.tag = "rename";
  renamed.changed = 1;
  env.addFile(renamed);
  place(local("/new"), "/");
  for (int pass = 0; pass < 2; ++pass) {
    ImpPersonDataComp comp;
    listAndLoad(comp, true);
    ASSERT_EQ(comp.folderComp(), 0);
    ASSERT_EQ(comp.fileComp(), 0);
    ASSERT_EQ(comp.localFolderComp(), 0);
    ASSERT_EQ(comp.localFileComp(), 0);
    const auto actions = queued();
    // After the second full pass the queue still holds exactly one row, so the rename is neither
    // lost nor doubled.
    ASSERT_EQ(actions.size(), 1u) << "pass " << pass;
    EXPECT_EQ(actions[0].action + "/" + actions[0].position, "rename/server");
    EXPECT_EQ(actions[0].file_path, local("/new"));
    EXPECT_EQ(actions[0].new_file_path, local("/new"));
  }
  EXPECT_TRUE(orvatest::exists(local("/new")));
}

// Local A.txt and a.txt (both with rows, as an older database may hold them)
// against a server holding neither, a.txt or A.txt: only A.txt, the first in
// byte order, takes part; no action ever names a.txt.
class CaseClash : public PersonComp, public ::testing::WithParamInterface<std::string> {};

// Runs with no server file, with "a.txt", and with "A.txt". Pass 0 takes the full listing and pass
// 1 the changed one.
TEST_P(CaseClash, OnlyTheFirstNameInByteOrderSyncs) {
  const std::string serverName = GetParam();
  if (!serverName.empty()) srv.putFile(ann, "/" + serverName, "server");
  const std::string upper = local("/A.txt"), lower = local("/a.txt");
  orvatest::writeFile(upper, "upper");
  orvatest::writeFile(lower, "lower");
  for (const std::string& p : {upper, lower}) {
    FileInfo r = EngineEnv::record(p, -1, 1);
    FileInfo::setHash(r.hash_new, md5Of(p == upper ? "upper" : "lower"));
    r.tag = "create";
    r.changed = 1;
    // Size 5 is the length of "upper" and of "lower".
    r.size = 5;
    env.addFile(r);
  }
  for (int pass = 0; pass < 2; ++pass) {
    ImpPersonDataComp comp;
    listAndLoad(comp, pass == 0);
    ASSERT_EQ(comp.folderComp(), 0);
    ASSERT_EQ(comp.fileComp(), 0);
    ASSERT_EQ(comp.localFolderComp(), 0);
    ASSERT_EQ(comp.localFileComp(), 0);
    const auto actions = queued();
    ASSERT_FALSE(actions.empty()) << "pass " << pass;
    bool upperSynced = false;
    for (const SyncAction& a : actions) {
      EXPECT_NE(a.file_path, lower) << a.action << "/" << a.position;
      EXPECT_NE(a.new_file_path, lower) << a.action << "/" << a.position;
      upperSynced = upperSynced || a.file_path == upper;
    }
    EXPECT_TRUE(upperSynced) << "pass " << pass;
  }
  // Neither file's content may be touched by either pass.
  EXPECT_EQ(orvatest::readFile(lower), "lower");
  EXPECT_EQ(orvatest::readFile(upper), "upper");
}

// The parameter names become "none", "lower" and "upper".
INSTANTIATE_TEST_SUITE_P(Server, CaseClash, ::testing::Values("", "a.txt", "A.txt"),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           return i.param.empty() ? std::string("none") : i.param == "a.txt" ? "lower" : "upper";
                         });

// ---- listing ----

TEST_F(PersonComp, AFullListingAsksFilesMetaAndStoresTheNewestTime) {
  // The stored time must be the newer of the two: 1700000100, not 1700000000.
  const int64_t a = srv.putFile(ann, "/a.txt", "server");
  const int64_t b = srv.putFile(ann, "/b.txt", "server");
  srv.setMtime(a, 1700000000);
  srv.setMtime(b, 1700000100);
  ImpPersonDataComp comp;
  listAndLoad(comp, true);
  EXPECT_EQ(srv.requests("/files/meta").size(), 1u);
  EXPECT_TRUE(srv.requests("/files/updates").empty());
  std::string stored;
  env.params->getLastSyncTime(stored);
  EXPECT_EQ(stored, FileFolderUtil::formatTime(1700000100));
  std::list<FileInfo> files;
  comp.serverRecords.getFiles(files);
  EXPECT_EQ(files.size(), 2u);

  // The next changed listing sends the stored time.
  ImpPersonDataComp next;
  // The changed listing sends the stored time in the lutime field of /files/updates.
  listAndLoad(next, false);
  const auto updates = srv.requests("/files/updates");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].fields.at("lutime"), stored);
}

TEST_F(PersonComp, RepeatedChangedAnswersMoveTheSyncTimeOnwards) {
  const int64_t a = srv.putFile(ann, "/a.txt", "server");
  srv.setMtime(a, 1700000000);
  const std::string t0 = FileFolderUtil::formatTime(1700000000);
  // One changed pass with a new comparer, returning the sync time it left behind.
  auto pass = [&] {
    ImpPersonDataComp comp;
    listAndLoad(comp, false);
    std::string stored;
    env.params->getLastSyncTime(stored);
    return stored;
  };
  // The first answer is decided; the next three identical ones only count.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(pass(), t0) << "answer " << i;
  // The fifth identical answer moves the time one second.
  EXPECT_EQ(pass(), FileFolderUtil::formatTime(1700000001));
  // A sixth identical answer (asked for the same second again) moves it once more.
  env.params->setLastSyncTime(t0);
  EXPECT_EQ(pass(), FileFolderUtil::formatTime(1700000001));
  EXPECT_EQ(srv.requests("/files/updates").back().fields.at("lutime"), t0);

  // A full listing forgets the previous answer and resets the count: the
  // next changed answer is decided whole and counting starts over (from the
  // same newest time, which stays set aside).
  env.params->setLastSyncTime(t0);
  {
    // The full pass runs in its own scope and is finished before the next changed pass starts.
    ImpPersonDataComp full;
    listAndLoad(full, true);
  }
  ImpPersonDataComp after;
  listAndLoad(after, false);
  std::list<FileInfo> files;
  after.serverRecords.getFiles(files);
  EXPECT_EQ(files.size(), 1u);
  // After the full pass, the decided answer plus two repeats keep t0, and the next identical
  // answer moves it to 1700000001.
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(pass(), t0) << "after full, repeat " << i;
  EXPECT_EQ(pass(), FileFolderUtil::formatTime(1700000001));
}

TEST_F(PersonComp, ListingFailuresComeBackAsTheirCodes) {
  // An Errno fault on /files/updates makes the request fail with code 605.
  testserver::Fault f;
  f.kind = testserver::FaultKind::Errno;
  f.route = "/files/updates";
  f.value = 605;
  srv.armFault(f);
  ImpPersonDataComp comp;
  EXPECT_EQ(comp.syncRequest(), 605);
  EXPECT_EQ(comp.lastError.code, 0) << "a failed request leaves the error record empty";

  // Without a control the listing fails with 7704, which is also recorded in lastError.
  m_s_net_control_i = nullptr;
  EXPECT_EQ(comp.syncRequest(), 7704);
  EXPECT_EQ(comp.lastError.code, 7704);
}

// A bare peer answers success but with no files field. Both listing modes return 7803, and each
// asks exactly once (two requests).
TEST_F(PersonComp, AnAnswerWithoutFilesGives7803) {
  orvatest::RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  peer.setAnswer(200, "{\"result\":\"success\",\"total\":0}");
  Json::Value init(Json::objectValue);
  init["domain_host"] = "127.0.0.1:" + std::to_string(peer.port());
  init["client_version"] = "1.0.0.1";
  // Only this test's control is pointed at the peer; SetUp builds a new one for the next test.
  ASSERT_TRUE(net->init(Json::FastWriter().write(init)));
  ImpPersonDataComp comp;
  EXPECT_EQ(comp.syncRequest(), 7803);
  comp.fullListing = true;
  EXPECT_EQ(comp.syncRequest(), 7803);
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(PersonComp, LoadLocalDataTakesChangedRowsOnlyWhenNothingIsNew) {
  env.addFile(EngineEnv::record(local("/clean.txt"), 5, 1, md5Of("base")));
  FileInfo changed = EngineEnv::record(local("/changed.txt"), 6, 1, md5Of("base"));
  changed.tag = "modify";
  changed.changed = 1;
  env.addFile(changed);
  const std::string other = env.shares() + "/bob/x.txt";
  // The row lies in the shares area, not in 我的文件, so loading skips it.
  env.addFile(EngineEnv::record(other, 7, 1));  // another area: skipped

  auto loaded = [&](bool full) {
    ImpPersonDataComp comp;
    listAndLoad(comp, full);
    std::list<FileInfo> files;
    comp.localRecords.getFiles(files);
    std::vector<std::string> paths;
    for (const FileInfo& f : files) paths.push_back(f.file_path);
    return paths;
  };
  srv.putFile(ann, "/s.txt", "server");
  const std::vector<std::string> both = {local("/clean.txt"), local("/changed.txt")};
  // Both the full listing and a changed listing with something new (s.txt) load every row of the
  // area, in the order given.
  EXPECT_EQ(loaded(true), both);
  EXPECT_EQ(loaded(false), both) << "the changed listing brings s.txt";
  // A repeated answer brings nothing new, so only the changed row is loaded.
  EXPECT_EQ(loaded(false), std::vector<std::string>({local("/changed.txt")})) << "the same answer again: nothing new";
}

TEST_F(PersonComp, TheStopFlagEndsEveryStep) {
  srv.mkdir(ann, "/f");
  srv.putFile(ann, "/f/a.txt", "server");
  FileInfo r = EngineEnv::record(local("/g"), 5, 0);
  r.tag = "create";
  r.changed = 1;
  env.addFile(r);
  FileInfo file = EngineEnv::record(local("/b.txt"), 6, 1);
  file.tag = "modify";
  file.changed = 1;
  env.addFile(file);
  ImpPersonDataComp comp;
  listAndLoad(comp, false);
  // The flag is set after listing and loading, so every later step meets it; even loadLocalData
  // returns 7704 and nothing is queued.
  syncStopFlag = true;
  EXPECT_EQ(comp.folderComp(), 7704);
  EXPECT_EQ(comp.fileComp(), 7704);
  EXPECT_EQ(comp.localFolderComp(), 7704);
  EXPECT_EQ(comp.localFileComp(), 7704);
  EXPECT_EQ(comp.loadLocalData(), 7704);
  EXPECT_TRUE(queued().empty());
}

}  // namespace
