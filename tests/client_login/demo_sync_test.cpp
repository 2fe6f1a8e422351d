// The demo run end to end, on every real library: the profile the demo
// writes, the seeded server, one press on Login, and every seeded file (own,
// shared with the demo user, of its group) in ~/Orvanta-demo.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "client/login_dialog.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "login_fixture.h"
#include "platform/folder_icon.h"
#include "support/test_env.h"
#include "testserver/demo_seed.h"

using namespace logintest;

namespace {

// The local folders' trees, one path a line, for a failure message.
std::string listing(const std::string& root) {
  std::string out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out += it->path().string().substr(root.size()) + "\n";
  return out;
}

TEST(DemoSync, OnePressOnLoginBringsTheSeededFiles) {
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
  const auto demo = demoServer.findUser(testserver::kDemoDomain, testserver::kDemoUser);
  ASSERT_TRUE(demo.has_value());
  useServer("127.0.0.1", port);

  auto* window = new OrvaWindow();
  window->startNotifyThread();
  QTest::mouseClick(window->loginDialog()->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isLoggedIn(); }));
  // Own files with their contents, the folder alice shares, the group's folder.
  const std::string root = home.path() + "/Orvanta-demo";
  const std::string own = root + "/我的文件";
  const std::string shared = root + "/我接收的共享/alice/项目资料/需求说明.txt";
  const std::string group = root + "/组文件/研发部/设计/架构.txt";
  const bool arrived = waitUntil(
      [&] {
        return demoServer.compareWithLocal(*demo, "/", own).empty() && orvatest::exists(shared) &&
               orvatest::exists(group);
      },
      syncBoundMs(5));
  EXPECT_TRUE(arrived) << demoServer.compareWithLocal(*demo, "/", own) << listing(root);
  EXPECT_TRUE(std::filesystem::is_directory(own + "/照片"));
  if (arrived) {
    EXPECT_EQ(orvatest::readFile(own + "/文档/会议纪要.txt"), "第一次会议：确定同步目录与选择同步的文件夹。\n");
    EXPECT_EQ(orvatest::readFile(shared), "alice 共享给 demo 的文件夹。\n");
    EXPECT_EQ(orvatest::readFile(group), "研发部的组文件夹。\n");
  }
  // The profile chose the sync folder, not the sync folder dialog: the
  // folders get their icons with the login (where GIO keeps folder metadata:
  // a session bus and its metadata service).
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus && std::system("gio --version >/dev/null 2>&1") == 0) {
    const struct {
      std::string folder;
      int icon;
    } folders[] = {{root, 1}, {own, 2}, {root + "/我接收的共享", 3}, {root + "/组文件", 4}};
    for (const auto& f : folders) {
      const std::string picture =
          QUrl::fromLocalFile(QString::fromStdString(OrvaUtil::folderIconFile(f.icon))).toString().toStdString();
      EXPECT_TRUE(waitUntil([&] { return platform::folderIcon(f.folder) == picture; })) << f.folder;
    }
  }
  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
