#pragma once
// SyncDirThread: the loader of the remote folder tree. It asks the server for
// the user's own folders, the folders shared with the user and the group
// folders, and fills the three roots of the tree with them. The requests and
// the reading of the replies run on the loader thread; every change of a tree
// item is made on the thread that owns the tree: the loader hands each
// root's parsed content over as a plan, and the outcome signal follows the
// plans. Folders chosen before get their saved check state back.
#include <QString>
#include <QThread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/file_info.h"

class QTreeWidgetItem;

// One root's content as the loader read it: item work to do on the tree's thread.
struct SyncDirPlan {
  enum Kind {
    ApplyOptions,  // the saved options decide the states of `items`
    Replace,       // the root's children are replaced by `nodes`
  };
  struct Node {
    int parent = -1;  // index of an earlier node; -1: the root
    QString text;
    QString icon;
    QString record;
  };
  Kind kind = Replace;
  QTreeWidgetItem* root = nullptr;
  std::vector<QTreeWidgetItem*> items;
  std::vector<Node> nodes;
  std::shared_ptr<const std::vector<SyncOptionRecord>> options;
};
Q_DECLARE_METATYPE(std::shared_ptr<SyncDirPlan>)

class SyncDirThread : public QThread {
  Q_OBJECT

 public:
  SyncDirThread();
  ~SyncDirThread() override;

  // The roots to fill; given on the tree's thread before every load.
  void setOwnRoot(QTreeWidgetItem* root);
  void setShareRoot(QTreeWidgetItem* root);
  void setGroupRoot(QTreeWidgetItem* root);

  // Asks for one listing and builds the root's content from the reply; false
  // when the request fails (the root keeps its children) or the reply is not
  // a good listing (the root is left empty).
  bool requestFolderList(const std::string& url, const std::string& query, QTreeWidgetItem* root);
  // Replaces the root's children by the listing of the reply.
  bool buildTree(QTreeWidgetItem* root, const std::string& reply);
  // The saved option of the item's folder, or its parent's state.
  void applySavedOption(QTreeWidgetItem* item);
  static void applySavedOption(QTreeWidgetItem* item, const std::vector<SyncOptionRecord>& options);
  static void setCheckStateRecursive(QTreeWidgetItem* item, Qt::CheckState state);

 signals:
  void loadSuccess();
  void loadFailure();
  void planReady(std::shared_ptr<SyncDirPlan> plan);

 protected:
  void run() override;

 private slots:
  void applyPlan(std::shared_ptr<SyncDirPlan> plan);

 private:
  void deliver(std::shared_ptr<SyncDirPlan> plan);
  QString recordOf(QTreeWidgetItem* root);
  std::shared_ptr<const std::vector<SyncOptionRecord>> optionsSnapshot();

  QTreeWidgetItem* ownRoot_ = nullptr;
  QTreeWidgetItem* shareRoot_ = nullptr;
  QTreeWidgetItem* groupRoot_ = nullptr;
  std::mutex mutex_;  // guards the roots' records and the saved options
  QString ownRecord_, shareRecord_, groupRecord_;
  std::shared_ptr<const std::vector<SyncOptionRecord>> savedOptions_;
};
