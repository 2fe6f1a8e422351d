#pragma once
// SyncDialog: the window in which the user chooses the local sync folder and,
// in the same window, the remote folders to keep. OK checks the folder (made
// with its parents when missing), makes it the sync root, opens the user's
// database and stores the folder tree's selection. The dialog only ever
// hides itself, so one object can be shown again; the caller of a modal run
// reads isAccepted() afterwards.
#include <QDialog>
#include <QMap>
#include <QString>

#include <list>

#include "client/orva_util.h"

class QLabel;
class QLineEdit;
class QPushButton;
class StatusButton;
class SyncDirWidget;

class SyncDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SyncDialog(QWidget* parent = nullptr);

  bool isAccepted() const { return accepted_; }
  void resetAccepted() { accepted_ = false; }

  // For the hosts and tests.
  SyncDirWidget* folderTree() const { return folderTree_; }
  QLineEdit* folderField() const { return folderField_; }
  QLabel* messageLabel() const { return messageLabel_; }
  QPushButton* okButton() const { return okButton_; }
  StatusButton* closeButton() const { return closeButton_; }

 signals:
  // The user confirmed leaving without a sync folder.
  void configError();

 public slots:
  void reTranslateUi();

 private slots:
  void closeDialog();
  void selectSyncDir();
  int ok();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int refuse(int code);

  StatusButton* closeButton_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QLineEdit* folderField_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  SyncDirWidget* folderTree_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QString closeTitle_, closeText_, closeFirstButton_, closeSecondButton_;
  QMap<int, QString> messages_;
  int dragX_ = -1;
  int dragY_ = -1;
  bool accepted_ = false;
};

// The selection rows of a selection text ({"data":[...]}); false when the text
// does not parse or "data" is present and not an array.
bool selectionRecords(const QString& selection, std::list<SyncOptionRecord>& out);
