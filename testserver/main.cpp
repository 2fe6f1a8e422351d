// orva-test-server --data DIR --port N [--host H] [--tls CERT KEY] [--user DOMAIN/NAME:PASSWORD]...
// Serves the Orvanta API from DIR (kept across restarts) until Ctrl-C. Exits
// with 2 when the port is in use (it is never shared with another listener).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testserver/run_until_signal.h"
#include "testserver/test_server.h"

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: orva-test-server --data DIR --port N [--host H] [--tls CERT KEY] "
               "[--user DOMAIN/NAME:PASSWORD]...\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  testserver::TestServerOptions opt;
  std::vector<std::string> users;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value it returns; it gives null when the option is last, which leads to
    // usage.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--data" && (v = next())) opt.dataDir = v;
    else if (a == "--port" && (v = next())) opt.port = std::atoi(v);
    else if (a == "--host" && (v = next())) opt.host = v;
    else if (a == "--tls" && i + 2 < argc) {
      opt.certFile = argv[++i];
      opt.keyFile = argv[++i];
    } else if (a == "--user" && (v = next())) users.push_back(v);
    else return usage();
  }
  // --data is the only required option; a port that is not a number reads as 0 through atoi.
  if (opt.dataDir.empty()) return usage();
  sigset_t stopSignals;
  // Blocked before the server is made, so threads started after this inherit the blocked stop
  // signals.
  testserver::blockStopSignals(stopSignals);
  testserver::TestServer server(opt);
  for (auto& u : users) {
    // The colon is searched from the slash on: "corp/bob:pw:x" gives domain "corp", name "bob" and
    // password "pw:x". A missing slash or colon is a usage error.
    size_t slash = u.find('/'), colon = u.find(':', slash == std::string::npos ? 0 : slash);
    if (slash == std::string::npos || colon == std::string::npos) return usage();
    server.addUser(u.substr(0, slash), u.substr(slash + 1, colon - slash - 1), u.substr(colon + 1));
  }
  if (!server.start()) {
    if (server.addressInUse()) {
      std::fprintf(stderr, "orva-test-server: %s:%d is already in use\n", opt.host.c_str(), opt.port);
      return 2;
    }
    std::fprintf(stderr, "orva-test-server: cannot serve on %s:%d\n", opt.host.c_str(), opt.port);
    return 1;
  }
  // The base URL goes to stdout and is flushed at once, so a script reading the pipe learns where
  // to connect.
  std::printf("%s\n", server.baseUrl().c_str());
  std::fflush(stdout);
  testserver::waitForStopSignal(stopSignals);
  server.stop();
  return 0;
}
