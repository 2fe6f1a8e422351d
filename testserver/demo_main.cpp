// orva-demo [--data DIR] [--port N]: the local server with the demo account
// (seeded into a new data folder), for trying Orvanta out ("./orva.sh run").
// Runs until Ctrl-C. Exits with 2 when the port is in use. While it serves,
// DIR/orva-demo.pid holds its process id and port ("PID PORT"), so that the
// run script can tell its own server from another program on the port.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testserver/demo_seed.h"
#include "testserver/run_until_signal.h"
#include "testserver/test_server.h"

namespace {

// Written whole or not at all: the script reads it while the server starts.
void writePidFile(const std::string& path, int port) {
  const std::string work = path + ".new";
  {
    std::ofstream out(work, std::ios::trunc);
    out << getpid() << ' ' << port << '\n';
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(work, path, ec);
}

void removePidFile(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (in >> pid && pid == static_cast<long>(getpid())) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testserver::TestServerOptions opt;
  opt.port = 8088;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) opt.dataDir = argv[++i];
    else if (a == "--port" && i + 1 < argc) opt.port = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: orva-demo [--data DIR] [--port N]\n");
      return 2;
    }
  }
  if (opt.dataDir.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = xdg && *xdg ? xdg : std::string(home ? home : ".") + "/.local/share";
    opt.dataDir = base + "/orvanta-demo";
  }
  std::error_code ec;
  std::filesystem::create_directories(opt.dataDir, ec);
  sigset_t stopSignals;
  testserver::blockStopSignals(stopSignals);
  testserver::TestServer server(opt);
  testserver::seedDemo(server);
  if (!server.start()) {
    if (server.addressInUse()) {
      std::fprintf(stderr, "orva-demo: 127.0.0.1:%d is already in use\n", opt.port);
      return 2;
    }
    std::fprintf(stderr, "orva-demo: cannot serve on 127.0.0.1:%d (try --port)\n", opt.port);
    return 1;
  }
  const std::string pidFile = opt.dataDir + "/orva-demo.pid";
  writePidFile(pidFile, server.port());
  std::printf("Orvanta demo server: %s\n", server.baseUrl().c_str());
  std::printf("Server address for the client: %s\n", server.hostPort().c_str());
  std::printf("Account: domain \"demo\", user \"demo\", password \"demo123\"\n");
  std::printf("Data folder: %s\n", opt.dataDir.c_str());
  std::printf("Press Ctrl-C to stop.\n");
  std::fflush(stdout);
  testserver::waitForStopSignal(stopSignals);
  server.stop();
  removePidFile(pidFile);
  return 0;
}
