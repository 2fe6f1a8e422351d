// "./orva.sh run" as a user starts it, from the programs of this build: the
// demo server answers a login and a listing, a second run beside a running
// demo writes nothing (it names the running server, or brings the running
// client to the front), and however the script ends (Ctrl-C without a
// desktop, the client crashing with one) no process of it is left, the port
// is free and the checkout is as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "curl_client.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

const std::string kSource = ORVA_SOURCE_DIR;

// What `git status --porcelain` says of the checkout; empty when it is none.
std::string checkoutStatus() {
  std::string out;
  if (FILE* p = popen(("git -C '" + kSource + "' status --porcelain 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

Json::Value jsonOf(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return v;
}

std::string api(int port, const std::string& route) {
  return "http://127.0.0.1:" + std::to_string(port) + "/orvanta/index.php?r=api" + route;
}

// A login of the demo user and a listing of its files, through one session.
bool loginAndList(int port) {
  CurlClient c;
  const Json::Value login =
      jsonOf(c.post(api(port, "/user/login"), "user=demo&password=demo123&domain=demo&client=windows&version=1").body);
  if (login["result"].asString() != "success") return false;
  const Json::Value list =
      jsonOf(c.post(api(port, "/files/meta"), "userid=" + login["userid"].asString() + "&start=0&").body);
  return list["result"].asString() == "success";
}

bool waitFor(int timeoutMs, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Process ids of the group `pgid` whose program name is `comm`.
std::vector<pid_t> groupMembers(pid_t pgid, const std::string& comm) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    const pid_t pid = atoi(e->d_name);
    if (pid <= 0 || getpgid(pid) != pgid) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/comm");
    std::string name;
    if (std::getline(f, name) && name == comm) found.push_back(pid);
  }
  closedir(d);
  return found;
}

// Every file below `root` with its size and change time, except what lies
// below `skip` (whose file names alone are kept).
std::map<std::string, std::string> filesBelow(const std::string& root, const std::string& skip) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (path.compare(0, skip.size() + 1, skip + "/") == 0) {
      out[path] = "";
      continue;
    }
    out[path] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// True when a local socket made in the folder `dir` listens (as
// /proc/net/unix shows: Qt binds in a folder of its own there and renames
// the socket to its name).
bool localSocketListensIn(const std::string& dir) {
  std::ifstream f("/proc/net/unix");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream fields(line);
    std::string num, refs, proto, flags, type, state, inode, name;
    if (fields >> num >> refs >> proto >> flags >> type >> state >> inode >> name && state == "01" &&
        name.compare(0, dir.size() + 1, dir + "/") == 0)
      return true;
  }
  return false;
}

class OrvaRun : public ::testing::Test {
 protected:
  // The script's run path on a free port, without a desktop session unless
  // `qpa` names a Qt platform for the client.
  std::unique_ptr<orvatest::ChildProcess> start(const std::string& qpa, const std::string& tag,
                                                const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"ORVA_RUN_NO_BUILD=1", "ORVA_RUN_BIN_DIR=" + orvatest::binDir(), "DISPLAY",
                                    "WAYLAND_DISPLAY", qpa.empty() ? "QT_QPA_PLATFORM" : "QT_QPA_PLATFORM=" + qpa};
    env.insert(env.end(), more.begin(), more.end());
    return std::make_unique<orvatest::ChildProcess>(
        std::vector<std::string>{kSource + "/orva.sh", "run", "--data", data, "--port", std::to_string(port)}, env,
        dir / tag);
  }
  void SetUp() override {
    port = orvatest::freeLocalPort();
    ASSERT_GT(port, 0);
    statusBefore = checkoutStatus();
  }
  // The run ended: nothing of it runs, the port is free, the checkout is unchanged.
  void expectNothingLeft(const orvatest::ChildProcess& run) {
    EXPECT_FALSE(run.groupAlive(15000)) << "a process of the run is left";
    EXPECT_TRUE(waitFor(15000, [&] { return orvatest::localPortFree(port); })) << "port still taken";
    EXPECT_EQ(checkoutStatus(), statusBefore) << "the run changed the checkout";
    EXPECT_EQ(run.output().find("unbound variable"), std::string::npos) << run.output();
  }

  orvatest::TempDir dir{"run"};
  std::string data = dir / "demo";
  int port = 0;
  std::string statusBefore;
};

TEST_F(OrvaRun, HeadlessServesUntilCtrlCAndASecondRunIsRefused) {
  auto run = start("", "first.log");
  ASSERT_TRUE(waitFor(120000, [&] { return loginAndList(port) || run->waitExit(0) >= 0; })) << run->output();
  ASSERT_LT(run->waitExit(0), 0) << run->output();
  ASSERT_TRUE(loginAndList(port));
  std::string pid;
  std::ifstream(data + "/orva-demo.pid") >> pid;
  ASSERT_FALSE(pid.empty());

  auto second = start("", "second.log");
  EXPECT_EQ(second->waitExit(120000), 2) << second->output();
  const std::string told = second->output();
  EXPECT_NE(told.find("The demo server of an earlier run still serves 127.0.0.1:" + std::to_string(port) + " (pid " +
                      pid + "). Stop it with: kill " + pid),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("Client profile written"), std::string::npos) << "the profile was written again: " << told;
  EXPECT_TRUE(loginAndList(port)) << "the first server stopped answering";

  ASSERT_TRUE(run->signal(SIGINT));
  EXPECT_EQ(run->waitExit(30000), 130) << run->output();
  expectNothingLeft(*run);
  EXPECT_FALSE(orvatest::exists(data + "/orva-demo.pid"));
}

// The client ends by crashing: the script stops the server it started.
TEST_F(OrvaRun, TheServerStopsWhenTheClientCrashes) {
  auto run = start("offscreen", "client.log");
  ASSERT_TRUE(waitFor(120000, [&] { return !groupMembers(run->pid(), "Orva").empty() || run->waitExit(0) >= 0; }))
      << run->output();
  ASSERT_TRUE(loginAndList(port)) << run->output();
  for (pid_t client : groupMembers(run->pid(), "Orva")) kill(client, SIGKILL);
  const int rc = run->waitExit(30000);
  EXPECT_NE(rc, -1) << "the script did not end with its client";
  EXPECT_NE(rc, 0);
  expectNothingLeft(*run);
}

// A second run while the client runs writes nothing: it names the running
// demo, and the running client gets the second start (its window comes to
// the front) and runs on with its server.
TEST_F(OrvaRun, ASecondRunBesideTheClientBringsItToTheFrontAndWritesNothing) {
  // The client's debug output (its standard error) tells each second start.
  auto run = start("offscreen", "first.log", {"ORVA_DEBUG_OUTPUT=1"});
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(runtime && *runtime);
  ASSERT_TRUE(waitFor(120000, [&] {
    return (!groupMembers(run->pid(), "Orva").empty() && localSocketListensIn(runtime)) || run->waitExit(0) >= 0;
  })) << run->output();
  const std::vector<pid_t> clients = groupMembers(run->pid(), "Orva");
  ASSERT_EQ(clients.size(), 1u) << run->output();
  ASSERT_TRUE(loginAndList(port)) << run->output();
  std::string pid;
  std::ifstream(data + "/orva-demo.pid") >> pid;
  const std::string logs = data + "/client/state/orvanta/log";
  // The client has settled at its login window: its files stay as they are.
  auto before = filesBelow(data + "/client", logs);
  ASSERT_TRUE(waitFor(20000, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto now = filesBelow(data + "/client", logs);
    const bool same = now == before;
    before = now;
    return same;
  }));

  auto second = start("offscreen", "second.log");
  EXPECT_EQ(second->waitExit(60000), 2) << second->output();
  const std::string told = second->output();
  EXPECT_NE(told.find("The demo already runs from " + data + " (client pid " + std::to_string(clients[0]) +
                      ", server pid " + pid + " on 127.0.0.1:" + std::to_string(port) +
                      "); its window is brought to the front."),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("kill"), std::string::npos) << told;
  EXPECT_FALSE(second->groupAlive(10000)) << "the second start did not end";
  EXPECT_TRUE(waitFor(10000, [&] { return run->output().find("已经有一个程序实例在运行") != std::string::npos; }))
      << "the running client did not get the second start";
  EXPECT_EQ(filesBelow(data + "/client", logs), before) << "the second run wrote into the profile";
  EXPECT_EQ(groupMembers(run->pid(), "Orva"), clients);
  EXPECT_TRUE(loginAndList(port)) << "the server stopped answering";

  for (pid_t client : clients) kill(client, SIGKILL);
  EXPECT_NE(run->waitExit(30000), -1);
  expectNothingLeft(*run);
}

}  // namespace
