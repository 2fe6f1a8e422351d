#include "client/setting_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "client/widget_kit.h"

SettingDialog::SettingDialog(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  qRegisterMetaType<UILANG>("UILANG");
  setWindowFlags(Qt::FramelessWindowHint);
  setFixedSize(457, 400);
  title_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_, 0, Qt::AlignCenter);
  reTranslateUi();
}

void SettingDialog::reTranslateUi() { title_->setText(tr("Setting")); }

void SettingDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}
