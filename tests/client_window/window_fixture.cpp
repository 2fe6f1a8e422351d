/*
 * Prepares, once per test binary through a googletest global environment, everything the window
 * tests share. It creates a program directory holding the real settings, store and transfer
 * libraries, with a recording engine copied under the sync core's name. It sets environment
 * variables that point the open and power commands at recorder scripts writing into a records
 * directory. It starts a test server with user ann owning one 1,536-byte file, then loads the
 * modules and aims them at that server. The wintest functions read this state, so SetUp must have
 * run first. TearDown unloads the modules before deleting the state.
 */
#include "window_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "client/orva_app.h"
#include "client/orva_util.h"
#include "client/widget_kit.h"
#include "include/i_param_manager.h"
#include "support/test_env.h"
#include "client/qt_support.h"

namespace wintest {
namespace {

// State owns every fixture resource, so deleting it in TearDown releases all of them together.
struct State {
  std::unique_ptr<orvatest::TempDir> program, records;
  std::vector<std::unique_ptr<orvatest::ScopedEnv>> env;
  std::unique_ptr<testserver::TestServer> server;
  // ann stays 0 until SetUp registers the user on the server.
  int64_t ann = 0;
};
State* g_state = nullptr;

using orvatest::recorderScript;

// An absent file reads as an empty string, which is what a recorder that saw no call since
// clearRecords yields.
std::string readRecord(const std::string& name) {
  const std::string file = g_state->records->path() + "/" + name;
  return orvatest::exists(file) ? orvatest::readFile(file) : std::string();
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_state = new State;
    State& s = *g_state;
    // The shared QApplication must exist before its settings are applied and before the widget kit
    // is initialised.
    qttest::app();
    orvaapp::applyAppSettings(qttest::app());
    initWidgetKit();
    s.program.reset(new orvatest::TempDir("program"));
    s.records.reset(new orvatest::TempDir("records"));
    const std::string rec = s.records->path();
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_PROGRAM_DIR", s.program->path()));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_OPEN_COMMAND", recorderScript(rec, "open")));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_POWER_COMMAND", recorderScript(rec, "power")));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_RECORDER_LOG", rec + "/engine.log"));
    // copy_file throws if the target already exists, so this relies on a fresh TempDir for each
    // run.
    for (const char* lib : {"libOV_SysConfig.so", "libOV_LocalStore.so", "libOV_Transfer.so"})
      std::filesystem::copy_file(orvatest::binDir() + "/" + lib, s.program->path() + "/" + lib);
    std::filesystem::copy_file(ORVA_RECORDER_ENGINE, s.program->path() + "/libOV_SyncCore.so");

    // The server picks its port when it starts, so the address is only given to the parameter
    // manager after start() succeeds.
    s.server.reset(new testserver::TestServer());
    ASSERT_TRUE(s.server->start());
    s.ann = s.server->addUser("corp", "ann", "pw");
    s.server->putFile(s.ann, "/a.bin", std::string(1536, 'x'));
    // Modules are loaded only after the libraries are copied and the variables are set.
    OrvaUtil::loadModules();
    ASSERT_NE(OrvaUtil::paramManager, nullptr);
    ASSERT_NE(OrvaUtil::syncEngine, nullptr);
    ASSERT_TRUE(OrvaUtil::paramManager->setServerIpPort("127.0.0.1", std::to_string(s.server->port())));
    ASSERT_TRUE(OrvaUtil::buildServerUrl());
  }
  void TearDown() override {
    // Modules are unloaded before the State, and with it the program directory that holds their
    // files, is deleted.
    OrvaUtil::unloadModules();
    delete g_state;
    g_state = nullptr;
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

testserver::TestServer& server() { return *g_state->server; }
int64_t annId() { return g_state->ann; }
std::string opened() { return readRecord("open.log"); }
std::string powered() { return readRecord("power.log"); }
std::string engineCalls() { return readRecord("engine.log"); }

void clearRecords() {
  // std::filesystem::remove returns false, without error, for a file that was never written.
  for (const char* f : {"open.log", "power.log", "engine.log"}) std::filesystem::remove(g_state->records->path() + "/" + f);
}

void engineSend(const std::string& text) {
  // RTLD_NOLOAD returns a handle only to the copy already loaded by loadModules, so the
  // notification reaches the engine instance the window registered with. dlclose then drops just
  // this extra reference.
  void* lib = ::dlopen((g_state->program->path() + "/libOV_SyncCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto send = reinterpret_cast<void (*)(const char*)>(::dlsym(lib, "recorderEngineSend"));
  ASSERT_NE(send, nullptr);
  send(text.c_str());
  ::dlclose(lib);
}

}  // namespace wintest
