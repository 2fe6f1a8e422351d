/*
 * Builds a 28-pixel strip as wide as the parent minus 2, filled with a half-transparent light
 * blue, with its children placed at fixed pixel positions. startLoading shows the spinner and the
 * loading label while a timer cycles the dots; showTip stops both and shows the icon and the red
 * text instead. The close button hides the strip.
 */
#include "client/error_widget.h"

#include <QLabel>

#include "client/image_buttons.h"
#include "client/progress_indicator.h"
#include "client/widget_kit.h"

ErrorWidget::ErrorWidget(QWidget* parent) : QWidget(parent) {
  initWidgetKit();
  // The width is read from the parent only here; later resizes of the parent do not change the
  // strip.
  const int w = parent->width() - 2;
  resize(w, 28);
  const int h = height();
  setWindowFlags(Qt::FramelessWindowHint);

  QPalette background = palette();
  QColor fill(190, 230, 250);
  fill.setAlphaF(0.5);
  background.setBrush(QPalette::Window, QBrush(fill));
  setPalette(background);
  setAutoFillBackground(true);

  tipLabel_ = new QLabel(this);
  tipLabel_->setObjectName("tipLabel");
  tipLabel_->setGeometry(30, 0, w - 30, h);
  tipLabel_->setAlignment(Qt::AlignCenter);
  tipLabel_->setStyleSheet("color:red");

  loadingLabel_ = new QLabel(this);
  loadingLabel_->setObjectName("loadingLabel");
  // The loading text starts 20 pixels left of the centre and spans half the width.
  loadingLabel_->setGeometry(w / 2 - 20, 0, w / 2, h);
  loadingLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  loadingLabel_->setStyleSheet("color:gray");

  iconLabel_ = new QLabel(this);
  iconLabel_->setObjectName("iconLabel");
  iconLabel_->setGeometry(5, 5, 20, 20);
  iconLabel_->setPixmap(QPixmap(":/Orva/Resources/image/errortip.png"));
  iconLabel_->setScaledContents(true);

  spinner_ = new QProgressIndicator(this);
  spinner_->setObjectName("spinner");
  spinner_->setGeometry(5, 3, 22, 22);

  closeButton_ = new PushButton(this);
  closeButton_->setObjectName("closeButton");
  closeButton_->loadPixmap(":/Orva/Resources/image/errorclose.png");
  // The close button takes its size from its picture's frame and sits 20 pixels from the right
  // edge.
  closeButton_->move(w - 20, 0);

  dotCount_ = 0;
  dotTimer_.setParent(this);
  dotTimer_.setObjectName("dotTimer");
  dotTimer_.setInterval(500);
  connect(&dotTimer_, &QTimer::timeout, this, &ErrorWidget::changeText);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
}

// Until this runs, loadingText_ is empty and changeText shows the dots alone.
void ErrorWidget::reTranslateUi() { loadingText_ = tr("Loading"); }

void ErrorWidget::startLoading() {
  iconLabel_->hide();
  tipLabel_->hide();
  loadingLabel_->show();
  dotCount_ = 0;
  spinner_->startAnimation();
  // The first new text appears 500 ms after start; until then the label keeps its earlier text.
  dotTimer_.start(500);
  show();
}

// The count goes 1, 2, 3 for ".", "..", "...", then resets to 0, so one cycle takes three ticks,
// 1.5 s.
void ErrorWidget::changeText() {
  ++dotCount_;
  QString dots;
  if (dotCount_ == 1) {
    dots = ".";
  } else if (dotCount_ == 2) {
    dots = "..";
  } else {
    dots = "...";
    dotCount_ = 0;
  }
  loadingLabel_->setText(loadingText_ + dots);
}

// dotCount_ is left as it is here; startLoading resets it.
void ErrorWidget::showTip(const QString& info) {
  spinner_->stopAnimation();
  dotTimer_.stop();
  loadingLabel_->hide();
  iconLabel_->show();
  tipLabel_->show();
  tipLabel_->setText(info);
  show();
}
