#include "client/sync_info_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "client/widget_kit.h"

CSyncInfoDialog::CSyncInfoDialog(QWidget* parent) : QDialog(parent) {
  initWidgetKit();
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(260, 80);
  info_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  connect(this, &CSyncInfoDialog::showSyncInfoSig, this, &CSyncInfoDialog::showSyncInfo, Qt::QueuedConnection);
}

void CSyncInfoDialog::showSyncState(const std::string& value) {
  emit showSyncInfoSig(QString::fromStdString(value));
}

void CSyncInfoDialog::showSyncInfo(QString text) { info_->setText(text); }
QString CSyncInfoDialog::infoText() const { return info_->text(); }

void CSyncInfoDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}
