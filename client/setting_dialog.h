#pragma once
// SettingDialog: the settings window. Five pages (basic, account, transfer,
// proxy, advanced) chosen by a row of tab buttons, with OK, Cancel and Apply.
// Every show reloads the controls from the stored settings; a save writes
// them back in a fixed order and tells the running parts where a change
// takes effect at once. The account page also sets and empties the cache
// folder, resets the password through the server's page and moves the sync
// folder (which stops sync, empties the local tables and sets up the new
// root; the main window restarts sync on migrationDone).
#include <QString>
#include <functional>

#include "client/modern_widget.h"
#include "client/proxy_types.h"
#include "client/ui_lang.h"

class CSyncActionView;
class QCheckBox;
class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QRegExpValidator;
class QSpinBox;
class QStackedLayout;
class StatusButton;
class SyncDirWidget;
class ToolButton;

class SettingDialog : public ModernWidget {
  Q_OBJECT

 public:
  explicit SettingDialog(QWidget* parent = nullptr);
  void setSyncActionView(CSyncActionView* view) { view_ = view; }

  int loadUserSettings();
  int loadServerSettings();
  void loadLanguage();
  // 0 saved; -1 bad upload value, bad folder selection or sync folder not
  // moved; -2 bad download value.
  int saveSettings();
  void setAutoStart(bool on);

  // The system's folder chooser (parent, start folder) -> chosen folder or
  // empty; the cache question (parent, title, text, OK, Cancel) -> true for
  // OK; the pause of a move in milliseconds. Tests replace them.
  typedef std::function<QString(QWidget*, const QString&)> FolderChooser;
  typedef std::function<bool(QWidget*, const QString&, const QString&, const QString&, const QString&)> Question;
  static void setFolderChooser(const FolderChooser& chooser);
  static void setQuestion(const Question& question);
  static void setMoveWaitMs(int ms);

  // For the hosts and tests.
  int accountState() const { return accountState_; }
  QWidget* page(int index) const;
  int currentPage() const;
  ToolButton* tab(int index) const;
  QCheckBox* computerBox() const { return computerBox_; }
  QCheckBox* autoSyncBox() const { return autoSyncBox_; }
  QCheckBox* httpsBox() const { return httpsBox_; }
  QCheckBox* autoStartBox() const { return autoStartBox_; }
  QComboBox* languageCombo() const { return languageCombo_; }
  QLabel* accountLabel() const { return accountLabel_; }
  QLabel* spaceLabel() const { return spaceLabel_; }
  QLineEdit* syncDirField() const { return syncDirField_; }
  QLabel* syncDirStatus() const { return syncDirStatus_; }
  QPushButton* migrationButton() const { return migrationButton_; }
  QLineEdit* bufferField() const { return bufferField_; }
  QSpinBox* transferCount() const { return transferCount_; }
  QLineEdit* serverField() const { return serverField_; }
  QLineEdit* portField() const { return portField_; }
  QCheckBox* speedBox() const { return speedBox_; }
  QLineEdit* uploadField() const { return uploadField_; }
  QLineEdit* downloadField() const { return downloadField_; }
  QComboBox* proxyCombo() const { return proxyCombo_; }
  QLineEdit* proxyAddress() const { return proxyAddress_; }
  QLineEdit* proxyPort() const { return proxyPort_; }
  QLineEdit* proxyUser() const { return proxyUser_; }
  QLineEdit* proxyPassword() const { return proxyPassword_; }
  SyncDirWidget* syncDirWidget() const { return syncDirWidget_; }

 signals:
  void languageChange(UILANG uiLang);
  void changeAccount();
  void migrate();
  void migrationDone();

 public slots:
  void reTranslateUi();
  void turn_login();
  void trun_logout();

 private slots:
  void turnToBasic();
  void turnToAccount();
  void turnToTransfer();
  void turnToProxy();
  void markCurrent(ToolButton* button);
  void cleanBuffer();
  void showSetBufferDir();
  void proxyChange(int index);
  void speedChange(int state);
  void turnToAdvanced();
  void migrationSyncDir();
  void ok();
  void cancel();
  int apply();
  void minimize();
  void resetPassword();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static FolderChooser& folderChooser();
  static Question& question();
  void buildPages();
  void showPage(int index, ToolButton* button);
  void setAccountWidgetsEnabled(bool on);
  void fillProxyFields();
  void showBadSyncDir();
  QString storedSyncDir() const;
  // The reasons a folder cannot become the sync root; true when it can.
  bool acceptableSyncDir(const QString& folder, bool fromField);

  int accountState_ = 1;
  bool moveFromField_ = false;
  CSyncActionView* view_ = nullptr;
  QString autoStartName_, folderName_, folderTip_, folderLocalName_, questionTitle_, questionText_, okText_,
      cancelText_, movingText_, badDirText_;

  QIntValidator *portValidator_ = nullptr, *uploadValidator_ = nullptr, *downloadValidator_ = nullptr;
  QRegExpValidator *proxyUserValidator_ = nullptr, *proxyPasswordValidator_ = nullptr;

  QLabel* title_ = nullptr;
  StatusButton *minButton_ = nullptr, *closeButton_ = nullptr;
  ToolButton *basicTab_ = nullptr, *accountTab_ = nullptr, *transferTab_ = nullptr, *proxyTab_ = nullptr,
             *advancedTab_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QWidget *basicPage_ = nullptr, *accountPage_ = nullptr, *transferPage_ = nullptr, *proxyPage_ = nullptr,
          *advancedPage_ = nullptr;
  // basic
  QCheckBox *computerBox_ = nullptr, *autoSyncBox_ = nullptr, *httpsBox_ = nullptr, *autoStartBox_ = nullptr;
  QLabel* languageLabel_ = nullptr;
  QComboBox* languageCombo_ = nullptr;
  // account
  QLabel *accountHeading_ = nullptr, *accountLabel_ = nullptr, *spaceCaption_ = nullptr, *spaceLabel_ = nullptr,
         *syncDirHeading_ = nullptr, *syncDirStatus_ = nullptr, *bufferHeading_ = nullptr,
         *bufferDescription_ = nullptr;
  QPushButton *resetPasswordButton_ = nullptr, *migrationButton_ = nullptr, *setBufferButton_ = nullptr,
              *clearBufferButton_ = nullptr;
  QLineEdit *syncDirField_ = nullptr, *bufferField_ = nullptr;
  // transfer
  QLabel *transferCountLabel_ = nullptr, *serverLabel_ = nullptr, *portLabel_ = nullptr, *uploadLabel_ = nullptr,
         *uploadUnit_ = nullptr, *downloadLabel_ = nullptr, *downloadUnit_ = nullptr;
  QSpinBox* transferCount_ = nullptr;
  QLineEdit *serverField_ = nullptr, *portField_ = nullptr, *uploadField_ = nullptr, *downloadField_ = nullptr;
  QCheckBox* speedBox_ = nullptr;
  // proxy
  QLabel *proxyTypeLabel_ = nullptr, *proxyAddressLabel_ = nullptr, *proxyPortLabel_ = nullptr,
         *proxyUserLabel_ = nullptr, *proxyPasswordLabel_ = nullptr;
  QComboBox* proxyCombo_ = nullptr;
  QLineEdit *proxyAddress_ = nullptr, *proxyPort_ = nullptr, *proxyUser_ = nullptr, *proxyPassword_ = nullptr;
  // advanced
  SyncDirWidget* syncDirWidget_ = nullptr;
  // buttons
  QPushButton *okButton_ = nullptr, *cancelButton_ = nullptr, *applyButton_ = nullptr;
};
