#pragma once
// CheckUpdateDialog: the modal question asked before a login when the server
// offers a newer client: update now (Accepted), not now or close (Rejected),
// or ignore this version (Rejected, then ignoreVersion()). Its texts are set
// once, in the language active when it is built.
#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;
class StatusButton;

class CheckUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CheckUpdateDialog(QWidget* parent = nullptr);

  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* ignoreButton() const { return ignoreButton_; }
  StatusButton* closeButton() const { return closeButton_; }

 signals:
  void ignoreVersion();

 public slots:
  void ignoreNewVersion();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint dragOffset_;
  bool dragging_ = false;
  QLabel* titleLabel_;
  QLabel* messageLabel_;
  StatusButton* closeButton_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
  QPushButton* ignoreButton_;
};
