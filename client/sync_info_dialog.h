#pragma once
// CSyncInfoDialog: the small sync information window above the tray. This is
// the main window's shell of it: showSyncState may be called on any thread
// and reaches the label through a queued signal; the formatting of the
// figures comes with its own work.
#include <QDialog>
#include <string>

class OrvaWindow;
class QLabel;

class CSyncInfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CSyncInfoDialog(QWidget* parent = nullptr);
  void setMainWindow(OrvaWindow* window) { window_ = window; }
  void showSyncState(const std::string& value);
  QString infoText() const;

 signals:
  void showSyncInfoSig(QString text);

 public slots:
  void reTranslateUi() {}
  void showSyncInfo(QString text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  OrvaWindow* window_ = nullptr;
  QLabel* info_ = nullptr;
};
