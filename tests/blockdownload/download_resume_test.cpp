// A block download killed with SIGKILL in the middle finishes from its
// state file when it is started again, fetching only the missing blocks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "download_fixture.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "shared/file_folder_util.h"
#include "support/test_env.h"
#include "shared/ini_file.h"
#include "transfer/transfer_globals.h"

namespace {

constexpr size_t kBlock = 262144;
constexpr int kBlocks = 24;

pid_t startHelper(const std::vector<std::string>& args) {
  const std::string program = orvatest::binDir() + "/dl_resume_helper";
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of the helper, or -1 when it does not end within `seconds`.
int waitHelper(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    platform::sleepMs(50);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The blocks the other process's state file marks done, read afresh each time.
std::set<int64_t> doneBlocks(const std::wstring& state, const std::string& md5) {
  std::set<int64_t> out;
  if (!FileFolderUtil::pathExists(state)) return out;
  IniFile ini;
  std::string value;
  if (!ini.open(state) || !ini.getValue(value, "fileinfo", "file_md5", "") || value != md5) return out;
  for (int i = 0; i < kBlocks; ++i)
    if (ini.getValue(value, "block" + std::to_string(i), "block_state", "") && value == "1") out.insert(i);
  return out;
}

TEST(DownloadResume, AKilledDownloadFinishesFromItsStateFile) {
  dltest::ServerWorld world;
  ASSERT_TRUE(world.start());
  const std::string bytes = dltest::makeContent(kBlocks * kBlock, 21);
  const std::string md5 = dltest::md5Hex(bytes);
  const int64_t id = world.server.putFile(world.user, "/killed.bin", bytes);
  const std::string path = world.syncDir + "/killed.bin";
  const std::wstring temp = FileFolderUtil::makeDownloadTempPath(platform::utf8ToWide(world.tempDir),
                                                                  platform::utf8ToWide(path));
  const std::wstring state = temp + L".DLBLO";
  const std::vector<std::string> args = {ApiBaseUrl.get(), LoginCookies.get().at(0), std::to_string(id), path,
                                         world.tempDir};

  // Slow blocks, so the kill lands in the middle of the download.
  world.server.armFault({testserver::FaultKind::Delay, "/blocks/data", 200, 1000, "", ""});
  pid_t first = startHelper(args);
  ASSERT_GT(first, 0);
  for (int i = 0; i < 600 && doneBlocks(state, md5).size() < 4; ++i) platform::sleepMs(50);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  waitpid(first, nullptr, 0);
  const std::set<int64_t> done = doneBlocks(state, md5);
  ASSERT_GE(done.size(), 4u);
  ASSERT_LT(done.size(), static_cast<size_t>(kBlocks));
  EXPECT_FALSE(orvatest::exists(path));

  world.server.clearFaults();
  world.server.clearRequests();
  pid_t second = startHelper(args);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitHelper(second, 120), 0);
  EXPECT_TRUE(orvatest::readFile(path) == bytes);
  EXPECT_FALSE(FileFolderUtil::pathExists(state));
  EXPECT_FALSE(FileFolderUtil::pathExists(temp));
  // Exactly the missing blocks are fetched (a block may be asked twice when a
  // transfer is retried under load; what matters is that no done block is).
  const std::vector<int64_t> asked = world.blockRequests(id);
  std::set<int64_t> missing;
  for (int64_t i = 0; i < kBlocks; ++i)
    if (!done.count(i)) missing.insert(i);
  EXPECT_EQ(std::set<int64_t>(asked.begin(), asked.end()), missing);
  EXPECT_TRUE(world.server.requests("/blocks/meta").empty());
}

}  // namespace
