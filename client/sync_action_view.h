#pragma once
// CSyncActionView: the small always-on-top window listing what the sync
// engine did, one row a path (the newest 1000), filtered by kind. The
// tray-message handler feeds it on the notification worker; the table is
// redrawn on the interface thread through a queued signal. The view also
// keeps the in-progress marks of the paths with a transfer under way.
//
// SyncActionRecord is one row: key text to display text ("msg_id",
// "file_path", "error_msg", "file_size", "action_time"); a missing key reads
// as an empty text. The syncMsg* functions make its fields from a parsed
// notification.
#include <QString>
#include <json/json.h>
#include <map>
#include <string>
#include <vector>

#include "client/modern_widget.h"
#include "client/safe_list.h"
#include "client/safe_map.h"

class QLabel;
class QPushButton;
class QTableWidget;
class StatusButton;

typedef std::map<std::string, QString> SyncActionRecord;

// The row's path: "file_path" decoded from UTF-8.
QString syncMsgFilePath(const Json::Value& notice);
// When wanted: the integer of "size" (default "0") as EncodeUtil::formatSize
// writes it; else empty.
QString syncMsgSize(const Json::Value& notice, bool wanted);
// "msg_time", or the local time now.
QString syncMsgTime(const Json::Value& notice);
// When wanted: "msg_errno" (default empty); else empty.
QString syncMsgErrno(const Json::Value& notice, bool wanted);

class CSyncActionView : public ModernWidget {
  Q_OBJECT

 public:
  enum Filter { FILTER_ALL = 0, FILTER_COMPLETED = 1, FILTER_SYNCING = 2, FILTER_FAILED = 3 };
  // At most this many rows are kept.
  static const size_t kMaxRecords = 1000;
  static const int kWidth = 600;
  static const int kHeight = 300;

  explicit CSyncActionView(QWidget* parent = nullptr);
  ~CSyncActionView() override;

  bool initTable();
  void reTranslateUi();

  // Any thread.
  void addSyncMessage(const SyncActionRecord& record);
  bool isPathSyncing(const std::string& path);
  void addSyncingPath(const std::string& path);
  void removeSyncingPath(const std::string& path);
  // Interface thread: drops every row; the in-progress marks stay.
  void clearSyncMessages();

  QString actionText(const SyncActionRecord& record);
  // For the hosts and tests.
  QTableWidget* table() const { return table_; }
  int filter() const { return filter_; }
  QPushButton* filterButton(int filter) const;
  std::vector<SyncActionRecord> records() const;
  // The in-progress key of a path: decoded, CR/LF and trailing "/" trimmed
  // (a leading "/" stays), lower-cased.
  static std::wstring markKey(const std::string& path);

 signals:
  void showSyncMessageSig();

 protected slots:
  void showSyncMessage();
  void syncCompletedButtonClicked();
  void syncIngButtonClicked();
  void syncErrorButtonClicked();
  void syncAllButtonClicked();

 private slots:
  void closeDialog();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildActionTexts();
  void clearTable();
  // Gives the four columns the table's width (see the source).
  void fitColumns();
  void selectFilter(int filter, QPushButton* button);

  QTableWidget* table_ = nullptr;
  QLabel* title_ = nullptr;
  StatusButton* closeButton_ = nullptr;
  SafeList<SyncActionRecord> records_;
  int filter_ = FILTER_FAILED;
  SafeMap<std::wstring, int> syncingPaths_;
  QPushButton *completedButton_ = nullptr, *syncingButton_ = nullptr, *failedButton_ = nullptr,
              *allButton_ = nullptr;
  SafeMap<int, QString> actionTexts_;
};
