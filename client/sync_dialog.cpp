// SyncDialog: the sync folder and the remote folders to keep.
#include "client/sync_dialog.h"

#include <json/json.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <list>

#include "client/orva_util.h"
#include "client/image_buttons.h"
#include "client/widget_kit.h"
#include "client/sync_dir_widget.h"
#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

namespace {

const char* const kFolderName = "澜汐云盘";

}  // namespace

// The selection text of the folder tree as rows; false when it is not a
// JSON object whose "data" is an array (a missing "data" is an empty one).
bool selectionRecords(const QString& selection, std::list<SyncOptionRecord>& out) {
  // The selection is turned into UTF-8 through its wide form before it is parsed as JSON.
  const std::string text = EncodeUtil::wideToUtf8(selection.toStdWString());
  Json::Value v;
  if (!EncodeUtil::getJsonValue(text, v) || !v.isObject()) return false;
  // A missing "data" is read as an empty array, so the call succeeds with no rows added; a present
  // "data" that is not an array fails just below.
  const Json::Value data = v.isMember("data") ? v["data"] : Json::Value(Json::arrayValue);
  if (!data.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
    const Json::Value& e = data[i];
    // Entries that are not objects are skipped without failing the whole selection.
    if (!e.isObject()) continue;
    SyncOptionRecord r;
    // An id that is not a decimal number counts as none: such a row is not added.
    const std::string id =
        e["id"].isNull() ? std::string("-1") : EncodeUtil::trimOrDefault(EncodeUtil::jsonToString(e["id"], ""), "-1");
    // An id that fails isDecimalId, including a null one turned into "-1", gives the row a file_id
    // of -1; the row is appended at the end of the loop in either case.
    r.file_id = StringUtil::isDecimalId(id) ? StringUtil::toInt64(id) : -1;
    // A string path is kept byte for byte; any other JSON type goes through jsonToString with an
    // empty default.
    r.file_path = e["path"].isString() ? e["path"].asString() : EncodeUtil::jsonToString(e["path"], "");
    // An absent option reads as "0"; the 64-bit value is narrowed to int32_t by the cast.
    r.option = static_cast<int32_t>(StringUtil::toInt64(EncodeUtil::jsonToString(e["option"], "0")));
    out.push_back(r);
  }
  return true;
}

SyncDialog::SyncDialog(QWidget* parent) : QDialog(parent) {
  initWidgetKit();
  // Created without a parent; it joins the dialog when the layout holding it is installed by
  // setLayout below.
  closeButton_ = new StatusButton(StatusButton::closeImages(), nullptr);
  connect(closeButton_, &QPushButton::clicked, this, &SyncDialog::closeDialog);

  auto* top = new QHBoxLayout();
  top->addStretch();
  top->addWidget(closeButton_);

  folderField_ = new QLineEdit(this);
  selectButton_ = new QPushButton(this);
  descriptionLabel_ = new QLabel(this);
  messageLabel_ = new QLabel(this);
  connect(selectButton_, &QPushButton::clicked, this, &SyncDialog::selectSyncDir);

  // The default folder: "澜汐云盘" in the user's documents folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty()) {
    folderField_->setText(documents);
    folderField_->setText(QDir::toNativeSeparators(folderField_->text() + "/" + QString::fromUtf8(kFolderName)));
  }

  folderTree_ = new SyncDirWidget(this);
  folderTree_->setFixedWidth(360);
  folderTree_->setFixedHeight(210);
  folderTree_->layout()->setContentsMargins(0, 0, 0, 0);

  auto* folderRow = new QHBoxLayout();
  folderRow->addWidget(folderField_);
  folderRow->addWidget(selectButton_);

  auto* middle = new QVBoxLayout();
  middle->addWidget(descriptionLabel_);
  middle->addLayout(folderRow);
  middle->addWidget(messageLabel_);
  // The tree keeps its fixed 360-pixel width and sits at the left of the column instead of
  // stretching.
  middle->addWidget(folderTree_, 0, Qt::AlignLeft);
  middle->setContentsMargins(50, 0, 50, 0);

  okButton_ = new QPushButton(this);
  connect(okButton_, &QPushButton::clicked, this, &SyncDialog::ok);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bottom->addWidget(okButton_);
  bottom->setContentsMargins(10, 10, 20, 15);

  auto* main = new QVBoxLayout();
  main->addLayout(top);
  main->addLayout(middle);
  main->setAlignment(middle, Qt::AlignCenter);
  main->addLayout(bottom);
  main->setContentsMargins(0, 0, 0, 0);
  setLayout(main);

  setFixedSize(455, 355);
  // With no frame there is no system title bar, so the close button and the mouse handlers below
  // provide closing and dragging.
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFocus();
  setMouseTracking(true);
  // Lets the transparent parts of the background pixmap drawn in paintEvent show through.
  setAttribute(Qt::WA_TranslucentBackground);

  reTranslateUi();
  accepted_ = false;
}

void SyncDialog::reTranslateUi() {
  closeButton_->setToolTip(tr("closeButton"));
  descriptionLabel_->setText(tr("description text"));
  folderField_->setToolTip(tr("please input sync dir."));
  selectButton_->setText(tr("Select"));
  selectButton_->setToolTip(tr("Select"));
  okButton_->setText(tr("OK"));
  closeTitle_ = tr("Confirm to close");
  closeText_ = tr("If you do not config sync dir, can not continue!");
  closeFirstButton_ = tr("OK");
  closeSecondButton_ = tr("Cancel");
  // Cleared first so a retranslation replaces every text. The codes 1, 3, 4 and 5 are the ones
  // ok() passes to refuse(); any other code, such as 0, reads as an empty text.
  messages_.clear();
  messages_[1] = tr("the directory is error.");
  messages_[3] = tr("directory field is blank.");
  messages_[4] = tr("open database error.");
  messages_[5] = tr("invalid directory.");
}

void SyncDialog::selectSyncDir() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QString path = QFileDialog::getExistingDirectory(this, QString(), desktop, QFileDialog::ShowDirsOnly);
  if (path.isEmpty()) return;
  QDir dir(path);
  // Any chosen folder not already named kFolderName gets that name appended as a subfolder:
  // picking D:/Work gives D:/Work/ plus kFolderName.
  if (dir.dirName() != QString::fromUtf8(kFolderName)) {
    if (dir.cdUp())
      path += "/" + QString::fromUtf8(kFolderName);
    else
      path += QString::fromUtf8(kFolderName);  // the root already ends in "/"
  }
  folderField_->setText(QDir::toNativeSeparators(path));
}

int SyncDialog::ok() {
  const QString path = QDir::toNativeSeparators(folderField_->text());
  if (path.isEmpty()) return refuse(3);
  // A sync root must not change its meaning with the current folder.
  if (QDir::isRelativePath(path)) return refuse(1);
  QDir dir(path);
  if (dir.exists()) {
    QDir up(path);
    if (dir.isRoot() || !up.cdUp() || up == dir) return refuse(1);
  } else if (!QDir().mkpath(path)) {
    return refuse(5);
  }

  OrvaUtil::setupSyncDir(path.toStdWString());
  // The label and the field are cleared here, before the database is opened and the selection is
  // parsed, so a refusal after this point shows its message over an empty field.
  messageLabel_->clear();
  folderField_->clear();
  if (OrvaUtil::localStore) OrvaUtil::localStore->setSyncPath(path.toStdWString());
  if (!OrvaUtil::openDb()) {
    // The folder was already made the sync root: forget it everywhere.
    OrvaUtil::setSyncDir(std::string());
    OrvaUtil::setSyncDirW(std::wstring());
    return refuse(4);
  }

  QString selection;
  folderTree_->getSelection(selection);
  std::list<SyncOptionRecord> records;
  // A selection text that is not an object, or whose "data" is not an array, refuses with code 0,
  // which has no message, so the label is blanked. The options are stored only after the database
  // has opened.
  if (!selectionRecords(selection, records)) return refuse(0);
  OrvaUtil::saveSyncOptions(records);

  // close() only hides the dialog (see closeEvent), so the object and its fields survive for
  // another showing; accepted_ is what the caller reads afterwards.
  close();
  accepted_ = true;
  return 1;
}

int SyncDialog::refuse(int code) {
  // QMap::value returns an empty text for an unknown code, which blanks the label.
  messageLabel_->setText(messages_.value(code));
  // Every refusal also clears the sync folder in the parameter manager, whichever check failed.
  if (OrvaUtil::paramManager) OrvaUtil::paramManager->setSyncDir(std::string());
  accepted_ = false;
  return 0;
}

void SyncDialog::closeDialog() {
  QMessageBox box(QMessageBox::Warning, closeTitle_, closeText_, QMessageBox::NoButton, this);
  QPushButton* first = box.addButton(closeFirstButton_, QMessageBox::AcceptRole);
  box.addButton(closeSecondButton_, QMessageBox::RejectRole);
  box.setDefaultButton(first);
  box.exec();
  // Only the accept-role button goes on; the cancel button, or any other way of dismissing the
  // box, leaves the dialog open.
  if (box.clickedButton() != first) return;
  accepted_ = false;
  close();
  // Emitted after the dialog is hidden and accepted_ is reset.
  emit configError();
}

void SyncDialog::mousePressEvent(QMouseEvent* event) {
  // Stores the press point relative to the window; mouseMoveEvent keeps that point under the
  // cursor.
  dragX_ = event->pos().x();
  dragY_ = event->pos().y();
}

void SyncDialog::mouseReleaseEvent(QMouseEvent*) {
  dragX_ = -1;
  dragY_ = -1;
}

void SyncDialog::mouseMoveEvent(QMouseEvent* event) {
  // Dragging runs only while both stored values are positive, so a press on the top row or left
  // column, or a move after a release has reset them to -1, moves nothing. Example: pressed at
  // (30, 10), cursor at global (500, 400), window moves to (470, 390).
  if (dragX_ > 0 && dragY_ > 0) move(event->globalPos().x() - dragX_, event->globalPos().y() - dragY_);
}

void SyncDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The image is scaled to the whole 455 by 355 rectangle on every paint.
  painter.drawPixmap(rect(), QPixmap(":/Orva/Resources/image/sync_dir_bg.png"));
}

void SyncDialog::closeEvent(QCloseEvent* event) {
  // The base handler is not called, so the only effect of any close request, including those from
  // ok() and closeDialog(), is hide().
  event->ignore();
  hide();
}
