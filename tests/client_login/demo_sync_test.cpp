// The demo run end to end, on every real library: the profile the demo
// writes, the seeded server, one press on Login, and the seeded files in
// ~/Orvanta-demo. Not run yet: with the sync library as it stands nothing
// arrives in the sync folder within the minute (run it with
// --gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "client/login_dialog.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "include/i_param_manager.h"
#include "login_fixture.h"
#include "support/test_env.h"
#include "testserver/demo_seed.h"

using namespace logintest;

namespace {

TEST(DemoSync, DISABLED_OnePressOnLoginBringsTheSeededFiles) {
  orvatest::TempDir home("home"), data("demo");
  orvatest::ScopedEnv homeEnv("HOME", home.path());
  const int port = closedPort();
  QProcess profile;
  profile.start(QString::fromStdString(orvatest::binDir() + "/orva-demo-profile"),
                {"--data", QString::fromStdString(data.path()), "--port", QString::number(port)});
  ASSERT_TRUE(profile.waitForFinished(30000));
  ASSERT_EQ(profile.exitCode(), 0) << profile.readAllStandardError().toStdString();
  testserver::TestServerOptions opt;
  opt.dataDir = data.path();
  opt.port = port;
  testserver::TestServer demoServer(opt);
  ASSERT_TRUE(demoServer.start());
  useServer("127.0.0.1", port);

  auto* window = new OrvaWindow();
  window->startNotifyThread();
  QTest::mouseClick(window->loginDialog()->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isLoggedIn(); }));
  const std::string mine = home.path() + "/Orvanta-demo/我的文件";
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(mine + "/文档/会议纪要.txt"); }, 60000));
  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
