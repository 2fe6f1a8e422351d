// Moving the sync folder while the sync start thread is inside its scan:
// the move cancels the thread and waits for it as the logout does, so
// nothing it would still start comes up on the old folder, and the start
// after the move watches the new one. Twenty moves in a row.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "client/login_dialog.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/setting_dialog.h"
#include "include/i_local_store.h"
#include "include/i_user_manager.h"
#include "login_fixture.h"
#include "support/test_env.h"

using namespace logintest;

namespace {

// True when the watcher has recorded a change of this path.
bool eventRecorded(const std::string& path) {
  ILocalStore* store = OrvaUtil::localStore;
  Json::Value* rows = nullptr;
  int err = 0;
  const bool ok = store && store->findItems("ov_cm_event", {{"FILE_PATH", path}}, &rows, &err);
  const bool found = ok && rows && rows->isArray() && rows->size() > 0;
  if (store) store->freeResult(&rows);
  return found;
}

TEST(MoveDuringScan, TheStartThreadIsWaitedForAndTheWatcherFollowsTheNewFolder) {
  orvatest::TempDir base("movescan");
  auto* window = new OrvaWindow();
  window->startNotifyThread();
  ASSERT_TRUE(OrvaUtil::userManager->login(kDomain, kUser, kPassword));
  OrvaUtil::setUserId(std::to_string(annaId()));
  std::string folder = base / "root0";
  OrvaUtil::setupSyncDir(QString::fromStdString(folder).toStdWString());
  SettingDialog::setMoveWaitMs(10);
  holdScan(true);
  LoginDialog* dialog = window->loginDialog();
  dialog->userField()->setText(kUser);
  dialog->domainField()->setText(kDomain);
  dialog->passwordField()->setText(kPassword);
  QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isLoggedIn() && scanning(); }));
  window->showSettingDialog();
  SettingDialog* settings = window->settingDialog();

  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("move " + std::to_string(i));
    if (i > 1) {
      holdScan(true);
      window->startSync();
      ASSERT_TRUE(waitUntil([] { return scanning(); }));
    }
    const std::string old = folder;
    folder = base / ("root" + std::to_string(i));
    SettingDialog::setFolderChooser([f = folder](QWidget*, const QString&) { return QString::fromStdString(f); });
    takeCalls();
    settings->migrationButton()->click();
    // The old thread ended at its scan: it started neither watcher nor engine.
    const std::string during = takeCalls();
    EXPECT_EQ(during.find("init"), std::string::npos) << during;
    holdScan(false);
    ASSERT_TRUE(waitUntil([] { return takeCalls().find("start\n") != std::string::npos; }));
    ASSERT_EQ(OrvaUtil::getSyncDir(), folder);

    const std::string left = old + "/我的文件/left-" + std::to_string(i) + ".txt";
    const std::string made = folder + "/我的文件/made-" + std::to_string(i) + ".txt";
    orvatest::writeFile(left, "in the old folder");
    orvatest::writeFile(made, "in the new folder");
    ASSERT_TRUE(waitUntil([&] { return eventRecorded(made); }));
    EXPECT_FALSE(eventRecorded(left));
  }
  window->showLogoutDialog();
  window->stopNotifyThread();
  delete window;
}

}  // namespace
