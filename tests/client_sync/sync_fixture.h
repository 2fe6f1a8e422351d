#pragma once
// The selective-sync tests run in one QApplication against the real settings,
// store and transfer libraries and one test server, on which "ann" has own
// folders, receives shares from three other users and is a member of the
// group "dev".
#include <QString>
#include <functional>
#include <string>

#include "include/file_info.h"
#include "testserver/test_server.h"

class QTreeWidgetItem;
class QWidget;

namespace synctest {

struct Accounts {
  int64_t ann = 0, bob = 0, carol = 0, dave = 0, dev = 0;
};

testserver::TestServer& server();
const Accounts& accounts();

// A selection row.
SyncOptionRecord rec(int64_t id, const std::string& path, int option);

// Empties the selection table of ann's database (opened by the environment).
void clearSelectionRows();

// Runs the event loop until `done` holds; false after `ms` without it.
bool waitUntil(const std::function<bool()>& done, int ms = 20000);

// The child of `parent` with the text, or null.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& text);
// The "path" of the item's record.
std::string recordPath(QTreeWidgetItem* item);

// Saves the widget's picture to build/screenshots/<name>.png.
void screenshot(QWidget* w, const std::string& name);

}  // namespace synctest
