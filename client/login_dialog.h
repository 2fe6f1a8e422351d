#pragma once
// LoginDialog: the login window. This is the main window's shell of it: the
// signals the window connects to and an empty frameless window; the login
// form and flow come with their own work.
#include "client/modern_widget.h"

class OrvaWindow;
class QLabel;

class LoginDialog : public ModernWidget {
  Q_OBJECT

 public:
  explicit LoginDialog(QWidget* parent = nullptr);
  void setMainWindow(OrvaWindow* window) { window_ = window; }

 signals:
  void loginSuccess();
  void noServer();
  void forget();
  void registers();
  void noSyncDir();
  void quit();

 public slots:
  void reTranslateUi();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  OrvaWindow* window_ = nullptr;
  QLabel* title_ = nullptr;
};
