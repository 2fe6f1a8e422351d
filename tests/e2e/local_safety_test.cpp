// End to end: no local byte is lost. Every step that replaces, renames,
// moves or deletes a local file looks at the disk first, so whatever the
// file holds when the step runs survives: at its path, or in a conflict copy
// beside it, and on the server too.
//
// The table: the server's change that sets each local-writing step going
// (a download over the file, a rename, a move, a deletion, the deletion of
// its folder, a conflict) times what the local file holds by then (as
// synchronised; edited without the engine's records showing it; replaced by a
// folder; removed), made while the host is stopped. "Edited without the
// records showing it" is an edit that keeps the file's modification time,
// so that only a look at the content tells it from the synchronised file.
//
// Renames: a local rename and a move of a 20 MiB file, seen by the watcher as
// renames or as a deletion and a creation of the same content, each reach the
// server as one rename request that keeps the item's id, with no upload.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

enum class Step { Download, Rename, Move, Delete, FolderDelete, Conflict };
enum class Disk { AsSynced, EditedUnrecorded, ReplacedByFolder, Removed };

const char* name(Step s) {
  const char* names[] = {"Download", "Rename", "Move", "Delete", "FolderDelete", "Conflict"};
  return names[static_cast<int>(s)];
}
const char* name(Disk d) {
  const char* names[] = {"AsSynced", "EditedUnrecorded", "ReplacedByFolder", "Removed"};
  return names[static_cast<int>(d)];
}

struct Cell {
  Step step;
  Disk disk;
  std::string dir() const { return std::string("/") + name(step) + "-" + name(disk); }
  // The file the step works on, below the cell's folder.
  std::string file() const { return step == Step::FolderDelete ? "/f/a.txt" : "/a.txt"; }
};

// The contents of the server's files below a folder.
std::multiset<std::string> serverContents(const Harness& h, const std::string& folder) {
  std::multiset<std::string> out;
  for (const testserver::ServerEntry& e : h.server.list(h.ann)) {
    if (e.type != 1 || e.path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    out.insert(h.server.readFile(h.ann, e.path).value_or(""));
  }
  return out;
}

// Rewrites a file keeping its modification time.
void editKeepingTime(const std::string& path, const std::string& bytes) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  orvatest::writeFile(path, bytes);
  struct timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class LocalSafety : public ::testing::TestWithParam<Disk> {};

TEST_P(LocalSafety, NoLocalContentIsLostWhateverTheStepMeets) {
  Harness h;
  ASSERT_TRUE(h.ready());
  std::vector<Cell> cells;
  for (Step s : {Step::Download, Step::Rename, Step::Move, Step::Delete, Step::FolderDelete, Step::Conflict})
    cells.push_back({s, GetParam()});
  for (const Cell& c : cells) {
    h.server.putFile(h.ann, c.dir() + c.file(), "v0 of " + c.dir());
    if (c.step == Step::Move) h.server.putFile(h.ann, c.dir() + "/sub/s.txt", "s");
  }
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");
  ASSERT_EQ(h.stopHost(), 0);

  // What must be found on both sides afterwards, cell by cell.
  std::vector<std::vector<std::string>> wanted(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    SCOPED_TRACE(c.dir());
    const std::string local = h.myFiles() + c.dir() + c.file();
    const std::string mine = "local edit of " + c.dir() + ", longer than before";
    if (c.step == Step::Conflict) {
      orvatest::writeFile(local, "recorded " + mine);  // the local side of the conflict
      wanted[i].push_back("recorded " + mine);
    }
    switch (c.disk) {
      case Disk::AsSynced:
        break;
      case Disk::EditedUnrecorded:
        editKeepingTime(local, mine);
        wanted[i] = {mine};
        break;
      case Disk::ReplacedByFolder:
        ASSERT_EQ(::unlink(local.c_str()), 0);
        orvatest::writeFile(local + "/inner.txt", "inner of " + c.dir());
        wanted[i] = {"inner of " + c.dir()};
        break;
      case Disk::Removed:
        ASSERT_EQ(::unlink(local.c_str()), 0);
        wanted[i].clear();
        break;
    }
    const std::string server = c.dir() + c.file();
    const std::string theirs = "v1 of " + c.dir() + " from the server";
    switch (c.step) {
      case Step::Download:
      case Step::Conflict:
        h.server.putFile(h.ann, server, theirs);
        wanted[i].push_back(theirs);
        break;
      case Step::Rename:
        ASSERT_TRUE(h.server.rename(h.ann, server, "b.txt"));
        h.server.putFile(h.ann, c.dir() + "/b.txt", theirs);
        wanted[i].push_back(theirs);
        break;
      case Step::Move:
        ASSERT_TRUE(h.server.move(h.ann, server, c.dir() + "/sub"));
        // The server only moved the file: an edit made here is the file's
        // newest content and goes with it, in place of the version it edited.
        if (c.disk != Disk::EditedUnrecorded) wanted[i].push_back("v0 of " + c.dir());
        break;
      case Step::Delete:
        ASSERT_TRUE(h.server.remove(h.ann, server));
        break;
      case Step::FolderDelete:
        ASSERT_TRUE(h.server.remove(h.ann, c.dir() + "/f"));
        break;
    }
  }

  ASSERT_TRUE(h.restartAndSettle());
  EXPECT_EQ(h.compareMine(), "");
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].dir());
    const std::multiset<std::string> found = serverContents(h, cells[i].dir());
    for (const std::string& bytes : wanted[i]) EXPECT_EQ(found.count(bytes), 1u) << "lost: " << bytes;
  }
  EXPECT_EQ(h.stopHost(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LocalSafety,
                         ::testing::Values(Disk::AsSynced, Disk::EditedUnrecorded, Disk::ReplacedByFolder,
                                           Disk::Removed),
                         [](const ::testing::TestParamInfo<Disk>& info) { return std::string(name(info.param)); });

// One rename request per rename or move, the id kept, nothing uploaded; the
// same when the watcher sees a deletion and a creation of the same content.
TEST(LocalRenames, RenameAndMoveOfABigFileAreOneServerRenameEach) {
  Harness h;
  ASSERT_TRUE(h.ready());
  const int64_t renamed = h.server.putFile(h.ann, "/r/big.bin", orvatest::patternBytes(20 << 20, 1));
  const int64_t moved = h.server.putFile(h.ann, "/r/move.bin", orvatest::patternBytes(20 << 20, 2));
  h.server.mkdir(h.ann, "/r/sub");
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_EQ(h.compareMine(), "");

  const std::string r = h.myFiles() + "/r";
  auto checkOneRenameEach = [&](size_t renames) {
    for (int64_t id : {renamed, moved}) {
      const std::string text = std::to_string(id);
      SCOPED_TRACE("file id " + text);
      EXPECT_EQ(h.requestsWith("/files/rename", "fileid", text), renames);
      EXPECT_EQ(h.requestsWith("/files/delete", "fileid", text), 0u);
      EXPECT_EQ(h.requestsWith("/blocks/start", "fileid", text) + h.requestsWith("/blocks/upload", "fileid", text), 0u);
    }
    EXPECT_TRUE(h.server.requests("/files/start").empty());
  };
  h.server.clearRequests();
  ASSERT_EQ(std::rename((r + "/big.bin").c_str(), (r + "/big renamed.bin").c_str()), 0);
  ASSERT_EQ(std::rename((r + "/move.bin").c_str(), (r + "/sub/move.bin").c_str()), 0);
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.server.find(h.ann, "/r/big renamed.bin")->id, renamed);
  EXPECT_EQ(h.server.find(h.ann, "/r/sub/move.bin")->id, moved);
  checkOneRenameEach(1);

  // A new name made first, the old one removed at once: one pass sees both.
  ASSERT_EQ(::link((r + "/big renamed.bin").c_str(), (r + "/big again.bin").c_str()), 0);
  ASSERT_EQ(::unlink((r + "/big renamed.bin").c_str()), 0);
  ASSERT_EQ(::link((r + "/sub/move.bin").c_str(), (r + "/move back.bin").c_str()), 0);
  ASSERT_EQ(::unlink((r + "/sub/move.bin").c_str()), 0);
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.server.find(h.ann, "/r/big again.bin")->id, renamed);
  EXPECT_EQ(h.server.find(h.ann, "/r/move back.bin")->id, moved);
  checkOneRenameEach(2);
  EXPECT_EQ(h.stopHost(), 0);
}

}  // namespace
}  // namespace e2e
