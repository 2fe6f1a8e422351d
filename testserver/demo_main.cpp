// orva-demo [--data DIR] [--port N]: the local server with the demo account
// (seeded into a new data folder), for trying Orvanta out ("./orva.sh run").
// Runs until Ctrl-C.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testserver/demo_seed.h"
#include "testserver/run_until_signal.h"
#include "testserver/test_server.h"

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
    std::fprintf(stderr, "orva-demo: cannot serve on 127.0.0.1:%d (try --port)\n", opt.port);
    return 1;
  }
  std::printf("Orvanta demo server: %s\n", server.baseUrl().c_str());
  std::printf("Server address for the client: %s\n", server.hostPort().c_str());
  std::printf("Account: domain \"demo\", user \"demo\", password \"demo123\"\n");
  std::printf("Data folder: %s\n", opt.dataDir.c_str());
  std::printf("Press Ctrl-C to stop.\n");
  std::fflush(stdout);
  testserver::waitForStopSignal(stopSignals);
  server.stop();
  return 0;
}
