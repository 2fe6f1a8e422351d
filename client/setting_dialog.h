#pragma once
// SettingDialog: the settings window. This is the main window's shell of it:
// the signals and operations the window uses; the pages come with their own
// work.
#include "client/modern_widget.h"
#include "client/ui_lang.h"

class CSyncActionView;
class QLabel;

class SettingDialog : public ModernWidget {
  Q_OBJECT

 public:
  explicit SettingDialog(QWidget* parent = nullptr);
  void setSyncActionView(CSyncActionView* view) { view_ = view; }

 signals:
  void languageChange(UILANG lang);
  void changeAccount();
  void migrate();
  void migrationDone();

 public slots:
  void reTranslateUi();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CSyncActionView* view_ = nullptr;
  QLabel* title_ = nullptr;
};
