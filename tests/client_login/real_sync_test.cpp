// The whole client on every real library against the test server: a login
// through the login window and the sync folder dialog with its default
// selection, then both directions of a running sync.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/orva_util.h"
#include "client/orva_window.h"
#include "login_fixture.h"
#include "support/test_env.h"

using namespace logintest;

namespace {

TEST(RealSync, AServerFileArrivesLocallyAndALocalFileReachesTheServer) {
  orvatest::TempDir folders("syncroot");
  const std::string root = folders.path() + "/澜汐云盘";
  const std::string own = root + "/我的文件";
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  EXPECT_TRUE(logInThrough(window, kDomain, kUser, kPassword, keepDefaultSelection(root)));
  ASSERT_TRUE(window->isLoggedIn());
  EXPECT_EQ(OrvaUtil::getSyncDir(), root);
  for (const char* top : {"/我的文件", "/我接收的共享", "/组文件"}) EXPECT_EQ(OrvaUtil::getSyncOption(top), 1) << top;

  // What the server held at the login, then a file added on the server while
  // the client runs.
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/a.txt"); }, syncBoundMs(1)));
  server().putFile(annaId(), "/docs/later.txt", "put on the server after the login");
  EXPECT_TRUE(waitUntil([&] { return orvatest::exists(own + "/docs/later.txt"); }, syncBoundMs(1)));

  // A file, and a new folder with a file, made on this computer.
  orvatest::writeFile(own + "/docs/from-desk.txt", "written on this computer");
  std::filesystem::create_directories(own + "/新建");
  orvatest::writeFile(own + "/新建/笔记.txt", "本地的新文件");
  EXPECT_TRUE(waitUntil(
      [&] {
        return server().readFile(annaId(), "/docs/from-desk.txt") == std::string("written on this computer") &&
               server().readFile(annaId(), "/新建/笔记.txt") == std::string("本地的新文件");
      },
      syncBoundMs(2)));
  // Both sides alike, contents included (the top folder also holds the
  // client's own desktop.ini).
  EXPECT_EQ(server().compareWithLocal(annaId(), "/docs", own + "/docs"), "");
  EXPECT_EQ(server().compareWithLocal(annaId(), "/新建", own + "/新建"), "");

  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
