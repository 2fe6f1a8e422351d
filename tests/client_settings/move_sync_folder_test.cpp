// Moving the sync folder on the whole client with every real library, the
// sync engine included: logged in and synced, a new folder typed into the
// settings window moves the sync there; the server's files arrive in the new
// folder and the old folder is no longer synced in either direction.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/setting_dialog.h"
#include "login_fixture.h"
#include "support/test_env.h"

using namespace logintest;

namespace {

TEST(MoveSyncFolder, TheServersFilesArriveInTheNewFolderAndTheOldOneIsLeft) {
  orvatest::TempDir folders("syncroot");
  const std::string before = folders.path() + "/澜汐云盘", after = folders.path() + "/新的 同步";
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  ASSERT_TRUE(logInThrough(window, kDomain, kUser, kPassword, keepDefaultSelection(before)));
  ASSERT_TRUE(window->isLoggedIn());
  ASSERT_TRUE(waitUntil([&] { return orvatest::exists(before + "/我的文件/docs/a.txt"); }, syncBoundMs(1)));

  SettingDialog* settings = window->settingDialog();
  ASSERT_NE(settings, nullptr);
  settings->loadUserSettings();
  settings->syncDirField()->setText(QString::fromStdString(after));
  ASSERT_EQ(settings->saveSettings(), 0);
  EXPECT_EQ(OrvaUtil::getSyncDir(), after);
  for (const char* top : {"/我的文件", "/我接收的共享", "/组文件"}) EXPECT_EQ(OrvaUtil::getSyncOption(top), 1) << top;

  // The sync starts again on the new folder: what the server holds arrives
  // (and stays on the server: the emptied file table does not read as
  // files deleted here).
  const std::string moved = after + "/我的文件/docs";
  EXPECT_TRUE(waitUntil(
      [&] { return orvatest::exists(moved + "/a.txt") && server().compareWithLocal(annaId(), "/docs", moved).empty(); },
      syncBoundMs(1)))
      << server().compareWithLocal(annaId(), "/docs", moved);
  EXPECT_EQ(server().readFile(annaId(), "/docs/a.txt"), std::string("hello"));
  EXPECT_EQ(orvatest::readFile(before + "/我的文件/docs/a.txt"), "hello");

  // The old folder is left alone: a server change arrives only in the new
  // one, and of two files made here only the one in the new folder is sent
  // (the old one was made first).
  server().putFile(annaId(), "/docs/after-move.txt", "new on the server");
  orvatest::writeFile(before + "/我的文件/docs/left-behind.txt", "in the old folder");
  orvatest::writeFile(moved + "/moved-along.txt", "in the new folder");
  EXPECT_TRUE(waitUntil(
      [&] {
        return orvatest::exists(moved + "/after-move.txt") &&
               server().find(annaId(), "/docs/moved-along.txt").has_value();
      },
      syncBoundMs(2)));
  EXPECT_FALSE(server().find(annaId(), "/docs/left-behind.txt").has_value());
  EXPECT_FALSE(orvatest::exists(before + "/我的文件/docs/after-move.txt"));

  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
