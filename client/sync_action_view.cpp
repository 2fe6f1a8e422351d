/*
 * Keeps a bounded list of sync notices as string-keyed records, oldest first, with at most one
 * record per file path. It shows them in a four-column table filtered to completed, syncing,
 * failed or all. Every change emits showSyncMessageSig, which initTable connects to
 * showSyncMessage; that slot rebuilds the rows from the records and fits the columns. A separate
 * map of normalised path keys marks which paths are syncing. The helpers at the top turn a JSON
 * notice's fields into display strings.
 */
#include "client/sync_action_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cwctype>

#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "client/tray_msg.h"
#include "client/widget_kit.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

// --- row fields ------------------------------------------------------------------

QString syncMsgFilePath(const Json::Value& notice) {
  // A missing file_path gives an empty string.
  return QString::fromStdWString(EncodeUtil::utf8ToWide(EncodeUtil::getJsonString(notice, "file_path", "")));
}

// When wanted is false, nothing is read. A missing size counts as "0" before formatting.
QString syncMsgSize(const Json::Value& notice, bool wanted) {
  if (!wanted) return QString();
  const int64_t size = StringUtil::toInt64(EncodeUtil::getJsonString(notice, "size", "0"));
  return QString::fromLocal8Bit(EncodeUtil::formatSize(size).c_str());
}

// A notice without msg_time gets the current time.
QString syncMsgTime(const Json::Value& notice) {
  return QString::fromLocal8Bit(
      EncodeUtil::getJsonString(notice, "msg_time", CommonMethodUtil::getCurrentTimeString()).c_str());
}

QString syncMsgErrno(const Json::Value& notice, bool wanted) {
  if (!wanted) return QString();
  return QString::fromLocal8Bit(EncodeUtil::getJsonString(notice, "msg_errno", "").c_str());
}

// --- the view ----------------------------------------------------------------------

namespace {

// The ids each filter shows. showSyncMessage collects records one id at a time in this order, so
// the rows are grouped by id rather than by arrival.
const int kFilterCompleted[] = {MSG_DOWNLOAD_COMPLETED, MSG_UPLOAD_COMPLETED};
const int kFilterSyncing[] = {MSG_DOWNLOADING, MSG_UPLOADING};
const int kFilterFailed[] = {MSG_DOWNLOAD_FAILURE, MSG_UPLOAD_FAILURE, MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_UPLOAD,
                             MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_DOWNLOAD, MSG_UPLOAD_NOT_ENOUGH_SPACE};

QString field(const SyncActionRecord& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? QString() : it->second;
}

// The record's id; 0 when it has none or it is no number.
int recordId(const SyncActionRecord& record) {
  auto it = record.find("msg_id");
  if (it == record.end()) return 0;
  bool ok = false;
  // Base 10, so "010" reads as 10.
  const int id = it->second.toInt(&ok, 10);
  return ok ? id : 0;
}

bool samePath(const SyncActionRecord& record, QString path) {
  auto it = record.find("file_path");
  // Paths match case-insensitively, so C:/A and c:/a count as one file.
  return it != record.end() && it->second.compare(path, Qt::CaseInsensitive) == 0;
}

bool hasId(const SyncActionRecord& record, int id) { return recordId(record) == id; }

// What the Pathname column shows of a path: the part below the sync folder
// (a path outside it, or the folder itself, as it is).
QString shownPath(const QString& path) {
  // Trailing slashes are trimmed, but at least one character is kept. Example: root /home/u/Sync
  // with path /home/u/Sync/a/b.txt shows a/b.txt. /home/u/Sync2/x stays whole, because the prefix
  // must end in a slash.
  QString root = QString::fromStdWString(OrvaUtil::getSyncDirW());
  while (root.size() > 1 && root.endsWith('/')) root.chop(1);
  if (root.isEmpty() || !path.startsWith(root + "/")) return path;
  return path.mid(root.size() + 1);
}

// The inactive buttons' style: not a colour Qt reads, so they keep the
// default face.
const char kInactiveStyle[] = "background:0xE7D114";

}  // namespace

CSyncActionView::CSyncActionView(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  table_ = new QTableWidget(this);
  // Four columns; reTranslateUi at the end sets their header texts.
  table_->setColumnCount(4);

  closeButton_ = new StatusButton(StatusButton::closeImages());
  connect(closeButton_, &QPushButton::clicked, this, &CSyncActionView::closeDialog);
  closeButton_->setToolTip(tr("closeButton"));

  // The window has no frame: its title sits beside the close button.
  title_ = new QLabel();
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  auto* top = new QHBoxLayout();
  top->setContentsMargins(10, 0, 0, 0);
  top->addWidget(title_);
  top->addStretch();
  top->addWidget(closeButton_);

  completedButton_ = new QPushButton();
  syncingButton_ = new QPushButton();
  failedButton_ = new QPushButton();
  allButton_ = new QPushButton();
  auto* buttons = new QHBoxLayout();
  for (QPushButton* b : {completedButton_, syncingButton_, failedButton_, allButton_}) {
    b->setFixedSize(85, 20);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  buttons->setContentsMargins(10, 0, 0, 0);
  buttons->setSpacing(15);
  connect(completedButton_, &QPushButton::clicked, this, &CSyncActionView::syncCompletedButtonClicked);
  connect(syncingButton_, &QPushButton::clicked, this, &CSyncActionView::syncIngButtonClicked);
  connect(failedButton_, &QPushButton::clicked, this, &CSyncActionView::syncErrorButtonClicked);
  connect(allButton_, &QPushButton::clicked, this, &CSyncActionView::syncAllButtonClicked);

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(buttons);
  main->addWidget(table_);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);

  // Wide enough for the action and time columns beside a path.
  setFixedSize(kWidth, kHeight);
  setMouseTracking(true);
  // Frameless and on top. The translucent background lets paintEvent's pixmap give the window its
  // look.
  setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  setAttribute(Qt::WA_TranslucentBackground);
  const QRect desk = QApplication::desktop()->geometry();
  // Placed 20 pixels from the right and 40 from the bottom of the whole desktop geometry.
  move(desk.width() - kWidth - 20, desk.height() - kHeight - 40);
  reTranslateUi();
}

CSyncActionView::~CSyncActionView() {
  delete table_;
  table_ = nullptr;
  delete closeButton_;
  closeButton_ = nullptr;
  records_.clear();
  syncingPaths_.clear();
  actionTexts_.clear();
}

bool CSyncActionView::initTable() {
  // Starting widths only; fitColumns replaces them once the viewport has a width.
  table_->setColumnWidth(0, 120);
  table_->setColumnWidth(1, 80);
  table_->setColumnWidth(2, 100);
  table_->setColumnWidth(3, 140);
  // The columns share the window's width (fitColumns); long texts are elided
  // in the middle, so that a path keeps its file name in sight.
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar keeps its place whether or not the rows overflow, so the
  // columns keep their widths and never lie under it.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->horizontalHeader()->setHighlightSections(false);
  QFont bold = table_->horizontalHeader()->font();
  bold.setBold(true);
  table_->horizontalHeader()->setFont(bold);
  // Connected here, so showSyncMessage runs on emits from this point on.
  connect(this, &CSyncActionView::showSyncMessageSig, this, &CSyncActionView::showSyncMessage);
  // Styles the filter buttons with All as the active one; the rows are rebuilt only if the filter
  // actually changes.
  syncAllButtonClicked();
  return true;
}

void CSyncActionView::reTranslateUi() {
  title_->setText(tr("SyncInfo"));
  setWindowTitle(title_->text());
  table_->setHorizontalHeaderLabels({tr("Pathname"), tr("Action"), tr("Size"), tr("Actiontime")});
  completedButton_->setText(tr("Sync Intact"));
  syncingButton_->setText(tr("Syncing"));
  failedButton_->setText(tr("Sync Failed"));
  allButton_->setText(tr("Sync All"));
  // The action texts are rebuilt before the emit, so the rebuilt rows use the new language.
  buildActionTexts();
  emit showSyncMessageSig();
}

void CSyncActionView::buildActionTexts() {
  actionTexts_.clear();
  // One translated text for each id from 1 to MSG_LAST.
  for (int id = 1; id <= MSG_LAST; ++id) actionTexts_.set(id, tr(trayMsgInfo(id)->actionText));
}

QString CSyncActionView::actionText(const SyncActionRecord& record) {
  // A record without msg_id, or with an id outside 1..MSG_LAST, shows an empty action; recordId
  // gives 0 for non-numbers.
  if (record.find("msg_id") == record.end()) return QString();
  const int id = recordId(record);
  if (id < 1 || id > MSG_LAST) return QString();
  return actionTexts_.value(id);
}

void CSyncActionView::addSyncMessage(const SyncActionRecord& record) {
  // Records without msg_id are ignored. An earlier record for the same path is removed first, so a
  // file keeps one record, at its latest state, moved to the end. Since every add keeps that rule,
  // removing the first match is enough. Example: records a, b, c plus a new B give a, c, B.
  if (record.find("msg_id") == record.end()) return;
  auto path = record.find("file_path");
  if (path != record.end()) {
    SyncActionRecord removed;
    records_.removeFirstIf<QString>(&samePath, path->second, removed);
  }
  records_.pushBack(record);
  SyncActionRecord dropped;
  // Drops the oldest records until at most kMaxRecords remain; popFront failing on an empty list
  // also ends the loop.
  while (records_.size() > kMaxRecords && records_.popFront(dropped)) {
  }
  emit showSyncMessageSig();
}

std::wstring CSyncActionView::markKey(const std::string& path) {
  // Example: "/Docs/A.TXT/\r\n" loses its line ends, is marked absolute, loses its slashes at both
  // ends to "Docs/A.TXT", gets the leading slash back and becomes "/docs/a.txt".
  std::wstring key = StringUtil::trim(EncodeUtil::utf8ToWide(path), L"\r\n");
  const bool absolute = !key.empty() && key[0] == L'/';
  key = StringUtil::trim(key, L"\r\n/");
  if (absolute) key.insert(0, L"/");
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return key;
}

bool CSyncActionView::isPathSyncing(const std::string& path) {
  int value = 0;
  // Only the key's presence counts; the stored value is never read.
  return syncingPaths_.find(markKey(path), value);
}

void CSyncActionView::addSyncingPath(const std::string& path) { syncingPaths_.set(markKey(path), 1); }
void CSyncActionView::removeSyncingPath(const std::string& path) { syncingPaths_.erase(markKey(path)); }

void CSyncActionView::clearSyncMessages() {
  // Empties both the list and the rows without emitting.
  records_.clear();
  clearTable();
}

std::vector<SyncActionRecord> CSyncActionView::records() const {
  std::vector<SyncActionRecord> out;
  records_.copyAll(out);
  return out;
}

QPushButton* CSyncActionView::filterButton(int filter) const {
  switch (filter) {
    case FILTER_COMPLETED: return completedButton_;
    case FILTER_SYNCING: return syncingButton_;
    case FILTER_FAILED: return failedButton_;
    case FILTER_ALL: return allButton_;
    default: return nullptr;
  }
}

void CSyncActionView::clearTable() {
  // Removes row 0 as many times as there were rows.
  for (int n = table_->rowCount(); n > 0; --n) table_->removeRow(0);
}

void CSyncActionView::selectFilter(int filter, QPushButton* button) {
  for (QPushButton* b : {completedButton_, syncingButton_, failedButton_, allButton_})
    b->setStyleSheet(b == button ? "background:white;" : kInactiveStyle);
  // Styles change on every click. The rows are rebuilt only on a new filter, so clicking the
  // current filter keeps the table as it is.
  if (filter_ == filter) return;
  clearTable();
  filter_ = filter;
  emit showSyncMessageSig();
}

void CSyncActionView::syncCompletedButtonClicked() { selectFilter(FILTER_COMPLETED, completedButton_); }
void CSyncActionView::syncIngButtonClicked() { selectFilter(FILTER_SYNCING, syncingButton_); }
void CSyncActionView::syncErrorButtonClicked() { selectFilter(FILTER_FAILED, failedButton_); }
void CSyncActionView::syncAllButtonClicked() { selectFilter(FILTER_ALL, allButton_); }

void CSyncActionView::showSyncMessage() {
  std::vector<SyncActionRecord> shown;
  auto collect = [&](const int* ids, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      std::vector<SyncActionRecord> part;
      records_.copyIf<int>(&hasId, ids[i], part);
      shown.insert(shown.end(), part.begin(), part.end());
    }
  };
  // An unknown filter shows no rows.
  switch (filter_) {
    case FILTER_ALL: records_.copyAll(shown); break;
    case FILTER_COMPLETED: collect(kFilterCompleted, sizeof(kFilterCompleted) / sizeof(int)); break;
    case FILTER_SYNCING: collect(kFilterSyncing, sizeof(kFilterSyncing) / sizeof(int)); break;
    case FILTER_FAILED: collect(kFilterFailed, sizeof(kFilterFailed) / sizeof(int)); break;
    default: break;
  }
  // Each new row is inserted at its index, which pushes the previous rows below the new ones. The
  // loop after the fill trims everything past the new count, so the table ends with exactly the
  // shown records.
  for (size_t i = 0; i < shown.size(); ++i) {
    const SyncActionRecord& r = shown[i];
    const int row = static_cast<int>(i);
    table_->insertRow(row);
    // The path shown relative to the sync root; the full path is its tooltip.
    auto* path = new QTableWidgetItem(shownPath(field(r, "file_path")));
    path->setToolTip(field(r, "file_path"));
    auto* action = new QTableWidgetItem(actionText(r));
    // The error, or (for a text too long for its column) the action itself.
    action->setToolTip(field(r, "error_msg").isEmpty() ? actionText(r) : field(r, "error_msg"));
    table_->setItem(row, 0, path);
    table_->setItem(row, 1, action);
    // Size and time come from the record's file_size and action_time as they are stored.
    table_->setItem(row, 2, new QTableWidgetItem(field(r, "file_size")));
    table_->setItem(row, 3, new QTableWidgetItem(field(r, "action_time")));
  }
  while (table_->rowCount() > static_cast<int>(shown.size())) table_->removeRow(table_->rowCount() - 1);
  fitColumns();
}

void CSyncActionView::fitColumns() {
  // Example: viewport 440, size needs 70, time 130, so rest is 240. The action needs 150 but gets
  // min(150, max(60, 120)) = 120. The path gets max(60, 440-70-130-120) = 120, and the time gets
  // max(130, 440-120-120-70) = 130.
  const int width = table_->viewport()->width();
  // Before the first layout the width is zero, and the widths stay as they are.
  if (width <= 0) return;
  // Size and time whole; the action at most half of what they leave (a
  // longer one is elided, its tooltip says the rest); the path the remainder.
  // The widths come from every record, not only the filter's, so that they
  // stay the same from one filter to the next.
  QHeaderView* header = table_->horizontalHeader();
  // As the item delegate measures a cell: the text's width rounded up, its
  // margins and the grid line.
  const QFontMetricsF fm(table_->font());
  const int cellMargin = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) +
                         (table_->showGrid() ? 1 : 0);
  int natural[4] = {0, 0, 0, 0};
  // Each column starts from its header's size hint, so the header text fits. Column 0 is not
  // measured: it takes what the others leave.
  for (int column = 1; column < 4; ++column) natural[column] = header->sectionSizeHint(column);
  std::vector<SyncActionRecord> all;
  records_.copyAll(all);
  for (const SyncActionRecord& r : all) {
    const QString texts[4] = {QString(), actionText(r), field(r, "file_size"), field(r, "action_time")};
    for (int column = 1; column < 4; ++column)
      natural[column] =
          std::max(natural[column], static_cast<int>(std::ceil(fm.horizontalAdvance(texts[column]))) + cellMargin);
  }
  const int rest = std::max(0, width - natural[2] - natural[3]);
  const int action = std::min(natural[1], std::max(60, rest / 2));
  // The path never gets less than 60, even when the columns then overflow the viewport.
  const int path = std::max(60, width - natural[2] - natural[3] - action);
  table_->setColumnWidth(0, path);
  table_->setColumnWidth(1, action);
  table_->setColumnWidth(2, natural[2]);
  // The time column (the last) stretches over what is left.
  table_->setColumnWidth(3, std::max(natural[3], width - path - action - natural[2]));
}

void CSyncActionView::closeDialog() { hide(); }

void CSyncActionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background pixmap is loaded from resources on each paint and scaled to the whole window.
  painter.drawPixmap(rect(), QPixmap(":/Orva/Resources/image/sync_dir_bg.png"));
}

void CSyncActionView::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, so the records stay until it is shown again.
  event->ignore();
  hide();
}

void CSyncActionView::showEvent(QShowEvent* event) {
  ModernWidget::showEvent(event);
  table_->show();
  // Every show rebuilds the rows from the records.
  emit showSyncMessageSig();
}

void CSyncActionView::resizeEvent(QResizeEvent* event) {
  ModernWidget::resizeEvent(event);
  // The columns are fitted again whenever the window is resized.
  fitColumns();
}
