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
  // While the server no longer knows the session, or cannot be reached,
  // nothing is synced: the dialog says so, and why, instead of "sync
  // completed". `probe` tells, on any thread, which holds at that moment;
  // setOffline redraws the text when the window learns of a change.
  enum class Offline { No, SessionLost, Unreachable };
  void setOfflineProbe(std::function<Offline()> probe) { offlineProbe_ = std::move(probe); }
  void setOffline(Offline offline);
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
  QString offlineText(Offline offline) const;
  std::atomic<Offline> offline_{Offline::No};
  std::function<Offline()> offlineProbe_;
  QLabel* statusLabel_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  OrvaWindow* mainWindow_ = nullptr;
  StatusButton* closeButton_ = nullptr;
};
