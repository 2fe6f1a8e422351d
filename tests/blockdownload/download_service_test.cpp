// The download service against the test server: block downloads through the
// worker pool, resumption from the state file, retries, the slot limit and
// the pause, cancel and cancel-all texts.
#include <gtest/gtest.h>

#include "support/recording_monitor.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "download_fixture.h"
#include "include/i_download.h"
#include "include/i_file_monitor.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/text.h"
#include "recorder.h"
#include "shared/string_util.h"
#include "support/test_env.h"
#include "transfer/block_ini_list.h"
#include "transfer/download_task.h"
#include "transfer/fl_file_block.h"
#include "transfer/imp_download.h"

namespace {

using dltest::Recorder;
using dltest::Report;
using orvatest::exists;
using orvatest::readFile;

// For example, 12 * kBlock + 4321 bytes is 12 full blocks plus one short block, 13 in all.
constexpr size_t kBlock = 262144;  // the server's block size for these files

std::wstring W(const std::string& s) { return platform::utf8ToWide(s); }

using orvatest::RecordingMonitor;

class DownloadServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.start());
    Recorder::get().clear();
    service = ImpDownload::getInstance();
    // Clears any stop left by an earlier cancel-all; CancelAllStopsEverythingUntilResume shows
    // orders are refused until this is called.
    service->resumeDownloads();
    ASSERT_TRUE(service->init());
    // Every text of an order made after this call carries context 7, as
    // LargeFileArrivesByBlocksThroughThePool checks; the pause text checked later carries 0.
    service->setDownloadContext(7);
  }
  void TearDown() override {
    int err = 0;
    // Cancel-all also stops any order still waiting for a slot, so a test that ends early does not
    // leave threads running into the next test.
    if (service->taskCount() > 0) service->cancelAllDownloads(&err);
    waitIdle();
    service->resumeDownloads();
    service->setFileMonitor(nullptr);
    // The next SetUp then gets a fresh service from getInstance.
    ImpDownload::releaseInstance();
  }

  // Until no download thread runs and no task is registered.
  void waitIdle() {
    // Polls up to 600 times at 50 ms, about 30 seconds, before the assertions below fail the test.
    for (int i = 0; i < 600 && (getRunningDownloads() > 0 || service->taskCount() > 0); ++i) platform::sleepMs(50);
    ASSERT_EQ(getRunningDownloads(), 0);
    ASSERT_EQ(service->taskCount(), 0);
  }

  int64_t put(const std::string& name, const std::string& bytes) {
    return world.server.putFile(world.user, "/" + name, bytes);
  }
  std::string target(const std::string& name) const { return world.syncDir + "/" + name; }

  // A local error slot lets callers that do not check the code omit err.
  bool order(int64_t id, const std::string& path, int* err = nullptr) {
    int local = 0;
    return service->downloadFile(id, W(path), err ? err : &local, &Recorder::callback);
  }

  // Downloads and returns the final text.
  Report fetch(int64_t id, const std::string& path) {
    Report r;
    EXPECT_TRUE(order(id, path));
    // Waits for the final text of this path, then for the threads to end, so the server log and
    // work files are settled before the caller inspects them.
    EXPECT_TRUE(Recorder::get().waitResult(path, r));
    waitIdle();
    return r;
  }

  // The block numbers a state file marks done.
  std::set<int64_t> doneBlocks(const std::string& path, const std::string& md5) {
    FileBlock block;
    std::set<int64_t> out;
    // An empty set is returned when loadBlockFile refuses the state file for this md5.
    if (!block.loadBlockFile(service->getBlockStatePath(W(path)), md5)) return out;
    for (const auto& d : block.getDoneBlocks()) out.insert(d.first);
    return out;
  }

  dltest::ServerWorld world;
  ImpDownload* service = nullptr;
};

TEST_F(DownloadServiceTest, LargeFileArrivesByBlocksThroughThePool) {
  const std::string bytes = dltest::makeContent(12 * kBlock + 4321, 3);
  const int64_t id = put("big.bin", bytes);
  RecordingMonitor monitor;
  service->setFileMonitor(&monitor);
  const std::string path = target("sub/big.bin");

  const Report r = fetch(id, path);
  EXPECT_EQ(r.state(), "success") << r.text;
  EXPECT_EQ(r.err(), 0);
  EXPECT_EQ(r.value["now_size"].asInt64(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(r.value["file_md5"].asString(), dltest::md5Hex(bytes));
  EXPECT_EQ(r.value["file_id"].asInt64(), id);
  EXPECT_EQ(r.context, 7);
  EXPECT_TRUE(readFile(path) == bytes);
  EXPECT_FALSE(exists(platform::wideToUtf8(service->getTempFilePath(W(path)))));
  EXPECT_FALSE(exists(platform::wideToUtf8(service->getBlockStatePath(W(path)))));

  // Every block once, one block list, no whole-file transfer.
  std::vector<int64_t> asked = world.blockRequests(id);
  std::sort(asked.begin(), asked.end());
  // Block indexes 0 to 12, one per block of the file, each expected exactly once.
  std::vector<int64_t> all(13);
  for (int i = 0; i < 13; ++i) all[i] = i;
  EXPECT_EQ(asked, all);
  // One block list, and no whole-file transfer even for the short last block.
  EXPECT_EQ(world.server.requests("/blocks/meta").size(), 1u);
  EXPECT_TRUE(world.server.requests("/files/data").empty());
  // The file monitor is told to filter the target while it is written and to stop afterwards, in
  // that order and nothing else.
  const std::vector<std::string> expected = {"add_filter " + path, "remove_filter " + path};
  EXPECT_EQ(monitor.calls(), expected);
}

TEST_F(DownloadServiceTest, SmallFileLimitChoosesTheTransfer) {
  // With the limit at 300000, a file of 299999 bytes goes whole through /files/data, and one of
  // exactly 300000 goes by blocks.
  world.params.set(PARAM_IF_SMALL_BLOCK_SIZE, 300000);
  const std::string below = dltest::makeContent(299999, 4), at = dltest::makeContent(300000, 5);
  const int64_t idBelow = put("below.bin", below), idAt = put("at.bin", at);
  ASSERT_TRUE(order(idBelow, target("below.bin")));
  ASSERT_TRUE(order(idAt, target("at.bin")));
  Report r1, r2;
  ASSERT_TRUE(Recorder::get().waitResult(target("below.bin"), r1));
  ASSERT_TRUE(Recorder::get().waitResult(target("at.bin"), r2));
  EXPECT_EQ(r1.state(), "success");
  EXPECT_EQ(r2.state(), "success");
  EXPECT_TRUE(world.blockRequests(idBelow).empty());
  // 300000 bytes is 262144 plus 37856, so the file at the limit needs two block requests.
  EXPECT_EQ(world.blockRequests(idAt).size(), 2u);
  EXPECT_EQ(world.server.requests("/files/data").size(), 1u);
  EXPECT_TRUE(readFile(target("at.bin")) == at);
}

TEST_F(DownloadServiceTest, ACutTransferResumesWithTheMissingBlocksOnly) {
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);  // blocks in order, one at a time
  world.params.set(PARAM_MAX_TRANS_RETRY_NUM, 1);
  const std::string bytes = dltest::makeContent(10 * kBlock, 6);
  const int64_t id = put("cut.bin", bytes);
  const std::string path = target("cut.bin");
  // The fault matches only requests whose "index" field is "4", so blocks 0 to 3 arrive before the
  // cut.
  world.server.armFault({testserver::FaultKind::CutBody, "/blocks/data", 1000, 10, "index", "4"});

  const Report first = fetch(id, path);
  EXPECT_EQ(first.state(), "fail");
  EXPECT_NE(first.err(), 0);
  EXPECT_FALSE(exists(path));
  const auto firstAsked = world.blockRequests(id);
  // Block 4 is asked twice: the first try plus the single retry allowed by
  // PARAM_MAX_TRANS_RETRY_NUM 1.
  EXPECT_EQ(std::count(firstAsked.begin(), firstAsked.end(), 4), 2);  // one retry
  const std::set<int64_t> done = doneBlocks(path, dltest::md5Hex(bytes));
  // One block at a time and in order means exactly the blocks before 4 are recorded as done.
  EXPECT_EQ(done, (std::set<int64_t>{0, 1, 2, 3}));
  // The block that gave up reported its failure too.
  EXPECT_FALSE(Recorder::get().matching([](const Report& r) { return !r.isResult() && r.state() == "fail"; }).empty());

  world.server.clearFaults();
  world.server.clearRequests();
  Recorder::get().clear();
  const Report second = fetch(id, path);
  EXPECT_EQ(second.state(), "success") << second.text;
  EXPECT_TRUE(readFile(path) == bytes);
  std::vector<int64_t> asked = world.blockRequests(id);
  std::sort(asked.begin(), asked.end());
  // The second run skips the four done blocks. The absence of a /blocks/meta request shows the
  // block list came from the state file.
  EXPECT_EQ(asked, (std::vector<int64_t>{4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(world.server.requests("/blocks/meta").empty());
}

TEST_F(DownloadServiceTest, ServerErrnoRetriesOnly605) {
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);
  world.params.set(PARAM_MAX_TRANS_RETRY_NUM, 3);
  const std::string bytes = dltest::makeContent(4 * kBlock, 7);
  const int64_t id = put("retry.bin", bytes);
  // Errno 605 on block 2 is retried, so two faulty replies plus one good one make three requests,
  // within the three retries allowed.
  world.server.armFault({testserver::FaultKind::Errno, "/blocks/data", 605, 2, "index", "2"});
  const Report ok = fetch(id, target("retry.bin"));
  EXPECT_EQ(ok.state(), "success") << ok.text;
  const auto asked = world.blockRequests(id);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 2), 3);
  EXPECT_TRUE(readFile(target("retry.bin")) == bytes);

  const int64_t other = put("refused.bin", dltest::makeContent(4 * kBlock, 8));
  // 1002 is not retried: block 1 is asked once, the final error is 1002, and with one block at a
  // time block 2 is never asked.
  world.server.armFault({testserver::FaultKind::Errno, "/blocks/data", 1002, 5, "index", "1"});
  Recorder::get().clear();
  const Report refused = fetch(other, target("refused.bin"));
  EXPECT_EQ(refused.state(), "fail");
  EXPECT_EQ(refused.err(), 1002);
  const auto askedOther = world.blockRequests(other);
  EXPECT_EQ(std::count(askedOther.begin(), askedOther.end(), 1), 1);
  EXPECT_EQ(std::count(askedOther.begin(), askedOther.end(), 2), 0);  // the download stopped there
  auto blockTexts = Recorder::get().matching([](const Report& r) { return !r.isResult() && r.state() == "fail"; });
  // Exactly one block-level "fail" text, carrying the server's errno.
  ASSERT_EQ(blockTexts.size(), 1u);
  EXPECT_EQ(blockTexts[0].err(), 1002);
}

TEST_F(DownloadServiceTest, WholeFileMd5MismatchKeepsTheStateFile) {
  const std::string bytes = dltest::makeContent(5 * kBlock, 9);
  const int64_t id = put("bad.bin", bytes);
  const std::string path = target("bad.bin");
  // A work file whose state file calls every block done, but whose bytes are wrong.
  const std::string temp = platform::wideToUtf8(service->getTempFilePath(W(path)));
  const std::string state = platform::wideToUtf8(service->getBlockStatePath(W(path)));
  {
    FileBlock block;
    // The state file claims every block of the right size and md5, so the service trusts it and
    // fetches nothing.
    ASSERT_TRUE(block.createBlockFile(id, path, temp, state, static_cast<int64_t>(bytes.size()), dltest::md5Hex(bytes)));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(block.setValue("block" + std::to_string(i), "block_state", "1"));
    ASSERT_TRUE(block.saveBlockFile());
    block.closeBlockFile();
  }
  // The work file's bytes are all 'x', so the whole-file md5 check after assembly fails with 7558.
  orvatest::writeFile(temp, std::string(bytes.size(), 'x'));
  orvatest::writeFile(path, "old content");

  const Report r = fetch(id, path);
  EXPECT_EQ(r.state(), "fail") << r.text;
  EXPECT_EQ(r.err(), 7558);
  // A mismatch keeps the state and work files and leaves the old target untouched.
  EXPECT_TRUE(exists(state));
  EXPECT_TRUE(exists(temp));
  EXPECT_TRUE(readFile(path) == "old content");
  EXPECT_TRUE(world.blockRequests(id).empty()) << world.blockRequests(id).size();
}

TEST_F(DownloadServiceTest, AStateFileOfAnotherVersionStartsOverInTheSameWorkFile) {
  const std::string bytes = dltest::makeContent(5 * kBlock + 99, 17);
  const int64_t id = put("changed.bin", bytes);
  const std::string path = target("changed.bin");
  const std::string temp = platform::wideToUtf8(service->getTempFilePath(W(path)));
  const std::string state = platform::wideToUtf8(service->getBlockStatePath(W(path)));
  // Left by a download of an older, longer version of the file.
  orvatest::writeFile(temp, std::string(8 * kBlock, 'o'));
  // The md5 differs from the file's, so this state file is not used. 5 * kBlock + 99 bytes needs
  // six blocks, all of them fetched after one new block list.
  orvatest::writeFile(state, "[fileinfo]\r\nfile_md5=0123456789abcdef0123456789abcdef\r\nblock_count=1\r\n"
                             "[block0]\r\nblock_adler32=a\r\nblock_md5=b\r\nblock_offset=0\r\nblock_size=10\r\n"
                             "block_svr_index=0\r\nblock_state=1\r\n");
  const Report r = fetch(id, path);
  EXPECT_EQ(r.state(), "success") << r.text;
  // The work file left over is longer than the new file, yet the result matches the new bytes
  // exactly.
  EXPECT_TRUE(readFile(path) == bytes);
  EXPECT_EQ(world.blockRequests(id).size(), 6u);
  EXPECT_EQ(world.server.requests("/blocks/meta").size(), 1u);
}

TEST_F(DownloadServiceTest, OrderFailuresReportAtOnce) {
  const int64_t id = put("f.bin", "0123456789");
  orvatest::writeFile(world.syncDir + "/plainfile", "x");
  std::filesystem::create_directories(world.syncDir + "/folder");
  struct Case {
    int64_t id;
    std::string path;
    int err;
    int64_t reportedId;
  } cases[] = {
      {0, target("zero.bin"), 7551, -1},
      {id, "", 7560, -1},
      {987654, target("missing.bin"), 7304, -1},  // the server's reply check
      {id, world.syncDir + "/folder", 7566, id},
      {id, world.syncDir + "/plainfile/below.bin", 7567, id},
  };
  for (const Case& c : cases) {
    Recorder::get().clear();
    int err = -1;
    EXPECT_FALSE(order(c.id, c.path, &err)) << c.path;
    // In each case the returned error must equal the err of the single "fail" text.
    if (c.err != 7304) EXPECT_EQ(err, c.err) << c.path;
    else EXPECT_NE(err, 0);
    auto texts = Recorder::get().all();
    ASSERT_EQ(texts.size(), 1u) << c.path;
    EXPECT_EQ(texts[0].state(), "fail");
    EXPECT_EQ(texts[0].err(), err);
    EXPECT_EQ(texts[0].value["file_id"].asInt64(), c.reportedId) << c.path;
    EXPECT_EQ(texts[0].path(), c.path);
  }
  // A refused order registers no task.
  EXPECT_EQ(service->taskCount(), 0);
}

// The target's folder cannot be made at the order because the disk is full
// (a tmpfs without a free inode): the failure is the full disk's, which the
// engine waits out, not a folder error that counts as a failed try.
TEST_F(DownloadServiceTest, AnOrderWhoseFolderAFullDiskCannotTakeFailsForWantOfSpace) {
  const std::string full = world.syncDir + "/full";
  std::filesystem::create_directories(full);
  // A 1 MB tmpfs with two inodes; the test is skipped when it cannot be mounted.
  orvatest::SmallDisk disk(full, "size=1m,nr_inodes=2");
  if (!disk.mounted()) GTEST_SKIP() << disk.problem();
  orvatest::writeFile(full + "/filler", "");  // the last free inode
  const int64_t id = put("f.bin", "0123456789");
  const std::string path = full + "/new/f.bin";

  int err = -1;
  EXPECT_FALSE(order(id, path, &err));
  // Creating "new" needs an inode that is not there, and the order reports 7572.
  EXPECT_EQ(err, 7572);
  auto texts = Recorder::get().all();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].state(), "fail");
  EXPECT_EQ(texts[0].err(), 7572);
  // The refused order leaves no partly made folder behind.
  EXPECT_FALSE(exists(full + "/new"));
  EXPECT_EQ(service->taskCount(), 0);
}

TEST_F(DownloadServiceTest, SlotLimitHoldsWithMoreOrdersThanSlots) {
  world.params.set(PARAM_MAX_TRANS_COUNT, 1);
  const int64_t a = put("a.bin", dltest::makeContent(5 * kBlock, 10));
  const int64_t b = put("b.bin", dltest::makeContent(5 * kBlock, 11));
  // Delaying only file a's blocks keeps a running while b is ordered.
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 400, 3, "fileid", std::to_string(a)});
  ASSERT_TRUE(order(a, target("a.bin")));
  // Polls up to 2 seconds for a's download thread to start.
  for (int i = 0; i < 200 && getRunningDownloads() == 0; ++i) platform::sleepMs(10);
  ASSERT_EQ(getRunningDownloads(), 1);
  // The second order waits on this thread until the first download has ended.
  ASSERT_TRUE(order(b, target("b.bin")));
  Report ra;
  // order(b) only returned once a had ended, so a's final text is expected to be recorded already.
  EXPECT_TRUE(Recorder::get().waitResult(target("a.bin"), ra, 0));
  EXPECT_EQ(ra.state(), "success");
  Report rb;
  ASSERT_TRUE(Recorder::get().waitResult(target("b.bin"), rb));
  EXPECT_EQ(rb.state(), "success");
}

TEST_F(DownloadServiceTest, SlotLimitHoldsForOrdersBackToBack) {
  // The second order comes before the first download's thread has had a
  // chance to run: the slot is taken by the order itself, so it still waits.
  world.params.set(PARAM_MAX_TRANS_COUNT, 1);
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);
  const int64_t a = put("a2.bin", dltest::makeContent(5 * kBlock, 17));
  const int64_t b = put("b2.bin", dltest::makeContent(5 * kBlock, 18));
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 300, 5, "fileid", std::to_string(a)});
  ASSERT_TRUE(order(a, target("a2.bin")));
  ASSERT_TRUE(order(b, target("b2.bin")));
  Report ra, rb;
  ASSERT_TRUE(Recorder::get().waitResult(target("a2.bin"), ra));
  ASSERT_TRUE(Recorder::get().waitResult(target("b2.bin"), rb));
  EXPECT_EQ(ra.state(), "success");
  EXPECT_EQ(rb.state(), "success");
  // Every block of the first file was asked for before any of the second.
  const auto log = world.server.requests("/blocks/data");
  // firstB starts at log.size() as "not seen". If b never appeared, lastA < firstB would still
  // hold, but the success check on rb above rules that out.
  size_t lastA = 0, firstB = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    const std::string id = log[i].fields.count("fileid") ? log[i].fields.at("fileid") : "";
    if (id == std::to_string(a)) lastA = i;
    if (id == std::to_string(b) && firstB == log.size()) firstB = i;
  }
  EXPECT_LT(lastA, firstB);
}

TEST_F(DownloadServiceTest, PauseSendsTheKeyAndAResumeFetchesTheRest) {
  // One block at a time, each delayed 300 ms, so the pause lands with some blocks done and some
  // not.
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);
  const std::string bytes = dltest::makeContent(8 * kBlock, 12);
  const int64_t id = put("Mixed.bin", bytes);
  const std::string path = target("Mixed.bin");
  const std::string md5 = dltest::md5Hex(bytes);
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 300, 100, "fileid", std::to_string(id)});
  ASSERT_TRUE(order(id, path));
  // Waits up to about 10 seconds until the state file records at least two done blocks.
  for (int i = 0; i < 400 && doneBlocks(path, md5).size() < 2; ++i) platform::sleepMs(25);

  // Another spelling of the path finds the same task; the text carries the key.
  int err = -1;
  const std::string upper = StringUtil::toUpper(path);
  EXPECT_TRUE(service->pauseDownload(id, W(upper), &err));
  EXPECT_EQ(err, 0);
  auto pauses = Recorder::get().matching([](const Report& r) { return r.state() == "pause" && r.context == 0; });
  ASSERT_EQ(pauses.size(), 1u);
  // The pause text is sent with context 0, and its path is the lower-cased key, not the spelling
  // the download was ordered with.
  EXPECT_EQ(pauses[0].path(), StringUtil::toLower(upper));
  EXPECT_EQ(pauses[0].value["file_size"].asInt64(), static_cast<int64_t>(bytes.size()));
  Report end;
  ASSERT_TRUE(Recorder::get().waitResult(path, end));
  EXPECT_EQ(end.state(), "fail");
  // A paused download ends as a "fail" with 7554, keeping its state file for the resume.
  EXPECT_EQ(end.err(), 7554);
  waitIdle();
  const std::set<int64_t> done = doneBlocks(path, md5);
  EXPECT_GE(done.size(), 2u);
  EXPECT_LT(done.size(), 8u);

  world.server.clearFaults();
  world.server.clearRequests();
  Recorder::get().clear();
  const Report r = fetch(id, path);
  EXPECT_EQ(r.state(), "success");
  EXPECT_TRUE(readFile(path) == bytes);
  for (int64_t asked : world.blockRequests(id)) EXPECT_EQ(done.count(asked), 0u) << asked;
  // The resume asks for each block that was not done exactly once, and never for a done block.
  EXPECT_EQ(world.blockRequests(id).size(), 8u - done.size());

  // A path that is not downloading still gets its "pause" text.
  Recorder::get().clear();
  // Pausing an idle path still succeeds and sends one text, with file_size 0.
  EXPECT_TRUE(service->pauseDownload(5, W(target("idle.bin")), &err));
  auto idle = Recorder::get().all();
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].value["file_size"].asInt64(), 0);
  EXPECT_FALSE(service->pauseDownload(5, L"", &err));
  // An empty path is refused with 7559.
  EXPECT_EQ(err, 7559);
}

TEST_F(DownloadServiceTest, CancelDeletesTheWorkFiles) {
  const std::string bytes = dltest::makeContent(6 * kBlock, 13);
  const int64_t id = put("c.bin", bytes);
  const std::string path = target("c.bin");
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 300, 100, "fileid", std::to_string(id)});
  ASSERT_TRUE(order(id, path));
  const std::string state = platform::wideToUtf8(service->getBlockStatePath(W(path)));
  // Waits up to 4 seconds for the state file, then 100 ms more so at least part of the download
  // has begun.
  for (int i = 0; i < 400 && !exists(state); ++i) platform::sleepMs(10);
  platform::sleepMs(100);
  int err = -1;
  EXPECT_TRUE(service->cancelDownload(id, W(path), &err));
  EXPECT_EQ(err, 0);
  Report end;
  ASSERT_TRUE(Recorder::get().waitResult(path, end));
  // Like a pause, the cancel ends the download with 7554, but it also removes the state file, the
  // work file and any target.
  EXPECT_EQ(end.err(), 7554);
  waitIdle();
  EXPECT_FALSE(exists(state));
  EXPECT_FALSE(exists(platform::wideToUtf8(service->getTempFilePath(W(path)))));
  EXPECT_FALSE(exists(path));
  // A single cancel sends no "cancel" text; only cancel-all does, as the next test shows.
  EXPECT_TRUE(Recorder::get().matching([](const Report& r) { return r.state() == "cancel"; }).empty());
}

TEST_F(DownloadServiceTest, CancelAllStopsEverythingUntilResume) {
  world.params.set(PARAM_MAX_TRANS_COUNT, 2);
  const int64_t a = put("x.bin", dltest::makeContent(4 * kBlock, 14));
  const int64_t b = put("y.bin", dltest::makeContent(4 * kBlock, 15));
  const int64_t c = put("z.bin", dltest::makeContent(4 * kBlock, 16));
  // Every block is slowed, so both downloads are still running when cancel-all comes.
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 500, 100, "", ""});
  ASSERT_TRUE(order(a, target("x.bin")));
  ASSERT_TRUE(order(b, target("y.bin")));
  for (int i = 0; i < 200 && getRunningDownloads() < 2; ++i) platform::sleepMs(10);
  // A third order waits for a slot; cancel-all ends its wait without a text.
  std::atomic<bool> thirdDone{false};
  bool thirdResult = true;
  int thirdErr = -1;
  std::thread third([&] {
    thirdResult = order(c, target("z.bin"), &thirdErr);
    thirdDone = true;
  });
  // After 300 ms the third order must still be waiting for one of the two slots.
  platform::sleepMs(300);
  EXPECT_FALSE(thirdDone);

  int err = -1;
  EXPECT_TRUE(service->cancelAllDownloads(&err));
  EXPECT_EQ(err, 0);
  // Cancel-all returns with no task registered.
  EXPECT_EQ(service->taskCount(), 0);
  third.join();
  EXPECT_FALSE(thirdResult);
  // The waiting order returns false with err 0 and sends no text.
  EXPECT_EQ(thirdErr, 0);
  auto cancels = Recorder::get().matching([](const Report& r) { return r.state() == "cancel"; });
  // One "cancel" text per running download: x and y, and none for z.
  ASSERT_EQ(cancels.size(), 2u);
  std::set<std::string> paths;
  for (auto& r : cancels) paths.insert(r.path());
  EXPECT_EQ(paths, (std::set<std::string>{target("x.bin"), target("y.bin")}));
  EXPECT_TRUE(Recorder::get().matching([&](const Report& r) { return r.path() == target("z.bin"); }).empty());

  // Refused until resumed, and no text for the refusal.
  for (int i = 0; i < 600 && getRunningDownloads() > 0; ++i) platform::sleepMs(50);
  EXPECT_EQ(getRunningDownloads(), 0);
  Recorder::get().clear();
  // After cancel-all, a new order is refused with err 0 and no text until resumeDownloads is
  // called.
  EXPECT_FALSE(order(c, target("z.bin"), &err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(Recorder::get().all().empty());
  service->resumeDownloads();
  // Without the delay fault, z downloads at full speed.
  world.server.clearFaults();
  EXPECT_EQ(fetch(c, target("z.bin")).state(), "success");
}

TEST_F(DownloadServiceTest, LocalSavePathStaysBelowTheSyncFolder) {
  const std::string mine = world.syncDir + "/我的文件";
  struct Case {
    std::string serverPath;
    std::string expected;  // empty: refused
  } cases[] = {
      {"/docs/a.txt", mine + "/docs/a.txt"},
      {"/top.txt", mine + "/top.txt"},
      {"/../escape.txt", ""},
      {"/docs/../../escape.txt", ""},
      {"/docs/./a.txt", ""},
      {"/docs//a.txt", ""},
      {"relative.txt", ""},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    FileInfo info;
    info.file_path = c.serverPath;
    EXPECT_EQ(platform::wideToUtf8(service->getLocalSavePath(info)), c.expected) << c.serverPath;
  }
  // getLocalSavePath also creates the target's parent folder.
  EXPECT_TRUE(std::filesystem::is_directory(mine + "/docs"));
  EXPECT_FALSE(exists(world.root / "escape.txt"));
  EXPECT_FALSE(exists(world.syncDir + "/escape.txt"));
}

TEST_F(DownloadServiceTest, NoSyncFolderMeansNoLocalSavePath) {
  // A service started while the store has no sync folder builds no path from
  // the file-system root.
  ImpDownload::releaseInstance();
  // The service reads the sync folder at init, so the instance is released and made again with the
  // sync folder now empty.
  world.params.setDirs(world.tempDir, std::string());
  service = ImpDownload::getInstance();
  ASSERT_TRUE(service->init());
  FileInfo info;
  info.file_path = "/docs/a.txt";
  EXPECT_EQ(service->getLocalSavePath(info), std::wstring());
  // No folder is made at the file-system root either.
  EXPECT_FALSE(exists("/我的文件"));
}

TEST(DownloadLibrary, ExportsTheServiceByName) {
  platform::DynamicLibrary lib;
  ASSERT_TRUE(lib.open("OV_Transfer.dll"));
  auto create = reinterpret_cast<CreateIDownloadFn>(lib.symbol("createIDownload"));
  auto release = reinterpret_cast<ReleaseIDownloadFn>(lib.symbol("releaseIDownload"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(release, nullptr);
  IDownload* one = create();
  ASSERT_NE(one, nullptr);
  // createIDownload returns the same instance on each call, so one releaseIDownload ends it.
  EXPECT_EQ(create(), one);
  EXPECT_TRUE(one->init());
  EXPECT_EQ(one->taskCount(), 0);
  EXPECT_TRUE(one->resumeDownloads());
  release();
}

}  // namespace
