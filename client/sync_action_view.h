#pragma once
// CSyncActionView: the sync-activity list. This is the main window's shell of
// it (an empty frameless window); the rows come with their own work.
#include "client/modern_widget.h"

class QLabel;

class CSyncActionView : public ModernWidget {
  Q_OBJECT

 public:
  explicit CSyncActionView(QWidget* parent = nullptr);
  void initTable() {}

 public slots:
  void reTranslateUi();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* title_ = nullptr;
};
