// End to end: the host killed with SIGKILL at a random moment of a round that
// has uploads, downloads, renames and deletes on both sides in flight, then
// started again on the same server, sync folder and user. The restarted host
// reopens its database with its rows, and one or two rounds later both sides
// agree: every file holds its latest content, nothing is half-written, no
// download leftovers stay in the sync folder, and what the engine removed
// locally sits in the Trash. A deletion may come back; nothing may be lost.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// One file of the round: where it is now and what it must hold.
struct Item {
  std::string path;      // below 我的文件 and below the server's root alike
  std::string content;   // the latest content
  bool gone = false;     // deleted (or renamed away) on one side
  bool serverGone = false;  // deleted on the server: the local copy goes to the Trash
};

// Rows of the user's database whose path ends in `name`; -1 when unreadable.
int rowsFor(const std::string& db, const std::string& name) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", db.c_str(), sqlite3_errmsg(handle));
    sqlite3_close(handle);
    return -1;
  }
  sqlite3_busy_timeout(handle, 5000);
  sqlite3_stmt* stmt = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM ov_cm_file WHERE FILE_PATH LIKE ?", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    const std::string pattern = "%" + name;
    sqlite3_bind_text(stmt, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) rows = sqlite3_column_int(stmt, 0);
  }
  if (rows < 0) std::fprintf(stderr, "%s: %s\n", db.c_str(), sqlite3_errmsg(handle));
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return rows;
}

std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path().string());
  }
  return files;
}

std::string bigContent(const std::string& tag, size_t size) {
  std::string bytes = tag + "\n";
  bytes.reserve(size);
  for (size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>('a' + (i * 7 + tag.size()) % 26);
  return bytes;
}

class KillRound : public ::testing::TestWithParam<unsigned> {};

TEST_P(KillRound, KillNineMidRoundThenRestartLosesNothing) {
  const unsigned seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::string tag = "seed " + std::to_string(seed) + " ";
  std::set<std::string> versions;  // every content any file ever had
  auto version = [&](const std::string& bytes) {
    versions.insert(bytes);
    return bytes;
  };

  Harness h;
  ASSERT_TRUE(h.ready());
  const std::string m = h.myFiles();
  // Local files made before the host runs (the watcher does not disregard
  // them, so they can be renamed and deleted at once) and server files.
  std::vector<Item> local, remote;
  for (int i = 0; i < 6; ++i) {
    local.push_back({"/L/l" + std::to_string(i) + ".txt", version(tag + "local " + std::to_string(i) + " v0")});
    orvatest::writeFile(m + local.back().path, local.back().content);
    remote.push_back({"/S/s" + std::to_string(i) + ".txt", version(tag + "server " + std::to_string(i) + " v0")});
    h.server.putFile(h.ann, remote.back().path, remote.back().content);
  }
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(180));
  ASSERT_EQ(h.compareMine(), "");
  const std::vector<std::string> dbs = h.hostDatabases();
  ASSERT_EQ(dbs.size(), 1u);

  // The changes the seed picks: on each side two edits, a rename, a delete,
  // a new small file and a new file of a few MB.
  std::vector<int> li(6), ri(6);
  std::iota(li.begin(), li.end(), 0);
  std::iota(ri.begin(), ri.end(), 0);
  std::shuffle(li.begin(), li.end(), rng);
  std::shuffle(ri.begin(), ri.end(), rng);
  std::vector<std::string> untouched;
  for (int k : {4, 5}) {
    untouched.push_back(local[li[k]].path.substr(3));
    untouched.push_back(remote[ri[k]].path.substr(3));
  }
  // The host holds its database exclusively while it runs: its rows are
  // read with the host stopped (here cleanly, later after the kill).
  ASSERT_EQ(h.stopHost(), 0);
  for (const std::string& name : untouched) ASSERT_GE(rowsFor(dbs[0], name), 1) << name;
  ASSERT_TRUE(h.startHost());

  std::vector<Item> added;
  for (int k : {0, 1}) {
    Item& l = local[li[k]];
    l.content = version(l.content + " v1 local edit");
    orvatest::writeFile(m + l.path, l.content);
    Item& r = remote[ri[k]];
    r.content = version(r.content + " v1 server edit");
    h.server.putFile(h.ann, r.path, r.content);
  }
  {
    Item& l = local[li[2]];
    const std::string to = "/L/renamed-" + l.path.substr(3);
    ASSERT_EQ(std::rename((m + l.path).c_str(), (m + to).c_str()), 0);
    added.push_back({to, l.content});
    l.gone = true;
    Item& r = remote[ri[2]];
    const std::string name = "renamed-" + r.path.substr(3);
    ASSERT_TRUE(h.server.rename(h.ann, r.path, name));
    added.push_back({"/S/" + name, r.content});
    r.gone = true;
  }
  {
    Item& l = local[li[3]];
    ASSERT_EQ(::unlink((m + l.path).c_str()), 0);
    l.gone = true;
    Item& r = remote[ri[3]];
    ASSERT_TRUE(h.server.remove(h.ann, r.path));
    r.gone = r.serverGone = true;
  }
  const size_t upSize = (1 + rng() % 5) * 1024 * 1024, downSize = (1 + rng() % 5) * 1024 * 1024;
  added.push_back({"/L/new.txt", version(tag + "new local")});
  added.push_back({"/L/big-up.bin", version(bigContent(tag + "big up", upSize))});
  added.push_back({"/S/new.txt", version(tag + "new server")});
  added.push_back({"/S/big-down.bin", version(bigContent(tag + "big down", downSize))});
  for (size_t i = added.size() - 4; i < added.size(); ++i) {
    if (added[i].path.rfind("/L/", 0) == 0) {
      orvatest::writeFile(m + added[i].path, added[i].content);
    } else {
      h.server.putFile(h.ann, added[i].path, added[i].content);
    }
  }

  // A sync-now, and the kill in the middle of the round's transfers: a few
  // milliseconds after the n-th upload or download started, or while the big
  // upload or a download is part way through.
  const int target = static_cast<int>(rng() % 3);
  const int nth = 1 + static_cast<int>(rng() % 5);
  int killAfterMs = static_cast<int>(rng() % 300);
  if (target == 2) killAfterMs /= 10;  // a download of a few MB ends within tens of ms here
  const char* const targets[] = {"transfer start", "big upload part way", "download part way"};
  const std::string cache = h.cacheDir();
  auto reached = [&](const std::vector<std::string>& lines, size_t from) {
    int starts = 0;
    for (size_t k = from; k < lines.size(); ++k) {
      const std::string& n = lines[k];
      const bool up = n.find("\"msg_id\":\"7\"") != std::string::npos;
      const bool down = n.find("\"msg_id\":\"4\"") != std::string::npos;
      if (target == 0 && (up || down) && ++starts >= nth) return true;
      const bool partWay = n.find("\"now_size\":\"0\"") == std::string::npos;
      if (target == 1 && up && partWay && n.find("big-up.bin") != std::string::npos) return true;
    }
    if (target != 2) return false;
    // The download's temporary file in the download cache, part written.
    for (const std::string& file : filesBelow(cache)) {
      std::error_code ec;
      if (file.find("_DL_tmp") != std::string::npos && fs::file_size(file, ec) > 0 && !ec) return true;
    }
    return false;
  };
  const size_t from = h.noticeLines().size();
  ::kill(h.host, SIGUSR1);
  bool hit = false;
  for (int i = 0; i < 800 && !hit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    hit = reached(h.noticeLines(), from);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
  h.killHost();
  const std::vector<std::string> before = h.noticeLines();
  std::fprintf(stderr, "seed %u: kill -9 %d ms after %s (%d)%s, up %zu B, down %zu B; last notice: %s\n", seed,
               killAfterMs, targets[target], nth, hit ? "" : " (not seen within 20 s)", upSize, downSize,
               before.back().substr(0, 240).c_str());
  for (const std::string& name : untouched) EXPECT_GE(rowsFor(dbs[0], name), 1) << "after the kill: " << name;

  // The restart reopens the same database (and the settings beside it).
  ASSERT_TRUE(h.startHost());
  const std::vector<std::string> reopened = h.hostDatabases();
  ASSERT_EQ(reopened.size(), 3u);
  EXPECT_EQ(reopened[2], reopened[0]);

  // The restarted host's first pass may have done all there was to do before
  // the sync-now comes; the sync-now's cycle ends all the same.
  ASSERT_TRUE(h.syncRound(240));
  if (!h.compareMine().empty()) {
    ASSERT_TRUE(h.syncRound(240));
  }
  EXPECT_EQ(h.compareMine(), "");

  // Every file of either side holds its latest content; a deleted or
  // renamed-away one may come back, but then with its latest content.
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
  for (const std::string& file : filesBelow(trash)) {
    const std::string bytes = orvatest::readFile(file);
    if (bytes.rfind(tag, 0) != 0) continue;  // another seed's, in a run of all cases in one process
    EXPECT_TRUE(versions.count(bytes)) << "half-written in the Trash: " << file;
  }
  std::vector<Item> all = local;
  all.insert(all.end(), remote.begin(), remote.end());
  all.insert(all.end(), added.begin(), added.end());
  for (const Item& item : all) {
    const bool here = orvatest::exists(m + item.path);
    if (!item.gone) {
      EXPECT_TRUE(here) << "lost: " << item.path;
    }
    if (here) {
      EXPECT_EQ(orvatest::readFile(m + item.path), item.content) << item.path;
    } else if (item.serverGone) {
      EXPECT_EQ(h.trashedContent(m + item.path).value_or("(not in the Trash)"), item.content)
          << "removed locally: " << item.path;
    }
  }
  // Nothing half-written and no download leftovers anywhere in the folder.
  for (const std::string& file : filesBelow(h.root)) {
    EXPECT_EQ(file.find("_DL_tmp"), std::string::npos) << file;
    EXPECT_EQ(file.find(".DLBLO"), std::string::npos) << file;
    EXPECT_TRUE(versions.count(orvatest::readFile(file))) << "unknown or half-written content: " << file;
  }
  EXPECT_EQ(h.stopHost(), 0);
  for (const std::string& name : untouched) EXPECT_GE(rowsFor(dbs[0], name), 1) << "after the restart: " << name;
}

// The seeds pick the changes and the kill moment.
INSTANTIATE_TEST_SUITE_P(EndToEnd, KillRound, ::testing::Values(11u, 23u, 37u, 41u, 59u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace e2e
