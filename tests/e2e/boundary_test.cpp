// End to end, the sync folder as a boundary: nothing outside it is read,
// written or uploaded. Symbolic links inside the sync folder lead to canary
// files outside it, whose bytes and modes must survive every round; a
// download cache that another user prepared is refused; and every file the
// client writes for the user is his alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "e2e_harness.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "support/test_env.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every entry below a folder: what it holds (a file's size and MD5, a link's
// text) and its mode.
std::map<std::string, std::pair<std::string, unsigned>> snapshot(const std::string& folder) {
  std::map<std::string, std::pair<std::string, unsigned>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string bytes;
    if (S_ISREG(st.st_mode)) {
      const std::string content = orvatest::readFile(it->path().string());
      bytes = std::to_string(content.size()) + " bytes, md5 " + FileFolderUtil::getDataMd5(content.data(), content.size());
    }
    if (S_ISLNK(st.st_mode)) bytes = "-> " + fs::read_symlink(it->path(), ec).string();
    out[it->path().string()] = {bytes, static_cast<unsigned>(st.st_mode)};
  }
  return out;
}

bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The notices of the engine that tell of a link left alone (7720), naming `link`.
size_t linkNotices(const Harness& h, const std::string& link) {
  size_t n = 0;
  const std::string tail = fs::path(link).filename().string() + "\",\"msg\"";
  for (const std::string& line : h.noticeLines()) {
    if (line.find("\"msg_errno\":\"7720\"") != std::string::npos && line.find(tail) != std::string::npos) ++n;
  }
  return n;
}

// One table, end to end: a linked folder with server files below its name,
// a linked file facing a server file, a synced file and a synced folder
// replaced by links, a link inside a share, and the server deleting,
// renaming and changing below and at links. No canary changes, nothing of
// it reaches the server, each link is told once, and the rest syncs.
TEST(Boundary, LinksInTheSyncFolderAreNeverFollowed) {
  Harness h;
  ASSERT_TRUE(h.ready());
  const std::string out = h.dir.path() + "/outside";
  orvatest::writeFile(out + "/dirA/secret.txt", "canary A");
  orvatest::writeFile(out + "/dirB/inner.txt", "canary B");
  orvatest::writeFile(out + "/facing-target.txt", "canary facing");
  orvatest::writeFile(out + "/synced-target.txt", "canary synced");
  orvatest::writeFile(out + "/share-target/.keep", "canary share");
  ::chmod((out + "/dirA/secret.txt").c_str(), 0640);
  const auto canaries = snapshot(out);
  const std::set<std::string> canaryBytes = {"canary A", "canary B", "canary facing", "canary synced",
                                             "canary share"};

  h.server.putFile(h.ann, "/linkdir/evil.txt", "server evil");
  h.server.putFile(h.ann, "/linkdir/secret.txt", "server secret");
  h.server.putFile(h.ann, "/facing.txt", "server facing");
  h.server.putFile(h.ann, "/synced.txt", "synced v1");
  h.server.putFile(h.ann, "/synceddir/inner.txt", "inner v1");
  h.server.putFile(h.ann, "/plain/ok.txt", "ok");
  const int64_t bob = h.server.addUser("corp", "bob", "pw");
  h.server.putFile(bob, "/proj/top.txt", "share top");
  const std::string share = h.shareWithAnn(bob, "bob", "/proj", 2);

  const std::string m = h.myFiles();
  ASSERT_EQ(0, ::symlink((out + "/dirA").c_str(), (m + "/linkdir").c_str()));
  ASSERT_EQ(0, ::symlink((out + "/facing-target.txt").c_str(), (m + "/facing.txt").c_str()));

  // Round 1: the links that were there before the first sync.
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(orvatest::readFile(m + "/plain/ok.txt"), "ok");
  EXPECT_EQ(orvatest::readFile(m + "/synced.txt"), "synced v1");
  EXPECT_EQ(orvatest::readFile(m + "/synceddir/inner.txt"), "inner v1");
  EXPECT_EQ(orvatest::readFile(share + "/top.txt"), "share top");

  // Round 2: synced items replaced by links, a new link in the share; the
  // server changes below and at the links.
  ASSERT_EQ(0, ::unlink((m + "/synced.txt").c_str()));
  ASSERT_EQ(0, ::symlink((out + "/synced-target.txt").c_str(), (m + "/synced.txt").c_str()));
  orvatest::removeTree(m + "/synceddir");
  ASSERT_EQ(0, ::symlink((out + "/dirB").c_str(), (m + "/synceddir").c_str()));
  ASSERT_EQ(0, ::symlink((out + "/share-target").c_str(), (share + "/ln").c_str()));
  ASSERT_TRUE(h.server.remove(h.ann, "/linkdir/secret.txt"));
  ASSERT_TRUE(h.server.rename(h.ann, "/linkdir/evil.txt", "evil-renamed.txt"));
  ASSERT_TRUE(h.server.rename(h.ann, "/synceddir/inner.txt", "inner-renamed.txt"));
  h.server.putFile(h.ann, "/synced.txt", "synced v2 by the server");
  h.server.putFile(h.ann, "/plain/second.txt", "second");
  h.server.putFile(bob, "/proj/ln/drop.txt", "dropped by bob");
  ASSERT_TRUE(h.syncRound(240));
  // One more round: nothing said twice, nothing changes on a second look.
  ASSERT_TRUE(h.syncRound(120));

  EXPECT_EQ(snapshot(out), canaries) << "a file outside the sync folder changed";
  for (const std::string& link : {m + "/linkdir", m + "/facing.txt", m + "/synced.txt", m + "/synceddir", share + "/ln"}) {
    EXPECT_TRUE(isLink(link)) << link << " is no longer the user's link";
    EXPECT_EQ(1u, linkNotices(h, link)) << link;
  }
  EXPECT_EQ(orvatest::readFile(m + "/plain/second.txt"), "second");

  // The server keeps its own copies and receives nothing of the outside.
  EXPECT_EQ(h.server.readFile(h.ann, "/synced.txt").value_or(""), "synced v2 by the server");
  EXPECT_EQ(h.server.readFile(h.ann, "/synceddir/inner-renamed.txt").value_or(""), "inner v1");
  EXPECT_EQ(h.server.readFile(h.ann, "/facing.txt").value_or(""), "server facing");
  EXPECT_EQ(h.server.readFile(h.ann, "/linkdir/evil-renamed.txt").value_or(""), "server evil");
  for (int64_t owner : {h.ann, bob}) {
    for (const testserver::ServerEntry& e : h.server.list(owner)) {
      if (e.type != 1) continue;
      EXPECT_EQ(0u, canaryBytes.count(h.server.readFile(owner, e.path).value_or(""))) << e.path;
      EXPECT_EQ(std::string::npos, e.name.find("冲突文件")) << e.path;
    }
  }
  for (const char* route : {"/files/start", "/blocks/upload", "/files/delete", "/files/rename", "/files/create"}) {
    EXPECT_TRUE(h.server.requests(route).empty()) << route << " reached the server";
  }
}

// Another user makes the configured cache folder first (0777) and plants the
// work-file names as links to files of the victim. The client refuses that
// folder, says so, and downloads through its own cache: the victim's files
// keep their bytes, the planted folder gets nothing, and the synced files
// are regular files with the server's content.
TEST(Boundary, ACacheFolderPlantedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (setresuid); not run";
  Harness h;
  ASSERT_TRUE(h.ready());
  // A folder every user may write to, as /tmp (the test's own root is closed
  // to the other user); removed at the end, whatever happens.
  char shared[] = "/tmp/orva-shared.XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(shared));
  struct Remove {
    std::string path;
    ~Remove() { fs::remove_all(path); }
  } removeShared{shared};
  ASSERT_EQ(0, ::chmod(shared, 01777));
  const std::string cache = std::string(shared) + "/cache";
  const std::string victim = h.dir.path() + "/victim";
  orvatest::writeFile(victim + "/small.txt", "victim's small");
  orvatest::writeFile(victim + "/big.bin", "victim's big");
  orvatest::writeFile(victim + "/state.ini", "victim's state");
  const auto victimFiles = snapshot(victim);

  const std::string smallTarget = h.myFiles() + "/attack.txt";
  const std::string bigTarget = h.myFiles() + "/attack-big.bin";
  const std::string smallWork =
      EncodeUtil::wideToUtf8(FileFolderUtil::makeDownloadTempPath(EncodeUtil::utf8ToWide(cache), EncodeUtil::utf8ToWide(smallTarget)));
  const std::string bigWork =
      EncodeUtil::wideToUtf8(FileFolderUtil::makeDownloadTempPath(EncodeUtil::utf8ToWide(cache), EncodeUtil::utf8ToWide(bigTarget)));
  const pid_t attacker = ::fork();
  if (attacker == 0) {
    const uid_t nobody = 65534;
    if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
    ::umask(0);
    if (::mkdir(cache.c_str(), 0777) != 0) ::_exit(3);
    const bool planted = ::symlink((victim + "/small.txt").c_str(), smallWork.c_str()) == 0 &&
                         ::symlink((victim + "/big.bin").c_str(), bigWork.c_str()) == 0 &&
                         ::symlink((victim + "/state.ini").c_str(), (bigWork + ".DLBLO").c_str()) == 0;
    ::_exit(planted ? 0 : 4);
  }
  int status = -1;
  ASSERT_EQ(attacker, ::waitpid(attacker, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not prepare the cache";
  const auto planted = snapshot(cache);

  const std::string big = orvatest::patternBytes(3 * 1024 * 1024 + 77, 5);
  h.server.putFile(h.ann, "/attack.txt", "the server's small file");
  h.server.putFile(h.ann, "/attack-big.bin", big);
  {
    orvatest::ScopedEnv configured("ORVA_E2E_CACHE_DIR", cache);
    ASSERT_TRUE(h.startHost());
  }
  ASSERT_TRUE(h.syncRound(240));

  EXPECT_EQ(snapshot(victim), victimFiles) << "the victim's files were written through the planted links";
  EXPECT_EQ(snapshot(cache), planted) << "the refused cache folder was used";
  EXPECT_TRUE(isRegularFile(smallTarget));
  EXPECT_TRUE(isRegularFile(bigTarget));
  EXPECT_EQ(orvatest::readFile(smallTarget), "the server's small file");
  EXPECT_TRUE(orvatest::readFile(bigTarget) == big);
  EXPECT_NE(orvatest::readFile(h.logDir() + "/SystemManager.log").find(cache), std::string::npos)
      << "the refusal is not logged";
  // ... and told once, on the refused folder, however many rounds go by.
  ASSERT_TRUE(h.syncRound(120));
  size_t told = 0;
  for (const Json::Value& v : h.trayNotices("3")) {
    if (v["msg_errno"].asString().rfind("7716", 0) != 0) continue;
    ++told;
    EXPECT_EQ(v["file_path"].asString(), cache);
  }
  EXPECT_EQ(told, 1u);
}

// Every file the client writes for the user is 0600 and every folder 0700:
// settings, the store with its WAL, the cookie file, the logs and the
// download work files (looked at while a block download waits on the
// server); nothing lands in the current folder or the program folder.
TEST(Boundary, EverythingTheClientWritesIsPrivate) {
  Harness h;
  ASSERT_TRUE(h.ready());
  const std::string big = orvatest::patternBytes(3 * 1024 * 1024 + 99, 9);
  h.server.putFile(h.ann, "/small.txt", "small");
  h.server.putFile(h.ann, "/big.bin", big);
  h.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 3000, 2, "", "", ""});
  const auto cwdBefore = snapshot(h.dir.path());
  ASSERT_TRUE(h.startHost());
  ::kill(h.host, SIGUSR1);

  // The work files while the blocks are on their way: the block download's
  // work and state files, and maybe a short-lived copy of the state file
  // that is being saved or the small file's work file.
  std::vector<std::string> work;
  for (int i = 0; i < 600 && work.size() < 2; ++i) {
    work.clear();
    for (const auto& e : snapshot(h.cacheDir())) work.push_back(e.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_LE(2u, work.size()) << "no block download was seen in the cache";
  for (const std::string& file : work) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
      EXPECT_EQ(ENOENT, errno) << file;  // a short-lived one, gone since
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    EXPECT_EQ(0600u, st.st_mode & 07777) << file;
  }
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");

  // The product's own places, while the host runs (the store's WAL exists
  // only while the store is open).
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(nullptr, config);
  std::map<std::string, int> seen;  // what kinds of files were looked at
  for (const std::string& place : {std::string(config) + "/halvern", std::string(config) + "/orvanta",
                                   h.dir.path() + "/state/orvanta", h.dir.path() + "/cache/orvanta"}) {
    struct stat top;
    ASSERT_EQ(0, ::stat(place.c_str(), &top)) << place;
    EXPECT_EQ(0700u, top.st_mode & 07777) << place;
    for (const auto& [path, entry] : snapshot(place)) {
      const unsigned mode = entry.second;
      if (S_ISDIR(mode)) {
        EXPECT_EQ(0700u, mode & 07777) << path;
      } else {
        EXPECT_TRUE(S_ISREG(mode)) << path;
        EXPECT_EQ(0600u, mode & 07777) << path;
        const std::string name = fs::path(path).filename().string();
        for (const char* kind : {".db", ".db-wal", ".ini", ".conf", ".log", "orva_cookie.txt"}) {
          if (name.size() >= std::strlen(kind) && name.compare(name.size() - std::strlen(kind), std::string::npos, kind) == 0)
            ++seen[kind];
        }
      }
    }
  }
  for (const char* kind : {".db", ".db-wal", ".ini", ".conf", ".log", "orva_cookie.txt"}) {
    EXPECT_GT(seen[kind], 0) << "no " << kind << " file was looked at";
  }

  // The current folder gains only what the harness itself keeps there, and
  // the program folder no log and no cookie file.
  for (const auto& e : snapshot(h.dir.path())) {
    if (cwdBefore.count(e.first) != 0) continue;
    const std::string relative = e.first.substr(h.dir.path().size() + 1);
    const std::string top = relative.substr(0, relative.find('/'));
    EXPECT_TRUE(top == "sync" || top == "state" || top == "cache" || top == "notices.txt") << relative;
  }
  EXPECT_FALSE(orvatest::exists(orvatest::binDir() + "/orva_cookie.txt"));
  EXPECT_FALSE(orvatest::exists(orvatest::binDir() + "/log"));
  EXPECT_FALSE(orvatest::exists(orvatest::binDir() + "/rdiff.log"));
}

}  // namespace
}  // namespace e2e
