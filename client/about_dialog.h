#pragma once
// AboutDialog: the about window: product name, edition, the installed
// version and an OK button on a background picture. Its buttons only hide
// it; reTranslateUi also reads the installed version again.
#include "client/modern_widget.h"

class QLabel;
class QPushButton;
class StatusButton;

class AboutDialog : public ModernWidget {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QPushButton* okButton() const { return okButton_; }
  StatusButton* closeButton() const { return closeButton_; }

 public slots:
  void reTranslateUi();
  void ok();
  void closeAbout();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* okButton_;
  StatusButton* closeButton_;
  QLabel* productLabel_;
  QLabel* editionLabel_;
  QLabel* versionLabel_;
  QLabel* titleLabel_;
};
