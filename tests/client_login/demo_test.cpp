// The demo set-up of "./orva.sh run": the profile the demo writes makes the
// login window open filled in, and one press on Login logs the demo user in
// and starts syncing into ~/Orvanta-demo without asking for a folder, with
// the three top folders selected.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "include/i_local_store.h"
#include "login_fixture.h"
#include "support/test_env.h"
#include "testserver/demo_seed.h"

using namespace logintest;

namespace {

TEST(Demo, ProfileOpensTheLoginFilledInAndOnePressLogsIn) {
  orvatest::TempDir home("home"), data("demo");
  orvatest::ScopedEnv homeEnv("HOME", home.path());
  const int port = closedPort();
  // Written twice, as two runs of the demo do: the second run changes nothing.
  for (int run = 0; run < 2; ++run) {
    QProcess profile;
    profile.start(QString::fromStdString(orvatest::binDir() + "/orva-demo-profile"),
                  {"--data", QString::fromStdString(data.path()), "--port", QString::number(port)});
    ASSERT_TRUE(profile.waitForFinished(30000));
    ASSERT_EQ(profile.exitCode(), 0) << profile.readAllStandardError().toStdString();
  }

  testserver::TestServerOptions opt;
  opt.dataDir = data.path();
  opt.port = port;
  testserver::TestServer demoServer(opt);
  ASSERT_TRUE(demoServer.start());
  const auto demo = demoServer.findUser(testserver::kDemoDomain, testserver::kDemoUser);
  ASSERT_TRUE(demo.has_value());
  EXPECT_TRUE(demoServer.find(*demo, "/文档/会议纪要.txt").has_value());
  // The loaded store locates its server and user files again, as at a start.
  useServer("127.0.0.1", port);

  auto* window = new OrvaWindow();
  LoginDialog* dialog = window->loginDialog();
  EXPECT_EQ(dialog->userField()->text().toStdString(), testserver::kDemoUser);
  EXPECT_EQ(dialog->domainField()->text().toStdString(), testserver::kDemoDomain);
  EXPECT_EQ(dialog->passwordField()->text().toStdString(), testserver::kDemoPassword);
  EXPECT_TRUE(dialog->rememberBox()->isChecked());
  qttest::saveScreenshot(dialog, "login_demo");

  takeCalls();
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isLoggedIn(); }));
  EXPECT_EQ(OrvaUtil::getUserId(), std::to_string(*demo));
  EXPECT_EQ(OrvaUtil::getSyncDir(), home.path() + "/Orvanta-demo");
  // The selection the sync folder dialog keeps by default, once.
  EXPECT_EQ(OrvaUtil::localStore->getCount("ov_cm_option_sync"), 3);
  for (const char* top : {"/我的文件", "/我接收的共享", "/组文件"}) EXPECT_EQ(OrvaUtil::getSyncOption(top), 1) << top;
  EXPECT_TRUE(waitUntil([] { return takeCalls().find("start\n") != std::string::npos; }));
  window->showLogoutDialog();
  delete window;
  useTestServer();
}

}  // namespace
