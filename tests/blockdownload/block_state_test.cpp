// The block INI list and the block-state file: sharing, idle purge, loading
// and the state file written from the server's block list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "download_fixture.h"
#include "platform/text.h"
#include "shared/ini_file.h"
#include "support/test_env.h"
#include "transfer/block_ini_list.h"
#include "transfer/fl_file_block.h"

namespace {

using orvatest::exists;
using orvatest::readFile;
using orvatest::writeFile;

// Fake clock in seconds handed to the list by setClock; tests advance it to age entries without
// waiting.
std::atomic<int64_t> fakeNow{1000000};
int64_t fakeClock() { return fakeNow.load(); }

// Paths are built as UTF-8 and converted to the wide form the list takes.
std::wstring W(const std::string& s) { return platform::utf8ToWide(s); }

class BlockIniListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any list left by an earlier test is released first, so each test starts from a fresh
    // instance using the fake clock.
    BlockIniList::releaseInstance();
    BlockIniList::setClock(fakeClock);
    list = BlockIniList::getInstance();
  }
  void TearDown() override {
    BlockIniList::releaseInstance();
    // The real clock comes back only after the instance is gone.
    BlockIniList::setClock(nullptr);
  }
  BlockIniList* list = nullptr;
  // Each test keeps its state files in its own temporary folder.
  orvatest::TempDir dir{"ini"};
};

TEST_F(BlockIniListTest, SharesOneObjectAndRereadsAfterClose) {
  const std::wstring path = W(dir / "a_DL_tmp.DLBLO");
  IniFile* first = list->getIni(path);
  ASSERT_NE(first, nullptr);
  // Asking again for the same path gives the same object.
  EXPECT_EQ(list->getIni(path), first);
  ASSERT_TRUE(first->setValue("fileinfo", "file_md5", "abc"));
  ASSERT_TRUE(list->saveIni(path));
  // This change is never saved, so the close drops it and the reread below sees "abc".
  ASSERT_TRUE(first->setValue("fileinfo", "file_md5", "unsaved"));
  EXPECT_TRUE(list->closeIni(path));
  IniFile* again = list->getIni(path);
  // After a close the same object comes back, reread from disk.
  EXPECT_EQ(again, first);
  EXPECT_EQ(list->getFileMd5(path), "abc");
  // The file system tells letter cases apart: another spelling is another file.
  EXPECT_NE(list->getIni(W(dir / "A_DL_tmp.DLBLO")), first);
}

TEST_F(BlockIniListTest, FirstUseFromSeveralThreadsMakesOneList) {
  // Download orders and download threads reach the list from their own threads.
  for (int round = 0; round < 300; ++round) {
    // Each round starts with no instance, so both threads race to create it.
    BlockIniList::releaseInstance();
    std::atomic<int> ready{0};
    BlockIniList* seen[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        // Spins until both threads run, so their getInstance calls overlap.
        while (ready.load() < 2) {
        }
        seen[i] = BlockIniList::getInstance();
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(seen[0], seen[1]) << "round " << round;
  }
  // Leaves an instance for TearDown to release.
  list = BlockIniList::getInstance();
}

TEST_F(BlockIniListTest, CloseOfUnknownPathListsNothingButIsPurgedLater) {
  const std::string file = dir / "never_DL_tmp.DLBLO";
  writeFile(file, "[fileinfo]\r\nfile_md5=x\r\n");
  // A path that was never opened makes closeIni return false and adds no entry. Yet once the file
  // is 101 s idle, a purge still deletes it.
  EXPECT_FALSE(list->closeIni(W(file)));
  EXPECT_FALSE(list->isListed(W(file)));
  // 101 s is past the idle limit, while the purge test below keeps a file that is exactly 100 s
  // idle.
  fakeNow += 101;
  list->purgeIdle();
  EXPECT_FALSE(exists(file));
}

TEST_F(BlockIniListTest, ClearCreatesAnEmptyFile) {
  const std::string file = dir / "fresh_DL_tmp.DLBLO";
  // clearIni on a missing file creates it with no content.
  EXPECT_TRUE(list->clearIni(W(file)));
  EXPECT_TRUE(exists(file));
  EXPECT_EQ(readFile(file), "");
}

TEST_F(BlockIniListTest, PurgeTakesTenIdleFilesAtATimeInKeyOrder) {
  std::vector<std::string> files;
  for (int i = 0; i < 25; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d_DL_tmp.DLBLO", i);
    files.push_back(dir / name);
    ASSERT_NE(list->getIni(W(files.back())), nullptr);
  }
  const std::string recent = dir / "z_recent_DL_tmp.DLBLO";
  // The recent file is created 1 s after the 25 others.
  fakeNow += 1;
  list->getIni(W(recent));
  fakeNow += 100;  // the 25 are 101 s old, the recent one exactly 100 s
  auto present = [&] { return std::count_if(files.begin(), files.end(), [](const std::string& f) { return exists(f); }); };
  ASSERT_EQ(present(), 25);
  // Each purge deletes at most ten idle files, lowest names first: s00 to s09, then s10 to s19,
  // then the last five.
  list->purgeIdle();
  EXPECT_EQ(present(), 15);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(exists(files[i])) << i;
  list->purgeIdle();
  EXPECT_EQ(present(), 5);
  list->purgeIdle();
  EXPECT_EQ(present(), 0);
  EXPECT_TRUE(exists(recent));
  // Only the recent entry is still listed after the idle ones are gone.
  EXPECT_EQ(list->listedCount(), 1u);
}

TEST_F(BlockIniListTest, PurgeLeavesAHeldFileUntilItIsReleased) {
  const std::wstring path = W(dir / "held_DL_tmp.DLBLO");
  // A held file survives a purge even 500 s later: it stays open and can still be saved.
  IniFile* held = list->acquireIni(path);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(held->setValue("fileinfo", "file_md5", "abc"));
  fakeNow += 500;
  list->purgeIdle();
  EXPECT_TRUE(held->isOpen());
  EXPECT_TRUE(held->save());
  EXPECT_TRUE(exists(platform::wideToUtf8(path)));
  // Once released, the next purge deletes the file and drops its entry.
  list->releaseIni(path);
  list->purgeIdle();
  EXPECT_FALSE(exists(platform::wideToUtf8(path)));
  EXPECT_FALSE(list->isListed(path));
}

// A state file of `count` blocks of 10 bytes; the even blocks are done.
std::string stateText(int count, const std::string& md5 = "m") {
  // For example stateText(3) gives offsets 0, 10 and 20, with blocks 0 and 2 marked done.
  std::string t = "[fileinfo]\r\nfile_md5=" + md5 + "\r\nblock_count=" + std::to_string(count) + "\r\n";
  for (int i = 0; i < count; ++i) {
    t += "[block" + std::to_string(i) + "]\r\nblock_adler32=a" + std::to_string(i) + "\r\nblock_md5=m" +
         std::to_string(i) + "\r\nblock_offset=" + std::to_string(10 * i) + "\r\nblock_size=10\r\nblock_svr_index=" +
         std::to_string(i) + "\r\nblock_state=" + (i % 2 == 0 ? "1" : "0") + "\r\n";
  }
  return t;
}

TEST_F(BlockIniListTest, LoadBlocksRefusesBadHeadersAndStopsAtAMissingKey) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {stateText(3), true},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=0\r\n", false},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=-3\r\n", false},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=x\r\n", false},
      {stateText(3, "M"), false},
      {"[fileinfo]\r\nblock_count=3\r\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own file, so no cached entry is shared between cases.
    const std::string file = dir / ("c" + std::to_string(n++) + ".DLBLO");
    writeFile(file, c.text);
    std::vector<BlockRecord> records;
    // Only a positive numeric block_count with a file_md5 equal to "m" passes; "M" fails on letter
    // case alone.
    EXPECT_EQ(list->loadBlocks(W(file), "m", records), c.ok) << c.text;
  }

  // block3 lacks block_size: blocks 0 to 2 stay in the output.
  std::string text = stateText(5);
  // Finds block_size inside the [block3] section and erases through the end of its line.
  const size_t at = text.find("block_size", text.find("[block3]"));
  text.erase(at, text.find("\r\n", at) + 2 - at);
  const std::string file = dir / "missing.DLBLO";
  writeFile(file, text);
  std::vector<BlockRecord> records;
  EXPECT_FALSE(list->loadBlocks(W(file), "m", records));
  ASSERT_EQ(records.size(), 3u);
  // Block 2 is the last one kept, at offset 10 * 2 = 20.
  EXPECT_EQ(records[2].offset, 20);
  EXPECT_EQ(records[2].md5, "m2");

  // A number that is not a whole decimal ends the load with an exception.
  std::string bad = stateText(2);
  // "block_offset=10" is 15 characters long and is swapped for "block_offset=1x".
  bad.replace(bad.find("block_offset=10"), 15, "block_offset=1x");
  writeFile(dir / "bad.DLBLO", bad);
  // For a malformed number, loadBlocks throws std::invalid_argument instead of returning false.
  EXPECT_THROW(list->loadBlocks(W(dir / "bad.DLBLO"), "m", records), std::invalid_argument);
}

TEST_F(BlockIniListTest, FileBlockLoadsDoneAndPendingBlocks) {
  struct Case {
    std::string text;
    std::string md5;
    bool ok;
  } cases[] = {
      {stateText(12), "m", true},
      {stateText(12), "M", false},  // another file MD5, even by letter case only
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=0\r\n", "m", false},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=-3\r\n", "m", false},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=x\r\n", "m", false},
      {stateText(3), "", false},
      {"[fileinfo]\r\nfile_md5=m\r\nblock_count=2\r\n[block0]\r\nblock_state=1\r\n", "m", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = dir / ("f" + std::to_string(n++) + ".DLBLO");
    writeFile(file, c.text);
    FileBlock block;
    // Through FileBlock, the same bad headers fail, as do an empty expected MD5 and a block_count
    // larger than the blocks present.
    EXPECT_EQ(block.loadBlockFile(W(file), c.md5), c.ok) << n;
  }
  std::string bad = stateText(2);
  bad.replace(bad.find("block_size=10"), 13, "block_size=1x");
  writeFile(dir / "bad.DLBLO", bad);
  FileBlock refused;
  // Where loadBlocks throws on a malformed number, loadBlockFile returns false.
  EXPECT_FALSE(refused.loadBlockFile(W(dir / "bad.DLBLO"), "m"));

  // The INI writer puts block10 before block2; the load reads by name.
  FileBlock block;
  ASSERT_TRUE(block.loadBlockFile(W(dir / "f0.DLBLO"), "m"));
  // Twelve blocks with the even ones done: 6 done blocks of 10 bytes give 60 done bytes.
  EXPECT_EQ(block.getBlockCount(), 12);
  auto done = block.getDoneBlocks();
  auto pending = block.getPendingBlocks();
  EXPECT_EQ(done.size(), 6u);
  EXPECT_EQ(pending.size(), 6u);
  EXPECT_EQ(block.getDoneBytes(), 60);
  ASSERT_TRUE(pending.count(11));
  // Block 11 is odd, so it is pending, at offset 10 * 11 = 110.
  EXPECT_EQ(pending[11].offset, 110);
  EXPECT_EQ(pending[11].md5, "m11");
  EXPECT_EQ(pending[11].adler32, "a11");
  EXPECT_EQ(pending[11].svr_index, 11);
  ASSERT_TRUE(done.count(10));
  EXPECT_EQ(done[10].state, "1");

  // Unsaved marks are lost by a close.
  ASSERT_TRUE(block.setValue("block1", "block_state", "1"));
  // The block1 mark was never saved, so the reread below lacks it.
  EXPECT_TRUE(block.closeBlockFile());
  FileBlock reread;
  ASSERT_TRUE(reread.loadBlockFile(W(dir / "f0.DLBLO"), "m"));
  EXPECT_EQ(reread.getDoneBlocks().count(1), 0u);
}

class FileBlockServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BlockIniList::releaseInstance();
    // Each test runs against a started test server with a user of its own.
    ASSERT_TRUE(world.start());
  }
  void TearDown() override { BlockIniList::releaseInstance(); }
  dltest::ServerWorld world;
};

TEST_F(FileBlockServerTest, CreateWritesTheServersBlockListWithLocalOffsets) {
  // The server cuts files of this size into blocks of 262144 bytes.
  const std::string bytes = dltest::makeContent(10 * 262144 + 12345);
  // The file's server id is what the block list is fetched by.
  const int64_t id = world.server.putFile(world.user, "/big.bin", bytes);
  const std::string state = world.tempDir + "/x_DL_tmp.DLBLO";
  FileBlock block;
  ASSERT_TRUE(block.createBlockFile(id, "/sync/big.bin", world.tempDir + "/x_DL_tmp", state,
                                    static_cast<int64_t>(bytes.size()), dltest::md5Hex(bytes)));
  // Ten full blocks plus one of 12345 bytes make 11.
  EXPECT_EQ(block.getBlockCount(), 11);
  auto pending = block.getPendingBlocks();
  ASSERT_EQ(pending.size(), 11u);
  EXPECT_EQ(pending[1].offset, 262144);
  EXPECT_EQ(pending[10].offset, 10 * 262144);
  // The last block holds the remaining 12345 bytes.
  EXPECT_EQ(pending[10].size, 12345);
  EXPECT_EQ(pending[10].md5, dltest::md5Hex(bytes.substr(10 * 262144)));
  EXPECT_TRUE(block.getDoneBlocks().empty());

  const std::string text = readFile(state);
  // The written file is expected in section-name text order, so [block10] comes before [block2]
  // and [fileinfo] comes last.
  EXPECT_LT(text.find("[block10]"), text.find("[block2]"));
  EXPECT_LT(text.find("[block2]"), text.find("[fileinfo]"));
  EXPECT_NE(text.find("[fileinfo]\r\nfile_id=" + std::to_string(id) + "\r\ntemp_filename="), std::string::npos);
  EXPECT_NE(text.find("block_count=11\r\n"), std::string::npos);
  EXPECT_NE(text.find("[block3]\r\nblock_adler32="), std::string::npos);

  // Marks saved one at a time come back on load.
  ASSERT_TRUE(block.setValue("block0", "block_state", "1"));
  ASSERT_TRUE(block.setValue("block2", "block_state", "1"));
  // setValue alone is not written to disk; the save stores both marks.
  ASSERT_TRUE(block.saveBlockFile());
  FileBlock loaded;
  ASSERT_TRUE(loaded.loadBlockFile(W(state), dltest::md5Hex(bytes)));
  // Two done blocks of 262144 bytes each.
  EXPECT_EQ(loaded.getDoneBytes(), 2 * 262144);
  EXPECT_EQ(loaded.getPendingBlocks().count(1), 1u);
}

TEST_F(FileBlockServerTest, EmptyFileAndRefusedLookUps) {
  const int64_t empty = world.server.putFile(world.user, "/empty.bin", "");
  const std::string state = world.tempDir + "/e_DL_tmp.DLBLO";
  FileBlock block;
  // A zero-size file gets block_count=0 and no block sections.
  ASSERT_TRUE(block.createBlockFile(empty, "/sync/e", world.tempDir + "/e_DL_tmp", state, 0, dltest::md5Hex("")));
  EXPECT_EQ(block.getBlockCount(), 0);
  EXPECT_NE(readFile(state).find("block_count=0\r\n"), std::string::npos);
  EXPECT_EQ(readFile(state).find("[block0]"), std::string::npos);

  Json::Value reply;
  int err = -1;
  // File id 0 fails with 7556 and the unknown id 987654 with 7565.
  EXPECT_FALSE(getFileBlocksInfo(0, reply, err));
  EXPECT_EQ(err, 7556);
  EXPECT_FALSE(getFileBlocksInfo(987654, reply, err));
  EXPECT_EQ(err, 7565);
  FileBlock missing;
  // createBlockFile fails when the server has no such file.
  EXPECT_FALSE(missing.createBlockFile(987654, "/sync/m", world.tempDir + "/m_DL_tmp", world.tempDir + "/m.DLBLO",
                                       10, "x"));
}

}  // namespace
