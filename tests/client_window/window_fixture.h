#pragma once
// The window tests share one QApplication, the real settings, store and
// transfer libraries with a recording sync engine, one test server on which
// "ann" has one 1,536-byte file under a 10 GiB limit, and recorders in place
// of the open and power commands.
#include <functional>
#include <string>

#include "client/qt_support.h"
#include "testserver/test_server.h"

class QWidget;

namespace wintest {

// Runs the event loop until `done` holds; false after `ms` without it.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) { return qttest::waitFor(done, ms); }

testserver::TestServer& server();
int64_t annId();

// What the recorders saw since the last clear (arguments one a line).
std::string opened();
std::string powered();
std::string engineCalls();
void clearRecords();
// Sends a notification as the engine would, from the calling thread.
void engineSend(const std::string& text);


}  // namespace wintest
