// A server that takes the connection and never answers: the interface keeps
// running (a timer of the GUI thread fires about every 100 ms) while the
// login waits, and the login ends with the time-out's tip once the request
// time-out (4 s here, ORVA_REQUEST_TIMEOUT_MS) has passed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "client/error_widget.h"
#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_window.h"
#include "login_fixture.h"

using namespace logintest;

namespace {

// Listens on 127.0.0.1, takes every connection and reads what comes, never
// writing a byte back.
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
        if (c >= 0) held_.push_back(c);
      }
    });
  }
  ~SilentPeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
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
  // Bounded for a loaded machine; a request on this thread would stop it for seconds.
  EXPECT_LT(longestGap, 1500);
  auto* tip = dialog->tipLine()->findChild<QLabel*>("tipLabel");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text().toStdString(), dialog->tipText(28).toStdString());
  EXPECT_FALSE(window->isLoggedIn());
  useTestServer();
  delete window;
}

}  // namespace
