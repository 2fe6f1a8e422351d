#include "client/sync_action_view.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "client/widget_kit.h"

CSyncActionView::CSyncActionView(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
  setFixedSize(400, 300);
  title_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_, 0, Qt::AlignCenter);
  reTranslateUi();
}

void CSyncActionView::reTranslateUi() { title_->setText(tr("Sync Information")); }

void CSyncActionView::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}
