#pragma once
// LoginDialog: the frameless window in which the user signs in. One fixed-size
// window with two pages: the account page (domain, user name, password, the
// remember box, the register and forgotten-password links, Login) and the
// server page (server address and port, HTTPS, the proxy and its address,
// port, user and password, OK and Cancel). The login itself runs on a
// LoginThread; the window checks the input, asks about a newer version first
// and, after a login, has the sync folder chosen and the user's database
// opened before it tells the main window. Closing it only hides it.
#include <QMap>
#include <QString>
#include <string>

#include "client/modern_widget.h"

class CheckUpdateDialog;
class ErrorWidget;
class LoginThread;
class OrvaWindow;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class StatusButton;

class LoginDialog : public ModernWidget {
  Q_OBJECT

 public:
  explicit LoginDialog(QWidget* parent = nullptr);
  ~LoginDialog() override;
  void setMainWindow(OrvaWindow* window) { window_ = window; }

  // For the hosts and tests.
  QLineEdit* domainField() const { return domainEdit_; }
  QLineEdit* userField() const { return userEdit_; }
  QLineEdit* passwordField() const { return passwordEdit_; }
  QCheckBox* rememberBox() const { return rememberBox_; }
  QPushButton* loginButton() const { return loginButton_; }
  QPushButton* registerLink() const { return registerButton_; }
  QPushButton* forgetLink() const { return forgetButton_; }
  StatusButton* settingButton() const { return settingButton_; }
  StatusButton* closeButton() const { return closeButton_; }
  ErrorWidget* tipLine() const { return tipLine_; }
  bool onServerPage() const { return serverPageShown_; }
  QLineEdit* serverIpField() const { return serverIpEdit_; }
  QLineEdit* serverPortField() const { return serverPortEdit_; }
  QCheckBox* httpsBox() const { return httpsBox_; }
  QComboBox* proxyCombo() const { return proxyCombo_; }
  QLineEdit* proxyAddressField() const { return proxyAddressEdit_; }
  QLineEdit* proxyPortField() const { return proxyPortEdit_; }
  QLineEdit* proxyUserField() const { return proxyUserEdit_; }
  QLineEdit* proxyPasswordField() const { return proxyPasswordEdit_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  LoginThread* loginThread() const { return loginThread_; }
  CheckUpdateDialog* updateDialog() const { return updateDialog_; }
  // The text LoginTipTable holds for a code, or that of -1.
  QString tipText(int code) const;
  // The server forgot the session and no password is remembered: the tip
  // says so, for the login the user has to make.
  void showSessionEnded();
  // True while the update question's server query runs.
  bool checkingVersion() const { return checkingVersion_; }

 signals:
  void loginSuccess();
  void noServer();
  void noSyncDir();
  void registers();
  void forget();
  void quit();

 public slots:
  void reTranslateUi();
  void fillUserInfo();

 private slots:
  void login();
  void ignoreVersion();
  void success();
  void failure(int errorCode);
  void trunWidget();
  void confirmServerInfo();
  void cancelServerInfo();
  void proxyChange(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildAccountPage(QWidget* page);
  void buildServerPage(QWidget* page);
  void loadServerInfo();
  void showCode(int code);
  // After the version query: the update question, or the login itself.
  void continueLogin(bool newer, const QString& domain, const QString& user, const QString& password);
  // Splits the stored PROXY at its last ":" and PROXYUSERPWD at its first.
  void fillProxyFields();

  StatusButton* minButton_ = nullptr;
  StatusButton* closeButton_ = nullptr;
  StatusButton* settingButton_ = nullptr;
  QMap<int, QString> accountMinImages_;
  QMap<int, QString> serverMinImages_;
  CheckUpdateDialog* updateDialog_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QHBoxLayout* bottomLayout_ = nullptr;
  ErrorWidget* tipLine_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QWidget* accountPage_ = nullptr;
  QWidget* serverPage_ = nullptr;
  QLineEdit* domainEdit_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QCheckBox* rememberBox_ = nullptr;
  QPushButton* registerButton_ = nullptr;
  QPushButton* forgetButton_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QLabel* serverAreaLabel_ = nullptr;
  QLabel* serverIpLabel_ = nullptr;
  QLineEdit* serverIpEdit_ = nullptr;
  QLabel* serverPortLabel_ = nullptr;
  QLineEdit* serverPortEdit_ = nullptr;
  QCheckBox* httpsBox_ = nullptr;
  QLabel* proxyAreaLabel_ = nullptr;
  QLabel* proxyTypeLabel_ = nullptr;
  QComboBox* proxyCombo_ = nullptr;
  QLabel* proxyAddressLabel_ = nullptr;
  QLineEdit* proxyAddressEdit_ = nullptr;
  QLabel* proxyPortLabel_ = nullptr;
  QLineEdit* proxyPortEdit_ = nullptr;
  QLabel* proxyUserLabel_ = nullptr;
  QLineEdit* proxyUserEdit_ = nullptr;
  QLabel* proxyPasswordLabel_ = nullptr;
  QLineEdit* proxyPasswordEdit_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  LoginThread* loginThread_ = nullptr;
  QMap<int, QString> LoginTipTable;
  QIntValidator* portValidator_ = nullptr;
  OrvaWindow* window_ = nullptr;
  std::string newVersion_;
  bool serverPageShown_ = false;
  bool checkingVersion_ = false;
};
