/*
 * Gives each test a temporary folder that holds a program folder (exported as ORVA_PROGRAM_DIR), a
 * sync root with its three top folders, an "outside" folder beside the root, and a database opened
 * through the store library. RootUserManager hands the watcher that root. The helpers read
 * ov_cm_event as (action, file_id, file_path) tuples, put rows into ov_cm_file with SQL and clear
 * events. settle() writes a marker file and waits for its row, so a test compares events only
 * after everything it did before has been handled. Subclasses that override SetUp call this SetUp
 * first.
 */
#pragma once
// A temporary sync root with its three top folders, the real local store
// (libOV_LocalStore.so) and a user manager that gives the root: what the file
// watcher needs to run.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_user_manager.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"

namespace watchtest {

// Answers only what the watcher needs: getSyncDir gives the root field, the user id is always "1",
// login always fails, and the other calls do nothing and report 0.
class RootUserManager : public IUserManager {
 public:
  std::string root;
  int freeString(std::string& text) override {
    text.clear();
    return 0;
  }
  void freeWString(std::wstring& text) override { text.clear(); }
  bool login(const std::string&, const std::string&, const std::string&) override { return false; }
  bool logout() override { return true; }
  int setUserSyncDir(const std::string&) override { return 0; }
  int getSyncDir(std::string& out) override {
    out = root;
    return 0;
  }
  int getUserId(std::string& out) override {
    out = "1";
    return 0;
  }
  int setNetControl(INetControl*) override { return 0; }
  int getLastError() override { return 0; }
};

// (action, file_id, file_path) of an event row.
typedef std::tuple<std::string, std::string, std::string> EventRow;

class WatchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVA_PROGRAM_DIR", programDir().c_str(), 1);
    // mine() and the rights cases in the ignore tests rely on these top folders.
    for (const char* top : {"我的文件", "组文件", "我接收的共享"}) ::mkdir((root() + "/" + top).c_str(), 0755);
    ::mkdir((dir_ / "outside").c_str(), 0755);
    users_.root = root();
    // An ASSERT here ends SetUp with store_ still null, which TearDown checks.
    ASSERT_TRUE(storeLib_.openPath(orvatest::binDir() + "/libOV_LocalStore.so")) << storeLib_.lastError();
    store_ = storeLib_.function<CreateDbManagerFn>("create_db_manager")();
    ASSERT_NE(store_, nullptr);
    const std::string db = dir_ / "1.db";
    int err = 0;
    // The database file lies inside the temporary folder.
    ASSERT_TRUE(store_->openDatabase(std::wstring(db.begin(), db.end()), &err));
  }
  void TearDown() override {
    // The store is released only when it was created.
    if (store_) storeLib_.function<DeleteDbManagerFn>("delete_db_manager")();
  }

  // Both folder getters make their folder on every call, so either can be used first; a folder
  // that already exists is left as it is.
  std::string programDir() {
    const std::string p = dir_ / "program";
    ::mkdir(p.c_str(), 0755);
    return p;
  }
  std::string root() {
    const std::string r = dir_ / "sync";
    ::mkdir(r.c_str(), 0755);
    return r;
  }
  // With no argument this is the first top folder itself.
  std::string mine(const std::string& rel = "") { return root() + "/我的文件" + (rel.empty() ? "" : "/" + rel); }

  // Rows of a table, copied.
  Json::Value rows(const std::string& table) {
    Json::Value* r = nullptr;
    int err = 0;
    store_->getAllItems(table, &r, &err);
    // The result is copied before freeResult releases it; no result gives an empty array.
    Json::Value copy = r ? *r : Json::Value(Json::arrayValue);
    store_->freeResult(&r);
    return copy;
  }
  std::set<EventRow> events() {
    std::set<EventRow> out;
    for (const Json::Value& r : rows("ov_cm_event")) {
      // Marker rows from settle() are left out, so no expectation has to list them.
      if (r["file_path"].asString().find("/marker-") != std::string::npos) continue;
      out.emplace(r["action"].asString(), r["file_id"].asString(), r["file_path"].asString());
    }
    return out;
  }
  bool hasEventFor(const std::string& path) {
    for (const EventRow& e : events())
      if (std::get<2>(e) == path) return true;
    return false;
  }
  // Polls until the condition holds (at most `ms`); the result of the last test.
  static bool waitUntil(const std::function<bool()>& condition, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
      // Past the deadline the condition is checked once more, so one that turns true at the very
      // end still counts.
      if (std::chrono::steady_clock::now() > end) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits for a marker file's row: every change made before it has then been
  // handled (the watcher keeps the order of changes). Marker rows are left
  // out of events().
  void settle() {
    // The counter makes each marker a new file, so each settle waits for a fresh row.
    const std::string marker = mine("marker-" + std::to_string(++markers_));
    orvatest::writeFile(marker, "m");
    ASSERT_TRUE(waitUntil([&] { return hasMarkerRow(marker); })) << marker;
  }
  void addFileRow(const std::string& path, int64_t id, const std::string& shared = "0",
                  const std::string& authority = "") {
    int err = 0;
    // Strings go through sqlLiteral, and TYPE is always '1'.
    store_->executeSql("INSERT INTO ov_cm_file (FILE_ID, FILE_PATH, SHARED, AUTHORITY, TYPE) VALUES (" +
                           std::to_string(id) + ", " + local_store_sql::sqlLiteral(path) + ", " +
                           local_store_sql::sqlLiteral(shared) + ", " + local_store_sql::sqlLiteral(authority) +
                           ", '1')",
                       &err);
    // A failing ASSERT here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(err, 0);
  }
  void clearEvents() {
    int err = 0;
    store_->clearTable("ov_cm_event", &err);
  }

  orvatest::TempDir dir_{"watch"};
  RootUserManager users_;
  platform::DynamicLibrary storeLib_;
  ILocalStore* store_ = nullptr;
  // Number of markers written so far.
  int markers_ = 0;

 private:
  bool hasMarkerRow(const std::string& marker) {
    for (const Json::Value& r : rows("ov_cm_event"))
      if (r["file_path"].asString() == marker) return true;
    return false;
  }
};

}  // namespace watchtest
