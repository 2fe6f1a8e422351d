#pragma once
// CSyncInfoDialog: the small frameless window above the tray that shows
// "sync completed" or, during a sync, how much the running sync transfers
// and how much of it is done. showSyncState runs on the notification worker
// and reaches the label only through the queued signal showSyncInfoSig; the
// link opens the activity list through the main window.
#include <QDialog>
#include <atomic>
#include <functional>
#include <string>

class OrvaWindow;
class QLabel;
class StatusButton;

class CSyncInfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CSyncInfoDialog(QWidget* parent = nullptr);
  ~CSyncInfoDialog() override;
  void setMainWindow(OrvaWindow* window) { mainWindow_ = window; }
  // The "msg_val" text of a sync-completed or sync-progress event.
  void showSyncState(const std::string& msgVal);
  void reTranslateUi();
  // While the server no longer knows the session nothing is synced: the
  // dialog says so instead of "sync completed". `lost` tells, on any thread,
  // whether the session is lost at that moment; setOffline redraws the text
  // when the window learns of a change.
  void setSessionProbe(std::function<bool()> lost) { sessionLost_ = std::move(lost); }
  void setOffline(bool offline);
  // For the hosts and tests.
  QString infoText() const;
  QLabel* linkLabel() const { return linkLabel_; }

 signals:
  void showSyncInfoSig(QString text);

 public slots:
  void showSyncInfo(QString text);
  void showSyncActionView(QString link);
  void closeDialog();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString linkText() const;

  QString completedText() const;
  std::atomic<bool> offline_{false};
  std::function<bool()> sessionLost_;
  QLabel* statusLabel_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  OrvaWindow* mainWindow_ = nullptr;
  StatusButton* closeButton_ = nullptr;
};
