// End to end with transfer faults: one fault armed on the test server per
// case, a change that runs into it, a round with the fault and a clean round
// after it. Local == server after the clean round, the fault was met, and no
// download work file ("_DL_tmp", ".DLBLO") is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

// Above the 1 MiB small-file limit, so it goes down and up by blocks.
std::string bigContent(size_t size, unsigned seed) { return orvatest::patternBytes(size, seed); }

constexpr size_t kBig = 3 * 1024 * 1024 + 12345;
// Armed for more requests than one round makes; cleared after the round.
constexpr int kWholeRound = 100000;

struct FaultCase {
  const char* name;
  testserver::Fault fault;
  // The change that meets the fault; it runs once the first sync is done.
  std::function<void(Harness&)> change;
  // When set, the fault holds this many seconds from the sync-now on and the
  // round is not waited for: a block download reports every failed block, and
  // the download manager queues the file again for each of the first two
  // reports of a run, so under a lasting fault the cycle does not end.
  int holdsSeconds = 0;
  // When set, the fault meets the timed passes: their change listings
  // ("/files/updates"), which a sync-now (it lists in full) never asks for.
  // The round then waits for the fault to be met instead of a sync-now.
  bool timedPasses = false;
};

constexpr auto fault = &Harness::fault;

const FaultCase kCases[] = {
    {"FilesData500Twice", fault(testserver::FaultKind::Status, "/files/data", 500, 2),
     [](Harness& h) { h.server.putFile(h.ann, "/srv/small.txt", "a small file from the server"); }},
    {"BlocksDataCut", fault(testserver::FaultKind::CutBody, "/blocks/data", 4000, 1),
     [](Harness& h) { h.server.putFile(h.ann, "/srv/big.bin", bigContent(kBig, 7)); }},
    {"BlocksUploadDroppedForANewBigFile", fault(testserver::FaultKind::Drop, "/blocks/upload", 0, 1),
     [](Harness& h) { orvatest::writeFile(h.myFiles() + "/up/new big.bin", bigContent(kBig, 11)); }},
    {"BlocksUploadDroppedForAnEditedFile", fault(testserver::FaultKind::Drop, "/blocks/upload", 0, 1),
     [](Harness& h) {
       std::string bytes = bigContent(kBig, 3);
       bytes.replace(100000, 5000, std::string(5000, 'e'));
       bytes += "appended by a local edit";
       orvatest::writeFile(h.myFiles() + "/base/edited.bin", bytes);
     }},
    {"FilesUpdatesDropped", fault(testserver::FaultKind::Drop, "/files/updates", 0, 1),
     [](Harness& h) {
       // Deletions and renames reach the timed passes through the changes
       // since their last listing.
       ASSERT_TRUE(h.server.remove(h.ann, "/base/gone.txt"));
       ASSERT_TRUE(h.server.rename(h.ann, "/base/renamed.txt", "renamed on the server.txt"));
       h.server.putFile(h.ann, "/base/keep.txt", "keep, edited on the server");
     },
     0, true},
    // The same faults on every request of the round, outlasting the
    // transfers' own retries: the clean round has to finish the work.
    {"FilesData500ForTheWholeRound", fault(testserver::FaultKind::Status, "/files/data", 500, kWholeRound),
     [](Harness& h) { h.server.putFile(h.ann, "/srv/small.txt", "a small file from the server"); }},
    {"BlocksDataCutForTwentySeconds", fault(testserver::FaultKind::CutBody, "/blocks/data", 4000, kWholeRound),
     [](Harness& h) { h.server.putFile(h.ann, "/srv/big.bin", bigContent(kBig, 7)); }, 20},
    {"BlocksUploadDroppedForTheWholeRound", fault(testserver::FaultKind::Drop, "/blocks/upload", 0, kWholeRound),
     [](Harness& h) { orvatest::writeFile(h.myFiles() + "/up/new big.bin", bigContent(kBig, 11)); }},
    {"FilesUpdatesDroppedForTheWholeRound", fault(testserver::FaultKind::Drop, "/files/updates", 0, kWholeRound),
     [](Harness& h) {
       ASSERT_TRUE(h.server.remove(h.ann, "/base/gone.txt"));
       ASSERT_TRUE(h.server.rename(h.ann, "/base/renamed.txt", "renamed on the server.txt"));
       h.server.putFile(h.ann, "/base/keep.txt", "keep, edited on the server");
     },
     0, true},
};

// The case's name in test output, instead of the bytes of the record.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultRound : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultRound, LocalEqualsServerOneRoundLater) {
  const FaultCase& c = GetParam();
  Harness h;
  ASSERT_TRUE(h.ready());
  h.server.putFile(h.ann, "/base/keep.txt", "keep");
  h.server.putFile(h.ann, "/base/gone.txt", "gone");
  h.server.putFile(h.ann, "/base/renamed.txt", "renamed");
  h.server.putFile(h.ann, "/base/edited.bin", bigContent(kBig, 3));
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240)) << "no end of the first sync";
  ASSERT_EQ(h.compareMine(), "");

  h.server.armFault(c.fault);
  c.change(h);
  auto met = [&] {
    for (const testserver::LoggedRequest& r : h.server.requests(c.fault.route))
      if (!r.fault.empty()) return true;
    return false;
  };
  if (c.holdsSeconds > 0) {
    ASSERT_EQ(::kill(h.host, SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::seconds(c.holdsSeconds));
  } else if (c.timedPasses) {
    ASSERT_TRUE(h.waitUntil(met, 60));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // a few more passes under the fault
  } else {
    ASSERT_TRUE(h.syncRound(240)) << "no end of the round with the fault";
  }
  EXPECT_TRUE(met()) << "the fault on " << c.fault.route << " was never met";
  h.server.clearFaults();

  // The fault round may have mended everything already: the clean round's
  // cycle then has nothing to do and ends all the same.
  ASSERT_TRUE(h.syncRound(240)) << "no end of the clean round";
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.workFilesLeft(), "");
  EXPECT_EQ(h.stopHost(), 0);
}

INSTANTIATE_TEST_SUITE_P(Round6, FaultRound, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
