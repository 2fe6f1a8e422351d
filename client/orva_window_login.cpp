// OrvaWindow: what changes the login state. The steps after a login (menu,
// icons, overlay identifiers, the folder among the desktop's places, the
// sync folder's icons, the sync start), the logout at the server with the
// local teardown that follows it, and quitting the program. Logout and quit
// write their numbered steps to the debug output.
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "client/about_dialog.h"
#include "client/background_call.h"
#include "client/client_log.h"
#include "client/login_dialog.h"
#include "client/notify_queue_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/session_keeper.h"
#include "client/setting_dialog.h"
#include "client/status_window.h"
#include "client/sync_action_view.h"
#include "client/sync_dialog.h"
#include "client/sync_info_dialog.h"
#include "client/sync_thread.h"
#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_net_control.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "platform/debug_output.h"
#include "platform/registry.h"

namespace reg = platform::registry;

namespace {

const wchar_t kOverlayKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";

// The overlay classes of the file-manager extension, in the order they are listed.
const struct {
  const wchar_t* subkey;
  const wchar_t* clsid;
} kOverlays[] = {{L"!HalvernChanged", L"{97385343-B785-4D63-BC55-06F197092FAC}"},
                 {L"!HalvernSynced", L"{CF952175-8F15-47C4-B08C-60D1558E4020}"}};

reg::View overlayView() { return OrvaUtil::is64BitSystem() ? reg::View::Bits64 : reg::View::Bits32; }

// The identifiers' key, which the desktop always has; a fresh registry of
// this system may lack it, so it is made then. Without write rights it
// neither opens nor is made.
bool openOverlayKey(reg::Key& key) {
  return reg::Key::create(reg::Root::LocalMachine, kOverlayKey, overlayView(), key) == reg::kOk;
}

void step(const char* text) { platform::debugOutput(std::string(text)); }

}  // namespace

void OrvaWindow::loginSuccess() {
  setLoggedInMenu(true);
  userAction_->setText(QString::fromStdString(OrvaUtil::getUserName()));
  if (settingDialog_) settingDialog_->turn_login();
  trayIcon_->setIcon(*onIcon_);
  setWindowIcon(*onIcon_);
  if (settingDialog_) settingDialog_->setWindowIcon(*onIcon_);
  registerOverlayIcons();
  if (OrvaUtil::paramManager && OrvaUtil::paramManager->getParamInt(PARAM_DRIVE_MAP) == 1)
    OrvaUtil::registerComputerFolder(computerFolderName_, computerFolderTip_, computerFolderLocalName_);
  // The icons a sync root lacks (one set by a settings file has none); the
  // desktop's metadata store answers off the GUI thread.
  const std::wstring root = OrvaUtil::getSyncDirW();
  background::run(this, [root] { OrvaUtil::setMissingFolderIcons(root); });
  startSync();
  session_->start();
  refreshSpaceLine();
  updateStatus();
  if (statusWindow_) statusWindow_->bringToFront();
}

void OrvaWindow::registerOverlayIcons() {
  reg::Key key;
  if (!openOverlayKey(key)) return;
  for (const auto& overlay : kOverlays) {
    reg::Key sub;
    if (key.createSub(overlay.subkey, sub) == reg::kOk) sub.setString(L"", overlay.clsid);
  }
}

void OrvaWindow::unregisterOverlayIcons() {
  reg::Key key;
  if (reg::Key::open(reg::Root::LocalMachine, kOverlayKey, reg::Access::Write, overlayView(), key) != reg::kOk)
    return;
  for (const auto& overlay : kOverlays)
    reg::Key::remove(reg::Root::LocalMachine, std::wstring(kOverlayKey) + L"\\" + overlay.subkey, overlayView());
}

void OrvaWindow::showLogoutDialog() { logoutSequence(false); }

void OrvaWindow::logoutSequence(bool quitting) {
  session_->stop();
  // The server logout is a request like any other: off the GUI thread. The
  // local teardown does not wait for it, except at quit, where the transfer
  // library's stop flag goes up only after it: raised earlier it would cut
  // the logout request short, and the library must outlive its requests.
  if (OrvaUtil::userManager)
    background::run(this, [] {
      if (IUserManager* users = OrvaUtil::userManager) users->logout();
    });
  if (quitting) {
    background::waitForRequests();
    if (OrvaUtil::netControl) OrvaUtil::netControl->stopAll();
  }
  logoutSuccess();
  for (QWidget* w : std::initializer_list<QWidget*>{aboutDialog_, syncActionView_, settingDialog_, syncInfoDialog_})
    if (w) w->hide();
  if (loginDialog_) {
    loginDialog_->fillUserInfo();
    loginDialog_->show();
  }
}

void OrvaWindow::logout() { showLogoutDialog(); }
void OrvaWindow::syncDirConfigError() { showLogoutDialog(); }

void OrvaWindow::switchAccount() {
  showLogoutDialog();
  showLoginDialog();
}

void OrvaWindow::logoutSuccess() {
  step("logoutSuccess 1");
  setLoggedInMenu(false);
  step("logoutSuccess 3");
  if (settingDialog_) settingDialog_->trun_logout();
  step("logoutSuccess 4");
  trayIcon_->setIcon(*offIcon_);
  step("logoutSuccess 5");
  setWindowIcon(*offIcon_);
  step("logoutSuccess 6");
  if (settingDialog_) settingDialog_->setWindowIcon(*offIcon_);
  step("logoutSuccess 7");
  // The sync start thread is told to end after its step and the scan is
  // stopped; once the thread has ended nothing starts the monitor or the
  // engine behind the logout, and the next login can start it again.
  syncThread_->cancel();
  if (OrvaUtil::diskScan) OrvaUtil::diskScan->stop();
  syncThread_->wait();
  step("logoutSuccess 8");
  if (IFileFolderSync* engine = OrvaUtil::syncEngine) {
    engine->stopAll();
    engine->stopHandler();
    engine->setMonitor(nullptr);
  }
  step("logoutSuccess 9");
  const bool monitorStopped = OrvaUtil::monitor ? OrvaUtil::monitor->stop() : true;
  step("logoutSuccess 10");
  if (NotifyQueueThread* queue = notifyQueue()) queue->clearQueue();
  step("logoutSuccess 12");
  if (syncActionView_) syncActionView_->clearSyncMessages();
  step("logoutSuccess 12_1");
  if (!monitorStopped) LOG_ERROR(uiLog(), "文件监控模块停止发生错误。");
  step("logoutSuccess 13_1");
  const bool closed = OrvaUtil::closeDb();
  step("logoutSuccess 13");
  if (!closed) LOG_ERROR(uiLog(), "关闭数据库发生错误。");
  OrvaUtil::setUserId(std::string());
  step("logoutSuccess 14");
  unregisterOverlayIcons();
  step("logoutSuccess 15");
  OrvaUtil::unregisterComputerFolder();
  if (statusWindow_) statusWindow_->hide();
  updateStatus();
  step("logoutSuccess 16");
}

void OrvaWindow::showQuitDialog() {
  if (!isLoggedIn()) showCloseDialog();
}

void OrvaWindow::hideDialog() {
  trayIcon_->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{statusWindow_, syncActionView_, syncInfoDialog_, settingDialog_,
                                                   loginDialog_, aboutDialog_})
    if (w) w->hide();
}

void OrvaWindow::showCloseDialog() {
  SyncThread::setQuitFlag();
  hideDialog();
  if (NotifyQueueThread* queue = notifyQueue()) queue->requestStop();
  step("showCloseDialog 1");
  logoutSequence(true);
  step("showCloseDialog 2");
  syncThread_->wait();
  // A login still waiting for its server runs in the libraries that go now:
  // it ends first, as the requests of the pool did.
  if (loginDialog_) loginDialog_->waitForLogin();
  step("showCloseDialog 3");
  OrvaUtil::unloadModules();
  stopNotifyThread();
  if (settingDialog_) settingDialog_->setSyncActionView(nullptr);
  if (syncActionView_) syncActionView_->close();
  if (syncInfoDialog_) syncInfoDialog_->close();
  step("showCloseDialog 4");
  if (loginDialog_) loginDialog_->close();
  step("showCloseDialog 5");
  if (settingDialog_) settingDialog_->close();
  step("showCloseDialog 6");
  if (syncDialog_) syncDialog_->close();
  step("showCloseDialog 7");
  if (aboutDialog_) aboutDialog_->close();
  step("showCloseDialog 9");
  close();
  QCoreApplication::quit();
  step("showCloseDialog 10");
}
