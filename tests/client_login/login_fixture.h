#pragma once
// The login tests share one offscreen QApplication, the real settings, store,
// transfer and watch libraries with a recording sync engine and disk scanner,
// one test server (user "anna" of domain "corp", password "secret1"), and
// recorders in place of the open and power commands.
#include <functional>
#include <string>

#include "client/qt_support.h"
#include "testserver/test_server.h"

class OrvaWindow;
class QTimer;
class QWidget;
class SyncDialog;

namespace logintest {

constexpr const char* kDomain = "corp";
constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret1";

inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) { return qttest::waitFor(done, ms); }

testserver::TestServer& server();
int64_t annaId();
// Stores the server address the client uses (the test server's by default).
void useServer(const std::string& ip, int port);
void useTestServer();
// A port on 127.0.0.1 that nobody listens on.
int closedPort();

// What the open and power recorders saw since the last clear (arguments one a line).
std::string opened();
std::string powered();
void clearRecords();

// The recording engine and scanner: calls since the last take, a held scan.
std::string takeCalls();
// Every call the recorder saw in this process, also after its library is gone.
std::string loggedCalls();
void holdScan(bool on);
bool scanning();
void engineSend(const std::string& text);

// Runs `act` on the next modal window once it is open (from the event loop
// that exec() runs). Deleting the timer gives up the wait.
QTimer* whenModal(const std::function<void(QWidget*)>& act);

// Logs in through the window's login dialog with the texts given and waits
// for the login to end; `answer` gets the sync folder dialog when the login
// asks for a folder. True when it asked.
bool logInThrough(OrvaWindow* window, const std::string& domain, const std::string& user,
                  const std::string& password, const std::function<void(SyncDialog*)>& answer);
// The answer of a user who types `folder` and presses OK with the folder
// tree's selection as it opens (every top folder), once the tree has loaded.
std::function<void(SyncDialog*)> keepDefaultSelection(const std::string& folder);

// How long a running sync may take to carry `files` files either way. The
// engine compares the own space every 5 s and a file made here reaches the
// server within about two rounds and the upload's 1 s start; the download
// service holds each of its five slots 2 s after a download (about 2.5 files
// a second). Twice that, for a busy machine.
inline int syncBoundMs(int files) { return 2 * (12000 + files * 400); }

// Captures what the process writes to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();

 private:
  int saved_ = -1;
  std::string file_;
};

}  // namespace logintest
