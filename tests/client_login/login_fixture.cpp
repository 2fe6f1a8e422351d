/*
 * A global test environment builds, once per test process, everything the login tests share: the
 * Qt application, temporary program and records directories, environment variables that point the
 * client at them and at recorder scripts, the real libraries with a recorder library in place of
 * libOV_SyncCore.so, and a test server holding user anna and one file. Only after that does it
 * load the client modules. The free functions below all read g_state, so they work only between
 * Environment::SetUp and TearDown. The recorder helpers reach symbols of the already loaded sync
 * library, and StderrCapture sends file descriptor 2 to a file for as long as it lives.
 */
#include "login_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <memory>

#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_app.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/sync_dialog.h"
#include "client/sync_dir_widget.h"
#include "client/widget_kit.h"
#include "include/i_param_manager.h"
#include "support/test_env.h"

namespace logintest {
namespace {

// Owns the temporary directories, the environment overrides and the server for the whole run; anna
// is the id addUser returned for kUser.
struct State {
  std::unique_ptr<orvatest::TempDir> program, records;
  std::vector<std::unique_ptr<orvatest::ScopedEnv>> env;
  std::unique_ptr<testserver::TestServer> server;
  int64_t anna = 0;
};
State* g_state = nullptr;

using orvatest::recorderScript;

// Gives an empty string while the recorder has not written the file, for example right after
// clearRecords.
std::string readRecord(const std::string& name) {
  const std::string file = g_state->records->path() + "/" + name;
  return orvatest::exists(file) ? orvatest::readFile(file) : std::string();
}

// RTLD_NOLOAD returns a handle only if the library is already loaded, here by loadModules, and
// never loads it; the dlclose drops just that extra reference, so the symbol stays valid while the
// modules are loaded, and nullptr comes back before that.
template <typename F>
F recorder(const char* name) {
  void* lib = ::dlopen((g_state->program->path() + "/libOV_SyncCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  auto f = reinterpret_cast<F>(::dlsym(lib, name));
  ::dlclose(lib);
  return f;
}

class Environment : public ::testing::Environment {
 public:
  // The environment variables and the libraries copied into the directory ORVA_PROGRAM_DIR names
  // are in place before loadModules runs, and the server is running before useTestServer points
  // the settings at its port.
  void SetUp() override {
    g_state = new State;
    State& s = *g_state;
    qttest::app();
    orvaapp::applyAppSettings(qttest::app());
    initWidgetKit();
    s.program.reset(new orvatest::TempDir("program"));
    s.records.reset(new orvatest::TempDir("records"));
    const std::string rec = s.records->path();
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_PROGRAM_DIR", s.program->path()));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_OPEN_COMMAND", recorderScript(rec, "open")));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_POWER_COMMAND", recorderScript(rec, "power")));
    s.env.emplace_back(new orvatest::ScopedEnv("ORVA_RECORDER_LOG", rec + "/calls.log"));
    for (const char* lib : {"libOV_SysConfig.so", "libOV_LocalStore.so", "libOV_Transfer.so", "libOV_Watch.so"})
      std::filesystem::copy_file(orvatest::binDir() + "/" + lib, s.program->path() + "/" + lib);
    // The recorder library takes the sync core's file name, so the client loads it as its sync
    // engine and the recorder helpers below can reach its symbols.
    std::filesystem::copy_file(ORVA_RECORDER_SYNC, s.program->path() + "/libOV_SyncCore.so");

    s.server.reset(new testserver::TestServer());
    ASSERT_TRUE(s.server->start());
    s.anna = s.server->addUser(kDomain, kUser, kPassword);
    s.server->putFile(s.anna, "/docs/a.txt", "hello");
    OrvaUtil::loadModules();
    ASSERT_NE(OrvaUtil::paramManager, nullptr);
    ASSERT_NE(OrvaUtil::userManager, nullptr);
    ASSERT_NE(OrvaUtil::syncEngine, nullptr);
    ASSERT_NE(OrvaUtil::diskScan, nullptr);
    useTestServer();
  }
  // Modules are unloaded before the state goes, so no loaded library outlives the server or the
  // directories it was copied into.
  void TearDown() override {
    OrvaUtil::unloadModules();
    delete g_state;
    g_state = nullptr;
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

testserver::TestServer& server() { return *g_state->server; }
int64_t annaId() { return g_state->anna; }

// Clearing the cached URL first makes buildServerUrl build it from the new address and port rather
// than keep the old one.
void useServer(const std::string& ip, int port) {
  OrvaUtil::paramManager->setServerIpPort(ip, std::to_string(port));
  OrvaUtil::setServerUrl(std::string());
  OrvaUtil::buildServerUrl();
}

void useTestServer() { useServer("127.0.0.1", server().port()); }

// Binding port 0 lets the kernel pick a free loopback port; once the socket is closed nothing
// listens there, so a connection is refused, as the port_closed case expects.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string opened() { return readRecord("open.log"); }
std::string powered() { return readRecord("power.log"); }

// Only open.log and power.log are removed, calls.log is kept; removing a file that does not exist
// is not an error here.
void clearRecords() {
  for (const char* f : {"open.log", "power.log"}) std::filesystem::remove(g_state->records->path() + "/" + f);
}

// Empty when the recorder library is not loaded or lacks the symbol.
std::string takeCalls() {
  std::string calls;
  if (auto take = recorder<void (*)(std::string*)>("recorderTakeCalls")) take(&calls);
  return calls;
}

std::string loggedCalls() { return readRecord("calls.log"); }

void holdScan(bool on) {
  if (auto hold = recorder<void (*)(bool)>("recorderHoldScan")) hold(on);
}

bool scanning() {
  auto f = recorder<bool (*)()>("recorderScanning");
  return f && f();
}

void engineSend(const std::string& text) {
  if (auto send = recorder<void (*)(const char*)>("recorderSend")) send(text.c_str());
}

// The timer polls every 20 ms and acts on the first visible modal widget; it stops itself and
// schedules its deletion before calling act, so act runs once even if it opens its own event loop.
// The returned timer lets a caller remove it when no modal window appeared.
QTimer* whenModal(const std::function<void(QWidget*)>& act) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start(20);
  return timer;
}

// Returns whether the sync folder dialog was shown; any other modal window fails the test. The
// QPointer becomes null once the fired timer has been deleted, so the delete below removes only a
// timer that never fired, which would otherwise run later with references to this frame's locals.
bool logInThrough(OrvaWindow* window, const std::string& domain, const std::string& user,
                  const std::string& password, const std::function<void(SyncDialog*)>& answer) {
  LoginDialog* dialog = window->loginDialog();
  window->showLoginDialog();
  dialog->userField()->setText(QString::fromStdString(user));
  dialog->domainField()->setText(QString::fromStdString(domain));
  dialog->passwordField()->setText(QString::fromStdString(password));
  bool asked = false;
  QPointer<QTimer> wait(whenModal([&](QWidget* w) {
    auto* folder = qobject_cast<SyncDialog*>(w);
    EXPECT_NE(folder, nullptr) << "another modal window: " << w->metaObject()->className();
    if (!folder) return;
    asked = true;
    answer(folder);
  }));
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return dialog->loginButton()->isEnabled() && !dialog->loginThread()->isRunning(); }));
  // Lets signals queued by the login thread reach the window before the caller checks it.
  QCoreApplication::processEvents();
  delete wait.data();
  return asked;
}

// Waits for the folder tree to load before pressing OK, so the default selection exists when the
// dialog stores it.
std::function<void(SyncDialog*)> keepDefaultSelection(const std::string& folder) {
  return [folder](SyncDialog* dialog) {
    EXPECT_TRUE(waitUntil([dialog] { return dialog->folderTree()->isLoaded(); }));
    dialog->folderField()->setText(QString::fromStdString(folder));
    dialog->okButton()->click();
  };
}

// Flushing before the dup2 sends output already buffered to the old stderr; the file name carries
// the pid, so separate test processes do not share it.
StderrCapture::StderrCapture() {
  file_ = orvatest::processRoot() + "/stderr-" + std::to_string(::getpid()) + ".txt";
  std::fflush(stderr);
  saved_ = ::dup(2);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
}

// Puts the saved descriptor back on 2 and closes the saved copy.
StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
}

// Flushes first so text still in the stdio buffer is in the file before it is read.
std::string StderrCapture::text() {
  std::fflush(stderr);
  return orvatest::readFile(file_);
}

}  // namespace logintest
