// End to end: a backlog of local files, the host killed with SIGKILL twice
// while it uploads them, then started again. After the last restart the
// backlog is carried at the pace of the upload pump from the first pass on,
// and sync-now presses during it start no second upload of a file: the test
// server's request log holds at most one "/files/start" per file and content
// after the restart.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include <json/json.h>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

// The pacing of an upload backlog: each start waits 1000 ms on the handler
// task's thread, the handler ticks every 50 ms, so one file a 1.05 s at
// most. A sync-now holds the handler for the 1000 ms it lets the watcher
// record the latest changes and the 3000 ms it waits on cancelling the
// downloads; the host's passes here run every 1000 ms.
constexpr double kPerFileSeconds = 1.05;
constexpr double kPerSyncNowSeconds = 1.0 + 3.0;
// The start-up scan, the first passes and the last upload's own requests.
constexpr double kStartSeconds = 6.0;
// A loaded machine (up to seven builds beside the round).
constexpr double kLoadFactor = 1.5;

const int kFiles = 24;

std::string fileContent(int i) {
  std::string bytes = "backlog file " + std::to_string(i) + "\n";
  // A few larger files, so the kills cut uploads part way.
  const size_t size = i % 8 == 0 ? 3 * 1024 * 1024 : 2048;
  for (size_t k = 0; bytes.size() < size; ++k) bytes += static_cast<char>('a' + (k * 13 + i) % 26);
  return bytes;
}

// "/files/start" requests from `from` on, by remote path and content.
std::map<std::pair<std::string, std::string>, int> uploadStarts(const Harness& h, size_t from) {
  std::map<std::pair<std::string, std::string>, int> starts;
  const std::vector<testserver::LoggedRequest> all = h.server.requests("/files/start");
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (size_t i = from; i < all.size(); ++i) {
    const auto it = all[i].fields.find("file");
    Json::Value f;
    if (it == all[i].fields.end() ||
        !reader->parse(it->second.data(), it->second.data() + it->second.size(), &f, nullptr))
      continue;
    ++starts[{f["remote_path"].asString(), f["hash"].asString()}];
  }
  return starts;
}

// The upload-completed notices (tray_msg 5) after line `from`.
size_t uploadNotices(const Harness& h, size_t from) {
  const std::vector<std::string> lines = h.noticeLines();
  size_t n = 0;
  for (size_t i = from; i < lines.size(); ++i)
    n += lines[i].find("\"msg_id\":\"5\"") != std::string::npos;
  return n;
}

TEST(KillBacklog, AfterKillsAndARestartTheBacklogComesAtOnceAndEachFileOnce) {
  Harness h;
  ASSERT_TRUE(h.ready());
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(60));

  const std::string m = h.myFiles();
  for (int i = 0; i < kFiles; ++i) orvatest::writeFile(m + "/B/f" + std::to_string(i) + ".bin", fileContent(i));

  // Two kills, each a few uploads into the backlog.
  for (int kill = 0; kill < 2; ++kill) {
    const size_t from = h.noticeLines().size();
    ASSERT_TRUE(h.waitUntil([&] { return uploadNotices(h, from) >= 3; }, 90)) << "kill " << kill;
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 200 * kill));
    h.killHost();
    ASSERT_TRUE(h.startHost()) << "restart " << kill;
  }

  // The last restart: what is left of the backlog, then two sync-now presses
  // while it runs.
  const auto restarted = std::chrono::steady_clock::now();
  const size_t requestsFrom = h.server.requests("/files/start").size();
  const size_t noticesFrom = h.noticeLines().size();
  int pending = 0;
  for (int i = 0; i < kFiles; ++i) {
    pending += !h.server.find(h.ann, "/B/f" + std::to_string(i) + ".bin");
  }
  std::fprintf(stderr, "%d of %d files still to upload after the last restart\n", pending, kFiles);
  int presses = 0;
  for (size_t done : {1u, 4u}) {
    if (!h.waitUntil([&] { return uploadNotices(h, noticesFrom) >= done || h.compareMine().empty(); }, 60)) break;
    if (h.compareMine().empty()) break;
    ::kill(h.host, SIGUSR1);
    ++presses;
  }
  const double bound = kLoadFactor * (kStartSeconds + pending * kPerFileSeconds + presses * kPerSyncNowSeconds);
  const bool complete = h.waitUntil([&] { return h.compareMine().empty(); }, static_cast<int>(bound) + 1);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
  std::fprintf(stderr, "server complete: %s after %.1f s (bound %.1f s, %d sync-now)\n", complete ? "yes" : "no", took,
               bound, presses);
  EXPECT_TRUE(complete) << h.compareMine();
  EXPECT_LE(took, bound);

  // The engine's oracle: the sync-now ends with its completion notice and
  // both sides agree.
  ASSERT_TRUE(h.syncRound(120));
  EXPECT_EQ(h.compareMine(), "");
  for (const auto& s : uploadStarts(h, requestsFrom))
    EXPECT_EQ(s.second, 1) << "uploads started after the restart: " << s.first.first;
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(orvatest::readFile(m + "/B/f" + std::to_string(i) + ".bin"), fileContent(i)) << i;
  EXPECT_EQ(h.stopHost(), 0);
}

}  // namespace
}  // namespace e2e
