#pragma once
// The selective-sync tests run in one QApplication against the real settings,
// store and transfer libraries and one test server, on which "ann" has own
// folders, receives shares from three other users and is a member of the
// group "dev".
#include <QString>
#include <functional>
#include <string>

#include "include/file_info.h"
#include "client/qt_support.h"
#include "testserver/test_server.h"

class QTreeWidgetItem;
class QWidget;

namespace synctest {

// Runs the event loop until `done` holds; false after `ms` without it.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) { return qttest::waitFor(done, ms); }

struct Accounts {
  int64_t ann = 0, bob = 0, carol = 0, dave = 0, dev = 0;
};

testserver::TestServer& server();
const Accounts& accounts();

// A selection row.
SyncOptionRecord rec(int64_t id, const std::string& path, int option);

// Empties the selection table of ann's database (opened by the environment).
void clearSelectionRows();


// The child of `parent` with the text, or null.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& text);
// The "path" of the item's record.
std::string recordPath(QTreeWidgetItem* item);


}  // namespace synctest
