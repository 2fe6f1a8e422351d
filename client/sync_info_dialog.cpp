/*
 * A small always-on-top window near the bottom right of the desktop shows one status text and a
 * link. showSyncState, setOffline and showEvent never set the label themselves; each emits
 * showSyncInfoSig, which the constructor connects to showSyncInfo. completedText decides whether a
 * finished sync reads as completed or as one of the two offline reasons. The offline state is
 * atomic, and the probe, when set, is asked only while that state is No.
 */
#include "client/sync_info_dialog.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "client/image_buttons.h"
#include "client/orva_window.h"
#include "client/widget_kit.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

CSyncInfoDialog::CSyncInfoDialog(QWidget* parent) : QDialog(parent) {
  initWidgetKit();
  setFixedSize(300, 100);
  resize(300, 100);
  auto* panel = new QWidget(this);
  panel->resize(300, 80);
  statusLabel_ = new QLabel(panel);
  statusLabel_->setGeometry(5, 0, 300, panel->height() - 20);
  // When the signal is emitted from another thread, Qt queues it to the dialog's thread, so only
  // showSyncInfo running there touches the label.
  connect(this, &CSyncInfoDialog::showSyncInfoSig, this, &CSyncInfoDialog::showSyncInfo);

  linkLabel_ = new QLabel(linkText(), panel);
  linkLabel_->setGeometry(0, 60, width() - 20, 20);
  linkLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(linkLabel_, &QLabel::linkActivated, this, &CSyncInfoDialog::showSyncActionView);

  // The button has no parent yet; installing the layout on the dialog makes it a child of the
  // dialog.
  closeButton_ = new StatusButton(StatusButton::closeImages());
  connect(closeButton_, &QPushButton::clicked, this, &CSyncInfoDialog::closeDialog);
  closeButton_->setToolTip(tr("closeButton"));

  auto* top = new QHBoxLayout();
  top->addStretch();
  top->addWidget(closeButton_);
  top->setContentsMargins(0, 0, 0, 0);
  auto* main = new QVBoxLayout();
  main->addLayout(top);
  main->addWidget(panel);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  setLayout(main);
  panel->resize(300, 80);

  const QRect desk = QApplication::desktop()->geometry();
  // Bottom right with a 20 and 40 pixel margin: on a 1920 by 1080 desktop the 300 by 100 dialog
  // goes to 1600, 940.
  move(desk.width() - width() - 20, desk.height() - height() - 40);
  setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
}

// Deleting a child removes it from its parent, so the panel does not delete the label a second
// time.
CSyncInfoDialog::~CSyncInfoDialog() {
  delete statusLabel_;
  statusLabel_ = nullptr;
}

QString CSyncInfoDialog::linkText() const { return "<a href = bank>" + tr("sync information") + "</a>"; }

void CSyncInfoDialog::showSyncState(const std::string& msgVal) {
  Json::Value value;
  int errorNumber = 0;
  std::string errorMessage;
  // Text that is not a good result, or that has no sync_state, changes nothing; states other than
  // the two below are ignored.
  if (!EncodeUtil::checkJsonResult(msgVal, value, errorNumber, errorMessage)) return;
  const std::string state = EncodeUtil::getJsonString(value, "sync_state", "");
  if (state.empty()) return;
  if (StringUtil::equalsNoCase(state, "completed")) {
    emit showSyncInfoSig(completedText());
  } else if (StringUtil::equalsNoCase(state, "syncing")) {
    // A size that is no whole number reads up to its first other character.
    const int64_t all = StringUtil::toInt64(EncodeUtil::getJsonString(value, "all_sync_filesize", "0"));
    const int64_t done = StringUtil::toInt64(EncodeUtil::getJsonString(value, "completed_sync_filesize", "0"));
    // A sync with no known total shows nothing and leaves the previous text on the label.
    if (all <= 0) return;
    emit showSyncInfoSig(tr("all sync size") + ":" + QString::fromLocal8Bit(EncodeUtil::formatSize(all).c_str()) +
                         "\r\n" + tr("completed sync size") + ":" +
                         QString::fromLocal8Bit(EncodeUtil::formatSize(done).c_str()) + "\r\n");
  }
}

void CSyncInfoDialog::showSyncInfo(QString text) {
  if (statusLabel_) statusLabel_->setText(text);
}

QString CSyncInfoDialog::infoText() const { return statusLabel_ ? statusLabel_->text() : QString(); }

void CSyncInfoDialog::showSyncActionView(QString) {
  if (mainWindow_) mainWindow_->openSyncInfo();
}

void CSyncInfoDialog::closeDialog() { hide(); }

QString CSyncInfoDialog::offlineText(Offline offline) const {
  switch (offline) {
    case Offline::SessionLost:
      return tr("offline");
    case Offline::Unreachable:
      return tr("offline: the server cannot be reached");
    case Offline::No:
      break;
  }
  return QString();
}

QString CSyncInfoDialog::completedText() const {
  Offline offline = offline_;
  // A stored offline state wins; the probe is asked only while that state is No, so a probe
  // answering Unreachable yields the cannot-be-reached text.
  if (offline == Offline::No && offlineProbe_) offline = offlineProbe_();
  return offline != Offline::No ? offlineText(offline) : tr("sync completed");
}

void CSyncInfoDialog::setOffline(Offline offline) {
  // exchange returns the old state, so setting the same state again emits nothing; a change back
  // to No emits an empty text, which blanks the label.
  if (offline_.exchange(offline) == offline) return;
  // The signal reaches the label on the GUI thread.
  emit showSyncInfoSig(offlineText(offline));
}

void CSyncInfoDialog::reTranslateUi() {
  if (linkLabel_) linkLabel_->setText(linkText());
  if (statusLabel_) {
    const QString text = statusLabel_->text();
    // Only the completed text is matched, in either language; progress and offline texts keep
    // their language until the next update.
    if (text == "sync completed" || text == QString::fromUtf8("同步完成")) statusLabel_->setText(tr("sync completed"));
  }
}

void CSyncInfoDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, width(), height(), QPixmap(":/Orva/Resources/image/sync_dir_bg.png"));
}

// Each showing replaces any progress text with the completed or offline text.
void CSyncInfoDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (statusLabel_) {
    statusLabel_->show();
    emit showSyncInfoSig(completedText());
  }
  if (linkLabel_) linkLabel_->show();
}
