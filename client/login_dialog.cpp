#include "client/login_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "client/widget_kit.h"

LoginDialog::LoginDialog(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  setWindowFlags(Qt::FramelessWindowHint);
  setFixedSize(455, 355);
  title_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_, 0, Qt::AlignCenter);
  reTranslateUi();
}

void LoginDialog::reTranslateUi() { title_->setText(tr("Login")); }

void LoginDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}
