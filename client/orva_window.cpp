// OrvaWindow: construction, tray icon and menus, sync commands, pages,
// update check, second start and language switch.
#include "client/orva_window.h"

#include <json/json.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTranslator>
#include <QUrl>

#include "client/about_dialog.h"
#include "client/background_call.h"
#include "client/client_log.h"
#include "client/desktop_notifier.h"
#include "client/login_dialog.h"
#include "client/notify_queue_thread.h"
#include "client/orva_util.h"
#include "client/session_keeper.h"
#include "client/setting_dialog.h"
#include "client/status_window.h"
#include "client/sync_action_view.h"
#include "client/sync_dialog.h"
#include "client/sync_info_dialog.h"
#include "client/sync_thread.h"
#include "client/widget_kit.h"
#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_param_manager.h"
#include "include/i_version_manager.h"
#include "platform/debug_output.h"
#include "platform/machine.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

// The tray menu's icons, built into this static library.
static void initMenuIcons() { Q_INIT_RESOURCE(menu_icons); }

namespace {

// Resource prefix shared by every image this window loads.
const char* const kImages = ":/Orva/Resources/image/";

QIcon image(const char* name) { return QIcon(QString(kImages) + name); }

// Rounded corners of 5 pixels at the window's present size.
void roundCorners(QWidget* w) {
  if (!w) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, w->width(), w->height()), 5, 5, Qt::AbsoluteSize);
  // The mask is fixed at the present size, so a later resize keeps the old outline.
  w->setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

bool isWebUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

// Why nothing is synced now, if so; a lost session is told before an
// unreachable server, as the tray tip does.
CSyncInfoDialog::Offline offlineState(const SessionKeeper& keeper) {
  if (keeper.sessionLost()) return CSyncInfoDialog::Offline::SessionLost;
  if (keeper.serverUnreachable()) return CSyncInfoDialog::Offline::Unreachable;
  return CSyncInfoDialog::Offline::No;
}

}  // namespace

// Order matters here. Actions exist before the menu is filled, the menu before the tray icon and
// status window use it, and the session keeper before the info dialog's probe captures it.
OrvaWindow::OrvaWindow(QWidget* parent) : QMainWindow(parent) {
  initWidgetKit();
  initMenuIcons();
  qRegisterMetaType<UILANG>("UILANG");
  if (OrvaUtil::paramManager) {
    std::string stored = OrvaUtil::paramManager->getLanguage();
    uiLang_ = uiLangOfStored(stored);  // the language main chose
    OrvaUtil::paramManager->freeString(stored);
  }
  // The off icon shows until updateStatus finds a logged-in, online state.
  offIcon_ = new QIcon(QString(kImages) + "orva_off.png");
  onIcon_ = new QIcon(QString(kImages) + "orva_on.png");

  loginDialog_ = new LoginDialog();
  loginDialog_->setMainWindow(this);
  settingDialog_ = new SettingDialog();
  syncDialog_ = new SyncDialog();
  aboutDialog_ = new AboutDialog();
  syncActionView_ = new CSyncActionView();
  syncActionView_->initTable();
  syncInfoDialog_ = new CSyncInfoDialog();
  syncInfoDialog_->setMainWindow(this);
  for (QWidget* w : std::initializer_list<QWidget*>{loginDialog_, settingDialog_, syncDialog_, aboutDialog_,
                                                   syncActionView_, syncInfoDialog_})
    roundCorners(w);
  for (QWidget* w : std::initializer_list<QWidget*>{this, loginDialog_, settingDialog_, aboutDialog_})
    w->setWindowIcon(*offIcon_);

  createActions();

  trayMenu_ = new QMenu(this);
  trayMenu_->addAction(loginAction_);
  trayMenu_->addAction(openSyncDirAction_);
  trayMenu_->addAction(openPageAction_);
  trayMenu_->addSeparator();
  trayMenu_->addAction(userAction_);
  trayMenu_->addAction(spaceAction_);
  trayMenu_->addSeparator();
  trayMenu_->addMenu(syncSetMenu_);
  trayMenu_->addAction(mistakeDelAction_);
  trayMenu_->addAction(syncInfoAction_);
  trayMenu_->addSeparator();
  trayMenu_->addAction(settingAction_);
  trayMenu_->addMenu(helpMenu_);
  trayMenu_->addSeparator();
  trayMenu_->addAction(logoutAction_);
  trayMenu_->addAction(quitAction_);
  // The menu starts logged out: only Login, Open page, Help and Quit stay visible.
  setLoggedInMenu(false);

  trayIcon_ = new QSystemTrayIcon(this);
  trayIcon_->setIcon(*offIcon_);
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &OrvaWindow::iconActivated);
  connect(this, &OrvaWindow::showMessage, this, &OrvaWindow::trayBubbleTips);
  connect(this, &OrvaWindow::powerOffOsSignal, this, &OrvaWindow::powerOffOS);
  connect(this, &OrvaWindow::enablePauseSyncActionSignal, this, &OrvaWindow::enablePauseSyncAction);
  connect(this, &OrvaWindow::enableLogoutActionSignal, this, &OrvaWindow::enableLogoutAction);
  // Without a tray host the client keeps a small window of its own after a
  // login, with the tray's status and menu; a later host shows the icon too.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    LOG_INFO(uiLog(), "系统托盘不可用，登录后显示状态窗口。");
    statusWindow_ = new StatusWindow(trayMenu_);
    statusWindow_->setWindowIcon(*offIcon_);
  }
  // Failed notifications go to the status window, which exists only when there is no tray host.
  notifier_ = new DesktopNotifier(this);
  connect(notifier_, &DesktopNotifier::failed, this, [this](QString title, QString text) {
    if (statusWindow_) statusWindow_->showNotice(title, text);
  });
  trayIcon_->show();
  // The menu is complete before it is shown: the space entry shows the last
  // figures, and fresh ones are asked for in the background.
  connect(trayMenu_, &QMenu::aboutToShow, this, [this] {
    if (isLoggedIn()) refreshSpaceLine();
  });
  session_ = new SessionKeeper(this);
  connect(session_, &SessionKeeper::offline, this, &OrvaWindow::updateStatus);
  connect(session_, &SessionKeeper::online, this, &OrvaWindow::updateStatus);
  connect(session_, &SessionKeeper::loginNeeded, this, &OrvaWindow::sessionEnded);
  // The probe captures the keeper pointer, so each call reads the keeper's current state.
  syncInfoDialog_->setOfflineProbe([keeper = session_] { return offlineState(*keeper); });

  // Each dialog is shown once to build and connect it. Then the setting and about dialogs are
  // hidden, leaving only the login dialog up.
  showLoginDialog();
  showSettingDialog();
  showAboutDialog();
  settingDialog_->hide();
  aboutDialog_->hide();
  reTranslateUi();
  syncThread_ = new SyncThread();
}

OrvaWindow::~OrvaWindow() = default;

// Every action is owned by this window. The user and space entries are disabled because they only
// display text.
void OrvaWindow::createActions() {
  loginAction_ = new QAction(this);
  logoutAction_ = new QAction(this);
  userAction_ = new QAction(image("user.png"), QString(), this);
  spaceAction_ = new QAction(this);
  openSyncDirAction_ = new QAction(image("syncdir.png"), QString(), this);
  openPageAction_ = new QAction(image("home.png"), QString(), this);
  mistakeDelAction_ = new QAction(this);
  syncInfoAction_ = new QAction(this);
  syncSetMenu_ = new QMenu(this);
  instantSyncAction_ = new QAction(this);
  pauseSyncAction_ = new QAction(this);
  continueSyncAction_ = new QAction(this);
  settingAction_ = new QAction(image("set.png"), QString(), this);
  helpMenu_ = new QMenu(this);
  helpMenu_->setIcon(image("help.png"));
  instructionAction_ = new QAction(image("help.png"), QString(), this);
  registerAction_ = new QAction(this);
  aboutAction_ = new QAction(image("about.png"), QString(), this);
  updateAction_ = new QAction(image("update.png"), QString(), this);
  shutDownAction_ = new QAction(this);
  quitAction_ = new QAction(image("quit.png"), QString(), this);
  // Data 0 means power-off is not armed. showShutdownDialog and reTranslateUi read this flag.
  shutDownAction_->setData(0);
  userAction_->setEnabled(false);
  spaceAction_->setEnabled(false);

  syncSetMenu_->addAction(instantSyncAction_);
  syncSetMenu_->addAction(shutDownAction_);
  syncSetMenu_->addAction(pauseSyncAction_);
  syncSetMenu_->addAction(continueSyncAction_);
  helpMenu_->addAction(aboutAction_);
  helpMenu_->addAction(instructionAction_);
  helpMenu_->addAction(updateAction_);

  connect(loginAction_, &QAction::triggered, this, &OrvaWindow::showLoginDialog);
  connect(openSyncDirAction_, &QAction::triggered, this, &OrvaWindow::showSyncDir);
  connect(openPageAction_, &QAction::triggered, this, &OrvaWindow::showMyPage);
  connect(instantSyncAction_, &QAction::triggered, this, &OrvaWindow::instantSync);
  connect(shutDownAction_, &QAction::triggered, this, &OrvaWindow::showShutdownDialog);
  connect(pauseSyncAction_, &QAction::triggered, this, &OrvaWindow::pauseSync);
  connect(continueSyncAction_, &QAction::triggered, this, &OrvaWindow::continueSync);
  connect(mistakeDelAction_, &QAction::triggered, this, &OrvaWindow::findMistakeDel);
  connect(syncInfoAction_, &QAction::triggered, this, &OrvaWindow::showSyncInfo);
  connect(settingAction_, &QAction::triggered, this, &OrvaWindow::showSettingDialog);
  connect(aboutAction_, &QAction::triggered, this, &OrvaWindow::showAboutDialog);
  connect(instructionAction_, &QAction::triggered, this, &OrvaWindow::showHelpDialog);
  connect(updateAction_, &QAction::triggered, this, &OrvaWindow::showUpdateDialog);
  connect(registerAction_, &QAction::triggered, this, &OrvaWindow::showRegisterPage);
  connect(logoutAction_, &QAction::triggered, this, &OrvaWindow::showLogoutDialog);
  connect(quitAction_, &QAction::triggered, this, &OrvaWindow::showCloseDialog);
}

// Builds the name map on every call. An unknown name gives nullptr, and the two submenus are
// returned through their menu actions.
QAction* OrvaWindow::action(const char* name) const {
  const std::map<std::string, QAction*> actions = {
      {"login", loginAction_},         {"logout", logoutAction_},     {"user", userAction_},
      {"space", spaceAction_},         {"openSyncDir", openSyncDirAction_}, {"openPage", openPageAction_},
      {"mistakeDel", mistakeDelAction_}, {"syncInfo", syncInfoAction_}, {"syncSet", syncSetMenu_->menuAction()},
      {"instantSync", instantSyncAction_}, {"pauseSync", pauseSyncAction_}, {"continueSync", continueSyncAction_},
      {"setting", settingAction_},     {"help", helpMenu_->menuAction()}, {"instruction", instructionAction_},
      {"register", registerAction_},   {"about", aboutAction_},       {"update", updateAction_},
      {"shutDown", shutDownAction_},   {"quit", quitAction_}};
  auto it = actions.find(name);
  return it == actions.end() ? nullptr : it->second;
}

void OrvaWindow::setLoggedInMenu(bool in) {
  loginAction_->setVisible(!in);
  for (QAction* a : {logoutAction_, userAction_, spaceAction_, openSyncDirAction_, syncInfoAction_,
                     mistakeDelAction_, instantSyncAction_, settingAction_, shutDownAction_, pauseSyncAction_,
                     syncSetMenu_->menuAction()})
    a->setVisible(in);
  // Continue is hidden on every switch, so a login or logout resets a paused menu to show Pause.
  continueSyncAction_->setVisible(false);
}

// Login state is read off the menu: logged in exactly when the login entry is hidden, which
// setLoggedInMenu sets.
bool OrvaWindow::isLoggedIn() const { return !loginAction_->isVisible(); }

// --- dialogs -----------------------------------------------------------------

void OrvaWindow::showLoginDialog() {
  if (!loginDialog_) {
    loginDialog_ = new LoginDialog();
    loginDialog_->setWindowIcon(*offIcon_);
  }
  loginDialog_->showNormal();
  loginDialog_->raise();
  loginDialog_->activateWindow();
  // All connections from this dialog to the window are dropped first, so repeated showings never
  // connect a slot twice.
  disconnect(loginDialog_, nullptr, this, nullptr);
  connect(loginDialog_, &LoginDialog::loginSuccess, this, &OrvaWindow::loginSuccess);
  connect(loginDialog_, &LoginDialog::noServer, this, &OrvaWindow::configServer);
  connect(loginDialog_, &LoginDialog::forget, this, &OrvaWindow::showForgetPage);
  connect(loginDialog_, &LoginDialog::registers, this, &OrvaWindow::showRegisterPage);
  connect(loginDialog_, &LoginDialog::noSyncDir, this, &OrvaWindow::showSyncDialog);
  connect(loginDialog_, &LoginDialog::quit, this, &OrvaWindow::showQuitDialog);
}

void OrvaWindow::showSettingDialog() {
  if (!settingDialog_) {
    settingDialog_ = new SettingDialog();
    settingDialog_->setWindowIcon(*offIcon_);
  }
  settingDialog_->setSyncActionView(syncActionView_);
  settingDialog_->showNormal();
  settingDialog_->raise();
  settingDialog_->activateWindow();
  disconnect(settingDialog_, nullptr, this, nullptr);
  // Connections from the dialog to the tray icon are removed as well.
  disconnect(settingDialog_, nullptr, trayIcon_, nullptr);
  connect(settingDialog_, &SettingDialog::languageChange, this, &OrvaWindow::uiLangChange);
  connect(settingDialog_, &SettingDialog::changeAccount, this, &OrvaWindow::switchAccount);
  connect(settingDialog_, &SettingDialog::migrate, this, &OrvaWindow::prepareMigration);
  connect(settingDialog_, &SettingDialog::migrationDone, this, &OrvaWindow::startSync);
}

void OrvaWindow::showAboutDialog() {
  if (!aboutDialog_) {
    aboutDialog_ = new AboutDialog();
    aboutDialog_->setWindowIcon(*offIcon_);
  }
  aboutDialog_->showNormal();
  aboutDialog_->raise();
  aboutDialog_->activateWindow();
}

void OrvaWindow::showSyncDialog() {
  if (!syncDialog_) syncDialog_ = new SyncDialog();
  // Disconnect then connect keeps exactly one configError connection however often the dialog is
  // shown.
  disconnect(syncDialog_, &SyncDialog::configError, this, &OrvaWindow::syncDirConfigError);
  connect(syncDialog_, &SyncDialog::configError, this, &OrvaWindow::syncDirConfigError);
  syncDialog_->show();
  syncDialog_->raise();
  syncDialog_->activateWindow();
}

// Runs a dialog on the stack to completion and reports whether it was accepted. The login dialog
// is hidden first.
bool OrvaWindow::showSyncDialogModal() {
  if (loginDialog_) loginDialog_->hide();
  SyncDialog dialog;
  connect(&dialog, &SyncDialog::configError, this, &OrvaWindow::syncDirConfigError);
  dialog.resetAccepted();
  dialog.exec();
  return dialog.isAccepted();
}

bool OrvaWindow::openDb() { return OrvaUtil::openDb(); }
void OrvaWindow::configServer() { showSettingDialog(); }

// --- tray --------------------------------------------------------------------

QString OrvaWindow::spaceLine(int64_t used, int64_t limit) const {
  // Used 1536 and limit 1073741824 give "<Used>1.5KB  <Total>1GB" in the current language.
  return usedText_ + QString::fromStdString(OrvaUtil::formatSize(used)) + "  " + totalText_ +
         QString::fromStdString(OrvaUtil::formatSize(limit));
}

void OrvaWindow::refreshSpaceLine() {
  // Only one query runs at a time. Requests made while one runs are dropped.
  if (spaceQueryRunning_) return;
  spaceQueryRunning_ = true;
  background::run<std::pair<int64_t, int64_t>>(
      this,
      [] {
        // Both server requests run on the worker thread, and each gives 0 when it fails.
        const int64_t limit = OrvaUtil::getSpaceLimit();
        const int64_t used = OrvaUtil::getUsedSpace();
        return std::make_pair(used, limit);
      },
      [this](std::pair<int64_t, int64_t> space) {
        // Cleared before the login check, so a logout during the query does not block the next
        // one.
        spaceQueryRunning_ = false;
        if (!isLoggedIn()) return;
        spaceAction_->setText(spaceLine(space.first, space.second));
        // A menu already open takes its new size inside the screen.
        if (trayMenu_->isVisible()) {
          trayMenu_->adjustSize();
          trayMenu_->move(placeInsideScreen(trayMenu_->pos(), trayMenu_->size()));
        }
      });
}

bool OrvaWindow::isOffline() const { return isLoggedIn() && session_ && session_->isOffline(); }

// A lost session is reported ahead of an unreachable server, and at most one of the two lines is
// added.
QString OrvaWindow::statusText() const {
  QString text = tr("SyncTooltip");
  if (!isLoggedIn() || !session_) return text;
  if (session_->sessionLost())
    text += "\n" + tr("Offline");
  else if (session_->serverUnreachable())
    text += "\n" + tr("Offline: the server cannot be reached");
  return text;
}

void OrvaWindow::updateStatus() {
  const bool online = isLoggedIn() && !isOffline();
  const QIcon& icon = online ? *onIcon_ : *offIcon_;
  trayIcon_->setIcon(icon);
  trayIcon_->setToolTip(statusText());
  // While logged out the dialog is told No, whatever the keeper reports.
  if (syncInfoDialog_) syncInfoDialog_->setOffline(isLoggedIn() && session_ ? offlineState(*session_) : CSyncInfoDialog::Offline::No);
  if (statusWindow_) statusWindow_->setStatus(icon, statusText());
}

void OrvaWindow::sessionEnded() {
  LOG_ERROR(uiLog(), "服务器的会话已失效，且未保存密码：请重新登录。");
  // The logout path runs first. Then the login dialog is told why the session ended.
  showLogoutDialog();
  if (loginDialog_) loginDialog_->showSessionEnded();
}

void OrvaWindow::prepareMigration() {
  trayIcon_->hide();
  // As at logout: the start thread ends after its step, a running scan
  // stops, and nothing it would still start comes up on the old folder.
  syncThread_->cancel();
  if (OrvaUtil::diskScan) OrvaUtil::diskScan->stop();
  syncThread_->wait();
}

// Places w 20 pixels from the right and 40 plus extraHeight from the bottom of the primary screen.
// A 300x200 window on 1920x1080 goes to (1600, 840).
void OrvaWindow::placeBottomRight(QWidget* w, int extraHeight) {
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  w->move(desktop.width() - w->width() - 20, desktop.height() - w->height() - 40 - extraHeight);
}

void OrvaWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      if (isLoggedIn()) refreshSpaceLine();
      break;
    case QSystemTrayIcon::DoubleClick:
      if (isLoggedIn())
        showSyncDir();
      else
        showLoginDialog();
      break;
    case QSystemTrayIcon::Trigger:
      if (!isLoggedIn()) break;
      if (syncInfoDialog_) {
        syncInfoDialog_->show();
        placeBottomRight(syncInfoDialog_);
      }
      refreshSpaceLine();
      break;
    default:
      break;
  }
}

void OrvaWindow::showSyncInfo() {
  if (!syncActionView_) return;
  if (syncActionView_->isHidden()) {
    placeBottomRight(syncActionView_);
    syncActionView_->show();
  }
  // With the info dialog open, the action list sits above it, raised by the dialog's height.
  if (syncInfoDialog_ && syncInfoDialog_->isVisible()) placeBottomRight(syncActionView_, syncInfoDialog_->height());
}

void OrvaWindow::showBubble(const QString& title, const QString& text, int ms) {
  // Without a tray host the desktop notifier shows the message. trayBubbleShown is emitted in both
  // cases.
  if (QSystemTrayIcon::isSystemTrayAvailable())
    trayIcon_->showMessage(title, text, QSystemTrayIcon::Information, ms);
  else
    notifier_->notify(tr("SyncTooltip"), title, text, ms);
  emit trayBubbleShown(title, text, ms);
}

void OrvaWindow::openOrTell(const QString& url, const QString& folder) {
  const int rc = platform::openUrl(url.toStdString());
  // 0 means the address was opened. Any other code is logged and shown to the user.
  if (rc == 0) return;
  const bool isFolder = !folder.isEmpty();
  LOG_ERROR(uiLog(), (isFolder ? "打开文件夹失败(" : "打开网页失败(") << rc << "): " << url.toStdString());
  // One message, not a pile of them; its text can be selected and copied.
  if (!openFailedBox_) {
    openFailedBox_ = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, this);
    openFailedBox_->setModal(false);
    openFailedBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  openFailedBox_->setWindowTitle(tr("Prompt"));
  // A folder shows its native path and a page its URL, so the user can copy either one.
  openFailedBox_->setText((isFolder ? tr("The folder could not be opened. Open it by hand:")
                                  : tr("The page could not be opened. Open it in a browser by hand:")) +
                          "\n" + (isFolder ? folder : url));
  openFailedBox_->show();
  openFailedBox_->raise();
  openFailedBox_->activateWindow();
}

void OrvaWindow::trayBubbleTips(QString title, QString text) { showBubble(title, text, 2000); }

// --- sync commands -----------------------------------------------------------

void OrvaWindow::instantSync() {
  if (OrvaUtil::syncEngine) OrvaUtil::syncEngine->syncNow();
  pauseSyncAction_->setVisible(true);
  continueSyncAction_->setVisible(false);
  // Pause stays disabled until enablePauseSyncAction turns it back on.
  pauseSyncAction_->setEnabled(false);
}

void OrvaWindow::pauseSync() {
  pauseSyncAction_->setVisible(false);
  continueSyncAction_->setVisible(true);
  if (OrvaUtil::syncEngine) OrvaUtil::syncEngine->pause();
}

void OrvaWindow::continueSync() {
  pauseSyncAction_->setVisible(true);
  continueSyncAction_->setVisible(false);
  if (OrvaUtil::syncEngine) OrvaUtil::syncEngine->resume();
}

void OrvaWindow::startSync() {
  syncThread_->startSync();
  trayIcon_->show();
}

void OrvaWindow::enablePauseSyncAction(bool enable) {
  if (pauseSyncAction_) pauseSyncAction_->setEnabled(enable);
}

void OrvaWindow::enableLogoutAction(bool enable) {
  if (logoutAction_) logoutAction_->setEnabled(enable);
}

void OrvaWindow::showShutdownDialog() {
  // Toggles the flag: data 0 arms power-off and relabels the entry as cancel, and data 1 disarms
  // it. powerOffArmed_ mirrors the result.
  const bool arm = shutDownAction_->data().toInt() == 0;
  shutDownAction_->setText(arm ? cancelShutDownText_ : shutDownText_);
  shutDownAction_->setData(arm ? 1 : 0);
  powerOffArmed_ = arm;
}

void OrvaWindow::powerOffOS() { OrvaUtil::shutdownSystem(true); }

// --- pages ---------------------------------------------------------------------

void OrvaWindow::showForgetPage() {
  openOrTell(QString::fromStdString(OrvaUtil::getServerUrl() + "/orvanta/index.php?r=site/forgotPasswd"));
}

void OrvaWindow::showRegisterPage() {
  // Rebuilds the server URL from the parameters first. With no ip or port, the settings dialog
  // opens instead.
  if (OrvaUtil::buildServerUrl())
    openOrTell(QString::fromStdString(OrvaUtil::getServerUrl() + "/orvanta/index.php?r=site/register"));
  else
    configServer();
}

void OrvaWindow::showHelpDialog() {
  openOrTell(QString::fromStdString(OrvaUtil::getServerUrl() + "/orvanta/index.php?r=site/helpWindows"));
}

void OrvaWindow::openServerPage(const char* route, bool needLogin) {
  const std::string base = OrvaUtil::getServerUrl();
  // Without parameters no API is asked and the server's start page opens at once.
  if (!OrvaUtil::paramManager) return openOrTell(QString::fromStdString(base + "/orvanta"));
  // The server names the page; it is asked off the GUI thread.
  const std::string path = route;
  background::run<std::string>(
      this, [path] { return OrvaUtil::getApiText(path); },
      [this, base, needLogin](std::string body) {
        // A page that needs a login is used only if the user is still logged in when the reply
        // arrives. Otherwise the start page opens.
        std::string page;
        Json::Value v;
        if (!body.empty() && EncodeUtil::getJsonValue(body, v) && v.isObject() && v["url"].isString() &&
            !v["url"].asString().empty() && (!needLogin || isLoggedIn()))
          page = v["url"].asString();
        // Only a web address of the server's choosing is opened; anything else
        // (another scheme, a local file) gives the server's own start page.
        if (page.empty() || !isWebUrl(page)) page = base + "/orvanta";
        openOrTell(QString::fromStdString(page));
      });
}

void OrvaWindow::showMyPage() { openServerPage("url/home", true); }
void OrvaWindow::findMistakeDel() { openServerPage("url/recycle", false); }

void OrvaWindow::showSyncDir() {
  const QString folder = QString::fromStdWString(OrvaUtil::getSyncDirW());
  // The browser gets an encoded file URL, while a failure message shows the native folder path.
  openOrTell(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded), QDir::toNativeSeparators(folder));
}

void OrvaWindow::showUpdateDialog() {
  if (!OrvaUtil::versionManager) return;
  const std::string base = OrvaUtil::getServerUrl();
  // The version query is a server request: off the GUI thread.
  background::run<std::pair<bool, std::string>>(
      this,
      [base] {
        IVersionManager* versions = OrvaUtil::versionManager;
        if (!versions) return std::make_pair(false, std::string());
        // The URL is set on the worker thread right before the version check.
        versions->setServerUrl(base);
        if (!versions->hasNewVersion()) return std::make_pair(false, std::string());
        std::string url = versions->getUpdateUrl();
        const std::string copy = url;
        versions->freeString(url);
        return std::make_pair(true, copy);
      },
      [this](std::pair<bool, std::string> answer) {
        if (!answer.first) {
          // When hasNewVersion is false, a ten-second bubble is shown.
          showBubble(updateTipText_, latestVersionText_, 10000);
        } else if (isWebUrl(answer.second)) {
          openOrTell(QString::fromStdString(answer.second));
        } else {
          LOG_ERROR(uiLog(), "更新地址不是网页地址，未打开: " << answer.second);
        }
      });
}

// --- second start, language ----------------------------------------------------

void OrvaWindow::newInstance() {
  // The connection carries nothing: take it and close it.
  if (auto* server = qobject_cast<QLocalServer*>(sender()))
    while (QLocalSocket* s = server->nextPendingConnection()) {
      // Each pending connection from the local server is aborted and deleted later. Then a
      // logged-out client shows the login dialog, and a logged-in one raises the status window if
      // it has one.
      s->abort();
      s->deleteLater();
    }
  const bool in = isLoggedIn();
  if (!in)
    showLoginDialog();
  else if (statusWindow_)
    statusWindow_->bringToFront();
  const std::string line = std::string("已经有一个程序实例在运行；") + (in ? "Orva已经登录。" : "Orva尚未登录。");
  LOG_INFO(uiLog(), line);
  platform::debugOutput(line);
}

void OrvaWindow::uiLangChange(UILANG lang) {
  // The same language does nothing. The translator reloads only for English or Chinese, but every
  // open window retranslates for any new value.
  if (lang == uiLang_) return;
  uiLang_ = lang;
  if (translator_ && (lang == UI_LANG_EN || lang == UI_LANG_ZH)) translator_->load(translationFile(lang));
  if (loginDialog_) loginDialog_->reTranslateUi();
  if (settingDialog_) settingDialog_->reTranslateUi();
  if (syncDialog_) syncDialog_->reTranslateUi();
  if (aboutDialog_) aboutDialog_->reTranslateUi();
  if (syncActionView_) syncActionView_->reTranslateUi();
  if (syncInfoDialog_) syncInfoDialog_->reTranslateUi();
  if (statusWindow_) statusWindow_->reTranslateUi();
  reTranslateUi();
}

void OrvaWindow::reTranslateUi() {
  trayIcon_->setToolTip(statusText());
  shutDownText_ = tr("ShutDownUntilSyncOver");
  cancelShutDownText_ = tr("CancelShutDown");
  loginAction_->setText(tr("Login"));
  logoutAction_->setText(tr("Logout"));
  openSyncDirAction_->setText(tr("OpenSyncDir"));
  openPageAction_->setText(tr("OpenPage"));
  mistakeDelAction_->setText(tr("MistakeDel"));
  syncInfoAction_->setText(tr("SyncInfo"));
  syncSetMenu_->setTitle(tr("SyncSet"));
  instantSyncAction_->setText(tr("InstantSync"));
  pauseSyncAction_->setText(tr("PauseSync"));
  continueSyncAction_->setText(tr("ContinueSync"));
  settingAction_->setText(tr("Setting"));
  helpMenu_->setTitle(tr("Help"));
  instructionAction_->setText(tr("Instruction"));
  registerAction_->setText(tr("Register"));
  aboutAction_->setText(tr("About"));
  updateAction_->setText(tr("Update"));
  quitAction_->setText(tr("Quit"));
  // The label follows the data flag, so after a language switch an armed power-off still reads as
  // cancel.
  shutDownAction_->setText(shutDownAction_->data().toInt() == 0 ? shutDownText_ : cancelShutDownText_);
  updateTipText_ = tr("UpdateTip");
  latestVersionText_ = tr("This is the latest version.");
  // These three texts are kept for the desktop folder registration, which uses them as name, tip
  // and local name.
  computerFolderName_ = tr("云盘");
  computerFolderTip_ = tr("进入云盘");
  computerFolderLocalName_ = tr("澜汐云盘");
  usedText_ = tr("Used");
  totalText_ = tr("Total");
  if (statusWindow_) statusWindow_->setStatus(isLoggedIn() && !isOffline() ? *onIcon_ : *offIcon_, statusText());
}
