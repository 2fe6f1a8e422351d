#include "e2e_harness.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

Harness::Harness() {
  root = dir.path() + "/sync";
  noticeFile = dir.path() + "/notices.txt";
  for (const char* top : {"我的文件", "我接收的共享", "组文件"}) {
    orvatest::writeFile(root + "/" + top + "/.keep", "");
    ::unlink((root + "/" + top + "/.keep").c_str());
  }
  if (!server.start()) return;
  ann = server.addUser("corp", "ann", "pw");
}

Harness::~Harness() {
  if (host > 0) stopHost();
}

std::vector<std::string> Harness::noticeLines() const {
  std::vector<std::string> lines;
  std::ifstream in(noticeFile);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool Harness::waitForNotice(const std::string& text, size_t from, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<std::string> lines = noticeLines();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return true;
    }
    if (host > 0) {
      int status = 0;
      if (::waitpid(host, &status, WNOHANG) == host) {
        host = -1;
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Harness::startHost() {
  const std::string hp = server.hostPort();
  const std::string ip = hp.substr(0, hp.find(':'));
  const std::string port = hp.substr(hp.find(':') + 1);
  const std::string program = orvatest::binDir() + "/orva_e2e_host";
  const size_t before = noticeLines().size();
  host = ::fork();
  if (host == 0) {
    ::chdir(dir.path().c_str());
    ::execl(program.c_str(), program.c_str(), ip.c_str(), port.c_str(), "corp", "ann", "pw", root.c_str(),
            noticeFile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (host < 0) return false;
  return waitForNotice("\"state\":\"started\"", before, 30);
}

int Harness::stopHost() {
  if (host <= 0) return -1;
  ::kill(host, SIGTERM);
  int status = 0;
  for (int i = 0; i < 600; ++i) {
    if (::waitpid(host, &status, WNOHANG) == host) {
      host = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(host, SIGKILL);
  ::waitpid(host, &status, 0);
  host = -1;
  return -2;
}

bool Harness::syncRound(int seconds) {
  if (host <= 0) return false;
  const size_t before = noticeLines().size();
  ::kill(host, SIGUSR1);
  if (waitForNotice("\"msg_id\":\"1\"", before, seconds)) return true;
  // A round that does not end fails with both sides' logs.
  const std::vector<std::string> lines = noticeLines();
  std::fprintf(stderr, "--- host notices (%zu lines), the last ones:\n", lines.size());
  for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
    std::fprintf(stderr, "%s\n", lines[i].c_str());
  }
  const std::string log = orvatest::readFile(dir.path() + "/log/filesync.log");
  std::fprintf(stderr, "--- host engine log, the end:\n%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
  const std::vector<testserver::LoggedRequest> requests = server.requests();
  std::fprintf(stderr, "--- server requests: %zu, the last ones:\n", requests.size());
  for (size_t i = requests.size() > 20 ? requests.size() - 20 : 0; i < requests.size(); ++i) {
    std::fprintf(stderr, "%s %s\n", requests[i].method.c_str(), requests[i].route.c_str());
  }
  return false;
}

std::string Harness::compareMine() const { return server.compareWithLocal(ann, "/", myFiles()); }

}  // namespace e2e
