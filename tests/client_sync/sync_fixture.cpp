/*
 * Builds, once per test binary, the shared world the sync tests run in. A gtest global environment
 * creates a State holding a temporary program directory with copies of three libraries and a
 * started test server filled with users, folders, shares and a group. It then loads the client
 * modules, points them at the server, logs ann in and opens the database. server() and accounts()
 * hand that state to tests and assume SetUp has run and TearDown has not. The other helpers build
 * selection rows, empty the selection table and read tree items.
 */
#include "sync_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidgetItem>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "client/orva_util.h"
#include "client/widget_kit.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "support/test_env.h"
#include "client/qt_support.h"

namespace synctest {
namespace {

// Everything SetUp creates lives here so TearDown frees it with one delete. The unique_ptr members
// are destroyed in reverse declaration order: server, then programEnv, then program.
struct State {
  std::unique_ptr<orvatest::TempDir> program;
  std::unique_ptr<orvatest::ScopedEnv> programEnv;
  std::unique_ptr<testserver::TestServer> server;
  Accounts accounts;
};
// Null outside SetUp..TearDown. server() and accounts() dereference it unchecked, so calling them
// at any other time is undefined.
State* g_state = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_state = new State;
    State& s = *g_state;
    qttest::app();
    initWidgetKit();
    s.program.reset(new orvatest::TempDir("program"));
    s.programEnv.reset(new orvatest::ScopedEnv("ORVA_PROGRAM_DIR", s.program->path()));
    // copy_file with default options fails if a target already exists; the temporary directory is
    // new, so the first copy of each library succeeds.
    for (const char* lib : {"libOV_SysConfig.so", "libOV_LocalStore.so", "libOV_Transfer.so"})
      std::filesystem::copy_file(orvatest::binDir() + "/" + lib, s.program->path() + "/" + lib);

    s.server.reset(new testserver::TestServer());
    // A failed ASSERT in SetUp returns from SetUp at once, so no users are added and no modules
    // are loaded.
    ASSERT_TRUE(s.server->start());
    testserver::TestServer& srv = *s.server;
    Accounts& a = s.accounts;
    a.ann = srv.addUser("corp", "ann", "pw");
    a.bob = srv.addUser("corp", "bob", "pw");
    a.carol = srv.addUser("corp", "carol", "pw");
    a.dave = srv.addUser("corp", "dave", "pw");
    for (const char* p : {"/docs/reports/q1", "/docs/old", "/photos/new"}) srv.mkdir(a.ann, p);
    srv.putFile(a.ann, "/docs/a.txt", "a");
    // bob and carol share a folder of the same path; dave shares only a file.
    srv.share(srv.mkdir(a.bob, "/proj"), a.ann);
    srv.mkdir(a.bob, "/proj/sub");
    // This is carol's own "/proj", the same path as bob's, shared separately.
    srv.share(srv.mkdir(a.carol, "/proj"), a.ann);
    srv.share(srv.putFile(a.dave, "/memo.txt", "m"), a.ann);
    a.dev = srv.addGroup("dev");
    srv.addGroupMember(a.dev, a.ann);
    srv.mkdir(a.dev, "/design/ui");

    OrvaUtil::loadModules();
    ASSERT_NE(OrvaUtil::paramManager, nullptr);
    ASSERT_NE(OrvaUtil::localStore, nullptr);
    ASSERT_NE(OrvaUtil::netUtil, nullptr);
    // The port is passed as a string because setServerIpPort takes text for both parts.
    ASSERT_TRUE(OrvaUtil::paramManager->setServerIpPort("127.0.0.1", std::to_string(srv.port())));
    ASSERT_TRUE(OrvaUtil::buildServerUrl());
    ASSERT_TRUE(OrvaUtil::userManager->login("corp", "ann", "pw"));
    ASSERT_TRUE(OrvaUtil::paramManager->setUserId(a.ann));
    OrvaUtil::setUserId(std::to_string(a.ann));
    // The database is opened last, after login and after ann's id has been set in both the
    // parameter manager and OrvaUtil.
    ASSERT_TRUE(OrvaUtil::openDb());
  }
  // Undoes SetUp in reverse order: database, then modules, then the state with its server and
  // directories.
  void TearDown() override {
    OrvaUtil::closeDb();
    OrvaUtil::unloadModules();
    delete g_state;
    g_state = nullptr;
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

testserver::TestServer& server() { return *g_state->server; }
const Accounts& accounts() { return g_state->accounts; }

// Only the id, path and option are set; every other field keeps its default.
SyncOptionRecord rec(int64_t id, const std::string& path, int option) {
  SyncOptionRecord r;
  r.file_id = id;
  r.file_path = path;
  r.option = option;
  return r;
}

// Needs the database that the environment opened; run it before or after the environment's
// lifetime and localStore is not usable.
void clearSelectionRows() {
  int err = 0;
  OrvaUtil::localStore->clearTable("ov_cm_option_sync", &err);
}

// A null parent skips the loop and yields null. With duplicate texts, the first child in column 0
// wins.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

std::string recordPath(QTreeWidgetItem* item) {
  if (!item) return "<none>";
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  const std::string text = item->data(0, Qt::UserRole).toString().toStdString();
  std::string errors;
  if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) return "<bad record>";
  return v["path"].asString();
}

}  // namespace synctest
