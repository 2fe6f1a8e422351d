// SyncDirWidget: the tree, its check cascade, the loading cycle and the
// selection text.
#include "client/sync_dir_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/sync_dir_thread.h"
#include "client/widget_kit.h"

SyncDirWidget::SyncDirWidget(QWidget* parent) : QWidget(parent) {
  initWidgetKit();
  hintLabel_ = new QLabel(this);
  tree_ = new QTreeWidget(this);
  selectAllButton_ = new QPushButton(this);
  deselectAllButton_ = new QPushButton(this);
  loader_ = new SyncDirThread();
  selectAllButton_->setCursor(Qt::PointingHandCursor);
  deselectAllButton_->setCursor(Qt::PointingHandCursor);

  connect(loader_, &SyncDirThread::loadSuccess, this, &SyncDirWidget::loadSuccess);
  connect(loader_, &SyncDirThread::loadFailure, this, &SyncDirWidget::loadFailure);
  // Any header click reloads, but the header is clickable only before the first showing and after
  // a failed load: loadInfo and loadSuccess turn clicks off, and loadFailure turns them back on.
  connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int) { loadInfo(); });
  connect(selectAllButton_, &QPushButton::clicked, this, &SyncDirWidget::selectAll);
  connect(deselectAllButton_, &QPushButton::clicked, this, &SyncDirWidget::deselectAll);
  // Check states set by the loader must not cascade or set changed_, so cascadeSelect is cut off
  // while the thread runs and joined again when it ends.
  connect(loader_, &QThread::started, this, &SyncDirWidget::startLoad);
  connect(loader_, &QThread::finished, this, &SyncDirWidget::finishLoad);
  // UniqueConnection here and in finishLoad keeps a single link, so each check change runs the
  // cascade once.
  connect(tree_, &QTreeWidget::itemChanged, this, &SyncDirWidget::cascadeSelect, Qt::UniqueConnection);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(selectAllButton_);
  buttons->addWidget(deselectAllButton_);
  buttons->addStretch();

  tree_->setColumnCount(1);
  tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree_->setAutoScroll(true);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);

  auto* column = new QVBoxLayout();
  column->addWidget(hintLabel_);
  column->addWidget(tree_);
  column->addLayout(buttons);
  setLayout(column);
  // A face of their own: the tree sits on the blue settings window and on
  // the light sync folder dialog.
  setStyleSheet(kLightButtonStyle);

  ownRoot_ = new QTreeWidgetItem();
  shareRoot_ = new QTreeWidgetItem();
  groupRoot_ = new QTreeWidgetItem();
  reTranslateUi();
  struct Root {
    QTreeWidgetItem* item;
    const char* icon;
  };
  for (const Root& r : {Root{ownRoot_, ":/Orva/Resources/image/mine.png"},
                        Root{shareRoot_, ":/Orva/Resources/image/share_family.png"},
                        Root{groupRoot_, ":/Orva/Resources/image/group_family.png"}}) {
    r.item->setCheckState(0, Qt::Checked);
    r.item->setIcon(0, QIcon(QString::fromLatin1(r.icon)));
    // reTranslateUi above must run first, because each record's path is a slash plus the root's
    // text: a root labelled Group gets {"id":"0","path":"/Group"}. A later language change alters
    // the label but not the record.
    r.item->setData(0, Qt::UserRole, QString("{\"id\":\"0\",\"path\":\"/") + r.item->text(0) + "\"}");
  }
  tree_->addTopLevelItem(ownRoot_);
  tree_->addTopLevelItem(shareRoot_);
  tree_->addTopLevelItem(groupRoot_);

  tree_->header()->setSectionsClickable(true);
  setHeader(idleHeader_);
  changed_ = false;
}

SyncDirWidget::~SyncDirWidget() {
  // The loader must be done before its roots go with the tree.
  loader_->wait();
  delete loader_;
}

// The header texts are only stored here; the shown header changes language at the next setHeader
// call.
void SyncDirWidget::reTranslateUi() {
  hintLabel_->setText(tr("Please select director for sync"));
  idleHeader_ = tr("Sync dir tree.");
  loadingHeader_ = tr("Loading sync dir, Please wating...");
  successHeader_ = tr("Load sync dir success.");
  failureHeader_ = tr("Load sync dir failure., Click me for reload.");
  ownRoot_->setText(0, tr("我的文件"));
  shareRoot_->setText(0, tr("我接收的共享"));
  groupRoot_->setText(0, tr("组文件"));
  selectAllButton_->setText(tr("Select all item"));
  deselectAllButton_->setText(tr("Deseelct all item"));
  // As wide and as high as the face (borders and padding) needs for the
  // text in this language.
  for (QPushButton* b : {selectAllButton_, deselectAllButton_}) {
    b->ensurePolished();
    b->setFixedSize(b->sizeHint());
  }
}

void SyncDirWidget::setHeader(const QString& text) { tree_->setHeaderLabel(text); }

// Clicks are turned off so no second load is asked for, and QThread::start does nothing on a
// running thread, so a call made during a load leaves that load as it is.
void SyncDirWidget::loadInfo() {
  tree_->header()->setSectionsClickable(false);
  loader_->setOwnRoot(ownRoot_);
  loader_->setShareRoot(shareRoot_);
  loader_->setGroupRoot(groupRoot_);
  setHeader(loadingHeader_);
  loader_->start(QThread::InheritPriority);
}

void SyncDirWidget::setChanged(bool bChanged) { changed_ = bChanged; }

// The selection counts as changed, and as not loaded until loadSuccess sets loaded_.
void SyncDirWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadInfo();
  changed_ = true;
  loaded_ = false;
}

void SyncDirWidget::startLoad() {
  disconnect(tree_, &QTreeWidget::itemChanged, this, &SyncDirWidget::cascadeSelect);
}

void SyncDirWidget::finishLoad() {
  connect(tree_, &QTreeWidget::itemChanged, this, &SyncDirWidget::cascadeSelect, Qt::UniqueConnection);
}

void SyncDirWidget::loadSuccess() {
  setHeader(successHeader_);
  tree_->header()->setSectionsClickable(false);
  loaded_ = true;
}

void SyncDirWidget::loadFailure() {
  setHeader(failureHeader_);
  tree_->header()->setSectionsClickable(true);
  loaded_ = false;
}

void SyncDirWidget::selectAll() {
  for (QTreeWidgetItem* root : {ownRoot_, shareRoot_, groupRoot_})
    SyncDirThread::setCheckStateRecursive(root, Qt::Checked);
}

void SyncDirWidget::deselectAll() {
  for (QTreeWidgetItem* root : {ownRoot_, shareRoot_, groupRoot_})
    SyncDirThread::setCheckStateRecursive(root, Qt::Unchecked);
}

// Setting a child's state fires itemChanged for that child, so this slot runs again one level down
// and the state fills the whole subtree; partly checked comes only from parentAffect and is not
// pushed down. A parent can pass through partly checked on the way: checking a folder with
// unchecked children A and B marks it partial after A, then checked again after B.
void SyncDirWidget::cascadeSelect(QTreeWidgetItem* item, int column) {
  const Qt::CheckState state = item->checkState(column);
  if (state == Qt::PartiallyChecked) return;
  changed_ = true;
  for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(column, state);
  parentAffect(item, column);
}

// The parent takes the item's state unless another child holds the opposite full state; in that
// case it turns partly checked and the test repeats from the parent upward. A partly checked item
// takes Checked as its opposite, and both branches then leave its parent partly checked.
void SyncDirWidget::parentAffect(QTreeWidgetItem* item, int column) {
  const Qt::CheckState state = item->checkState(column);
  QTreeWidgetItem* parent = item->parent();
  if (!parent) return;
  const Qt::CheckState opposite = state == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* sibling = parent->child(i);
    if (sibling == item) continue;
    if (sibling->checkState(column) == opposite) {
      parent->setCheckState(column, Qt::PartiallyChecked);
      parentAffect(parent, 0);
      return;
    }
  }
  parent->setCheckState(column, state);
}

// The roots always carry a record, so the text ends in a comma after the last record, which chop
// removes.
void SyncDirWidget::getSelection(QString& out) {
  out.clear();
  out += "{\"data\":[";
  appendItemSelection(ownRoot_, out);
  appendItemSelection(shareRoot_, out);
  appendItemSelection(groupRoot_, out);
  out.chop(1);
  out += "]}";
}

// Items are written parent first, depth first; an item without a record is skipped, but its
// children are still visited. The option replaces the record's last brace, 0 unchecked, 1 checked,
// 2 partly checked, so a checked /Group root gives {"id":"0","path":"/Group","option":1}.
void SyncDirWidget::appendItemSelection(QTreeWidgetItem* item, QString& out) {
  if (!item) return;
  const QString record = item->data(0, Qt::UserRole).toString();
  if (!record.isEmpty()) {
    const int state = item->checkState(0) == Qt::Unchecked ? 0 : item->checkState(0) == Qt::Checked ? 1 : 2;
    out += record.left(record.lastIndexOf('}')) + ",\"option\":" + QString::number(state) + "}";
    out += ",";
  }
  for (int i = 0; i < item->childCount(); ++i) appendItemSelection(item->child(i), out);
}
