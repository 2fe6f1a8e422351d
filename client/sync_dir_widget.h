#pragma once
// SyncDirWidget: the selective-sync tree. Three fixed roots (own files,
// received shares, group files) hold the user's remote folders, each with a
// check box; a check carries down to the subfolders and up to the parents
// (partly checked where the children differ). getSelection writes the tree's
// state as the selection text {"data":[{record..., "option":n}, ...]} from
// which the hosts make the selection rows. Every showing reloads the lists.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QShowEvent;
class SyncDirThread;

class SyncDirWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SyncDirWidget(QWidget* parent = nullptr);
  ~SyncDirWidget() override;

  void getSelection(QString& out);
  bool isChanged() const { return changed_; }
  bool isLoaded() const { return loaded_; }

  // For the hosts and tests: the tree, its roots and the loader.
  QTreeWidget* tree() const { return tree_; }
  QTreeWidgetItem* ownRoot() const { return ownRoot_; }
  QTreeWidgetItem* shareRoot() const { return shareRoot_; }
  QTreeWidgetItem* groupRoot() const { return groupRoot_; }
  SyncDirThread* loader() const { return loader_; }

 public slots:
  void reTranslateUi();
  void loadInfo();
  void setChanged(bool bChanged);

 private slots:
  void startLoad();
  void finishLoad();
  void selectAll();
  void deselectAll();
  void loadSuccess();
  void loadFailure();
  void cascadeSelect(QTreeWidgetItem* item, int column = 0);
  void parentAffect(QTreeWidgetItem* item, int column = 0);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void appendItemSelection(QTreeWidgetItem* item, QString& out);
  void setHeader(const QString& text);

  QLabel* hintLabel_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QTreeWidgetItem* ownRoot_ = nullptr;
  QTreeWidgetItem* shareRoot_ = nullptr;
  QTreeWidgetItem* groupRoot_ = nullptr;
  QPushButton* selectAllButton_ = nullptr;
  QPushButton* deselectAllButton_ = nullptr;
  SyncDirThread* loader_ = nullptr;
  QString idleHeader_, loadingHeader_, successHeader_, failureHeader_;
  bool changed_ = false;
  bool loaded_ = false;
};
