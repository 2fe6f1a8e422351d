// Quitting while the sync start thread is inside the scan: the logout still
// reaches the server before the transfer library's stop flag goes up, the
// engine never starts, the libraries are released and the steps are written
// in order. Its own program: quitting releases the libraries of the process.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <sstream>

#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "login_fixture.h"
#include "support/test_env.h"

using namespace logintest;

namespace {

TEST(Quit, DuringTheScanLogsOutAtTheServerAndStartsNoEngine) {
  orvatest::TempDir root("syncroot");
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  LoginDialog* dialog = window->loginDialog();
  // A sync folder is stored already: no question after the login.
  ASSERT_TRUE(OrvaUtil::userManager->login(kDomain, kUser, kPassword));
  OrvaUtil::setUserId(std::to_string(annaId()));
  OrvaUtil::setupSyncDir(QString::fromStdString(root.path()).toStdWString());
  holdScan(true);
  dialog->userField()->setText(kUser);
  dialog->domainField()->setText(kDomain);
  dialog->passwordField()->setText(kPassword);
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isLoggedIn() && scanning(); }));

  server().clearRequests();
  std::string steps;
  {
    orvatest::ScopedEnv debug("ORVA_DEBUG_OUTPUT", "1");
    StderrCapture capture;
    window->showCloseDialog();
    std::istringstream lines(capture.text());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("showCloseDialog", 0) == 0) steps += line.substr(16) + " ";
  }
  EXPECT_EQ(steps, "1 2 3 4 5 6 7 9 10 ");
  const auto logouts = server().requests("/user/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_TRUE(logouts[0].sessionValid);
  EXPECT_EQ(OrvaUtil::paramManager, nullptr);
  EXPECT_EQ(OrvaUtil::syncEngine, nullptr);
  // What came after the login's scan began (loading wires and initialises the engine once).
  const std::string all = loggedCalls();
  const std::string calls = all.substr(std::min(all.size(), all.find("scan\n")));
  EXPECT_NE(calls.find("scan stopped\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("init"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("start"), std::string::npos) << calls;
  EXPECT_FALSE(dialog->isVisible());
  delete window;
}

}  // namespace
