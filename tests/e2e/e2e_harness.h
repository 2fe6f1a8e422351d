#pragma once
// The end-to-end harness: the test server edited through TestServer, a real
// sync folder edited by real file operations, and the host program running
// the five libraries in a process of its own. syncRound() asks the host for
// a sync-now and waits, bounded, for the end of the sync run (tray_msg 1).
#include <string>
#include <vector>
#include <sys/types.h>

#include "support/test_env.h"
#include "testserver/test_server.h"

namespace e2e {

class Harness {
 public:
  Harness();
  ~Harness();
  bool ready() const { return ann != 0; }

  // Starts the host; true once it reported its start sequence done.
  bool startHost();
  // SIGTERM and a bounded wait for the host's end; its exit status.
  int stopHost();
  // A sync-now, then up to `seconds` for a tray_msg 1 after it.
  bool syncRound(int seconds = 60);
  // Waits up to `seconds` for a notice line holding `text`, after `from` lines.
  bool waitForNotice(const std::string& text, size_t from, int seconds);
  // Copies the notices and the engine log to $ORVA_E2E_TRACE, when set.
  void keepTrace() const;
  // The notice lines the host wrote so far.
  std::vector<std::string> noticeLines() const;
  // "" when 我的文件 equals the server's own tree, else the differences.
  std::string compareMine() const;
  std::string myFiles() const { return root + "/我的文件"; }

  testserver::TestServer server;
  int64_t ann = 0;
  orvatest::TempDir dir{"e2e"};
  std::string root;
  std::string noticeFile;
  pid_t host = -1;
  // Run the host with the transfer services' normal waits.
  bool realPacing = false;

  // For the kill -9 rounds: the host ended without its quit sequence, and
  // the database each start reported opening (startHost() again restarts
  // it on the same server, sync folder and user).
  void killHost();
  std::vector<std::string> hostDatabases() const;
};

}  // namespace e2e
