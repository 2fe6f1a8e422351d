// A server that takes the connection and never answers: the interface keeps
// running (a timer of the GUI thread fires about every 100 ms) while the
// login waits, and the login ends with the time-out's tip once the request
// time-out (4 s here, ORVA_REQUEST_TIMEOUT_MS) has passed; a quit meanwhile
// waits for the login before the libraries go.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/error_widget.h"
#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "login_fixture.h"

using namespace logintest;

namespace {

// Listens on 127.0.0.1, takes every connection and reads what comes, never
// writing a byte back. A logout's connection alone is closed at once, so a
// quit does not wait for the server.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        std::lock_guard<std::mutex> hold(lock_);
        held_.push_back(c);
        readers_.emplace_back([this, c] { read(c); });
      }
    });
  }
  ~SilentPeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    std::vector<std::thread> readers;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int c : held_) ::shutdown(c, SHUT_RDWR);
      readers.swap(readers_);
    }
    for (std::thread& t : readers) t.join();
    for (int c : held_) ::close(c);
  }
  int port() const { return port_; }
  // The first line of each request read so far.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void read(int c) {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
      const bool had = got.find("\r\n") != std::string::npos;
      got.append(buf, static_cast<size_t>(n));
      const size_t end = got.find("\r\n");
      if (had || end == std::string::npos) continue;
      const std::string line = got.substr(0, end);
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(line);
      }
      if (line.find("/user/logout") != std::string::npos) ::shutdown(c, SHUT_RDWR);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int> held_;
  std::vector<std::thread> readers_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST(HangingServer, TheInterfaceRunsWhileTheLoginWaitsAndTheTimeOutIsTold) {
  SilentPeer peer;
  useServer("127.0.0.1", peer.port());
  auto* window = new OrvaWindow();
  LoginDialog* dialog = window->loginDialog();
  window->showLoginDialog();
  dialog->userField()->setText(kUser);
  dialog->domainField()->setText(kDomain);
  dialog->passwordField()->setText(kPassword);

  QElapsedTimer clock;
  qint64 last = 0, longestGap = 0;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGap = std::max(longestGap, now - last);
    last = now;
    ++ticks;
  });
  clock.start();
  timer.start(100);
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->loginButton()->isEnabled());
  // The version query and the login each wait for the time-out.
  ASSERT_TRUE(waitUntil([&] { return dialog->loginButton()->isEnabled() && !dialog->loginThread()->isRunning(); },
                        60000));
  timer.stop();
  EXPECT_GE(clock.elapsed(), 4000);
  EXPECT_GE(ticks, 20);
  // A request on this thread would stop it for a whole time-out (4 s); the
  // bound leaves a loaded machine room below that.
  EXPECT_LT(longestGap, 3000);
  auto* tip = dialog->tipLine()->findChild<QLabel*>("tipLabel");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text().toStdString(), dialog->tipText(28).toStdString());
  EXPECT_FALSE(window->isLoggedIn());
  useTestServer();
  delete window;
}

// Quitting while the login waits for a server that never answers: the login
// ends before the libraries it runs in are released, and what it reports
// afterwards logs nobody in. (The quit releases the libraries: the last test
// of this program.)
TEST(HangingServer, QuittingWhileTheLoginWaitsEndsTheLoginFirst) {
  SilentPeer peer;
  useServer("127.0.0.1", peer.port());
  auto* window = new OrvaWindow();
  LoginDialog* dialog = window->loginDialog();
  window->showLoginDialog();
  dialog->userField()->setText(kUser);
  dialog->domainField()->setText(kDomain);
  dialog->passwordField()->setText(kPassword);
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  // The version query gives up after the time-out; then the login's request
  // waits for its answer.
  auto loginSent = [&] {
    for (const std::string& line : peer.requests())
      if (line.find("/user/login") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(loginSent, 60000));
  ASSERT_TRUE(dialog->loginThread()->isRunning());
  window->showCloseDialog();
  EXPECT_FALSE(dialog->loginThread()->isRunning()) << "the libraries went while the login ran in them";
  QCoreApplication::processEvents();  // the ended login's queued answer
  EXPECT_FALSE(window->isLoggedIn());
  EXPECT_EQ(OrvaUtil::userManager, nullptr);
  delete window;
}

}  // namespace
