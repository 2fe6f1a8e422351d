#pragma once
// OrvaWindow: the client's hub. It is never shown: it owns the tray icon and
// its menu, creates every dialog once (without a parent) and only hides them,
// turns menu commands into calls of the sync engine, opens the service's
// pages, answers a second start and switches the language. The notification
// worker reaches it through dispatchNotification and queued signals.
#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>
#include <atomic>
#include <string>

#include "client/ui_lang.h"

class AboutDialog;
class CSyncActionView;
class DesktopNotifier;
class CSyncInfoDialog;
class LoginDialog;
class NotifyQueueThread;
class QAction;
class QMenu;
class QMessageBox;
class QTranslator;
class SessionKeeper;
class SettingDialog;
class StatusWindow;
class SyncDialog;
class SyncThread;

class OrvaWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit OrvaWindow(QWidget* parent = nullptr);
  ~OrvaWindow() override;

  void setTranslator(QTranslator* translator) { translator_ = translator; }
  void openSyncInfo() { showSyncInfo(); }
  void startNotifyThread();
  void stopNotifyThread();
  void dispatchNotification(const std::string& text);
  // The queue of the process (null before the first start and after the stop).
  static NotifyQueueThread* notifyQueue();

  bool isLoggedIn() const;
  UILANG language() const { return uiLang_; }
  // For the hosts and tests.
  QSystemTrayIcon* trayIcon() const { return trayIcon_; }
  QMenu* trayMenu() const { return trayMenu_; }
  LoginDialog* loginDialog() const { return loginDialog_; }
  CSyncInfoDialog* syncInfoDialog() const { return syncInfoDialog_; }
  CSyncActionView* syncActionView() const { return syncActionView_; }
  SettingDialog* settingDialog() const { return settingDialog_; }
  QAction* action(const char* name) const;
  // The client's own window on a desktop without a tray (null with a tray).
  StatusWindow* statusWindow() const { return statusWindow_; }
  SessionKeeper* sessionKeeper() const { return session_; }
  // The message that names a page or folder the opener could not open (null
  // before the first failure).
  QMessageBox* openFailedMessage() const { return openFailedBox_; }
  // Logged in while the server no longer knows the session.
  bool isOffline() const;
  // What the tray tip says: the program's name, and "offline" while the
  // session is lost.
  QString statusText() const;
  bool powerOffArmed() const { return powerOffArmed_; }
  // The overlay identifiers of the file-manager extension, listed from a
  // login to the next logout.
  void registerOverlayIcons();
  void unregisterOverlayIcons();

 signals:
  void showMessage(QString title, QString text);
  void powerOffOsSignal();
  void enablePauseSyncActionSignal(bool enable);
  void enableLogoutActionSignal(bool enable);
  // Every tray bubble, as shown (title, text, milliseconds).
  void trayBubbleShown(QString title, QString text, int ms);

 public slots:
  void logoutSuccess();
  void showForgetPage();
  void showRegisterPage();
  void newInstance();
  void showSyncDialog();
  void showQuitDialog();
  bool showSyncDialogModal();
  void logout();
  bool openDb();
  void trayBubbleTips(QString title, QString text);
  void loginSuccess();
  void configServer();
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void showLoginDialog();
  void showLogoutDialog();
  void showSyncDir();
  void syncDirConfigError();
  void showMyPage();
  void findMistakeDel();
  void showSyncInfo();
  void instantSync();
  void pauseSync();
  void startSync();
  void continueSync();
  void showSettingDialog();
  void showHelpDialog();
  void showAboutDialog();
  void showUpdateDialog();
  void showShutdownDialog();
  void showCloseDialog();
  void hideDialog();
  void showTip(QString) {}
  void uiLangChange(UILANG lang);
  void reTranslateUi();
  void switchAccount();
  void showSystemTrayMessage(std::string text);
  void doNotifyToUIAction(std::string text);
  void powerOffOS();
  void enablePauseSyncAction(bool enable);
  void enableLogoutAction(bool enable);
  // The sync folder is about to move: the tray icon hides, and the sync
  // start thread is cancelled and waited for, as at logout.
  void prepareMigration();

 private:
  void createActions();
  void setLoggedInMenu(bool loggedIn);
  QString spaceLine(int64_t used, int64_t limit) const;
  // Asks the server for the space figures off the GUI thread; the space
  // entry shows them when they arrive.
  void refreshSpaceLine();
  // The tray icon, its tip and the status window after a change of the
  // login or session state.
  void updateStatus();
  // The server forgot the session and no password is remembered.
  void sessionEnded();
  void placeBottomRight(QWidget* w, int extraHeight = 0);
  // The page the server names, or base + "/orvanta" when the reply has no
  // usable http or https address.
  void openServerPage(const char* route, bool needLogin);
  // A notice: the tray's bubble; without a tray the desktop's notification
  // service; without that too the status window.
  void showBubble(const QString& title, const QString& text, int ms);
  // Opens a page, or the local folder `folder` (by its file URL); when the
  // opener fails, a message names the page or folder so that it can be
  // opened by hand.
  void openOrTell(const QString& url, const QString& folder = QString());
  // The server logout and the local teardown; at quit the transfer
  // library's stop flag goes up between the two.
  void logoutSequence(bool quitting);

  UILANG uiLang_ = UI_LANG_ZH;
  QTranslator* translator_ = nullptr;
  LoginDialog* loginDialog_ = nullptr;
  SettingDialog* settingDialog_ = nullptr;
  SyncDialog* syncDialog_ = nullptr;
  CSyncActionView* syncActionView_ = nullptr;
  CSyncInfoDialog* syncInfoDialog_ = nullptr;
  QIcon* offIcon_ = nullptr;
  QIcon* onIcon_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  SyncThread* syncThread_ = nullptr;
  AboutDialog* aboutDialog_ = nullptr;
  QAction *loginAction_ = nullptr, *logoutAction_ = nullptr, *userAction_ = nullptr, *spaceAction_ = nullptr,
          *openSyncDirAction_ = nullptr, *openPageAction_ = nullptr, *mistakeDelAction_ = nullptr,
          *syncInfoAction_ = nullptr;
  QString usedText_, totalText_;
  QMenu* syncSetMenu_ = nullptr;
  QAction *instantSyncAction_ = nullptr, *pauseSyncAction_ = nullptr, *continueSyncAction_ = nullptr,
          *settingAction_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction *instructionAction_ = nullptr, *registerAction_ = nullptr, *aboutAction_ = nullptr,
          *updateAction_ = nullptr, *shutDownAction_ = nullptr, *quitAction_ = nullptr;
  QString updateTipText_, latestVersionText_;
  QString shutDownText_, cancelShutDownText_;
  QString computerFolderName_, computerFolderTip_, computerFolderLocalName_;
  // The power-off after sync, kept with shutDownAction's data for the worker.
  std::atomic<bool> powerOffArmed_{false};
  StatusWindow* statusWindow_ = nullptr;
  SessionKeeper* session_ = nullptr;
  DesktopNotifier* notifier_ = nullptr;
  QMessageBox* openFailedBox_ = nullptr;
  bool spaceQueryRunning_ = false;
};
