/*
 * A frameless 300×150 dialog that paints its own blue frame and title band and can be dragged with
 * the left button anywhere on it. Close and cancel reject it, OK accepts it, and ignore rejects it
 * and then emits ignoreVersion. The layout stacks the title row, the centered message between two
 * stretches, and a right-aligned row of three fixed-size buttons.
 */
#include "client/check_update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/image_buttons.h"
#include "client/widget_kit.h"

namespace {
// The left and right text inset in pixels; it is larger than the 3-pixel frame that paintEvent
// draws.
const int kTextPadding = 8;
}  // namespace

CheckUpdateDialog::CheckUpdateDialog(QWidget* parent) : QDialog(parent) {
  initWidgetKit();
  resize(300, 150);
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);

  closeButton_ = new StatusButton(StatusButton::closeImages());
  titleLabel_ = new QLabel;
  messageLabel_ = new QLabel;
  okButton_ = new QPushButton;
  cancelButton_ = new QPushButton;
  ignoreButton_ = new QPushButton;

  titleLabel_->setFixedHeight(30);
  titleLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  messageLabel_->setAlignment(Qt::AlignCenter);
  // The blue frame takes 3 pixels of the window: the texts keep clear of it.
  for (QLabel* l : {titleLabel_, messageLabel_}) l->setContentsMargins(kTextPadding, 0, kTextPadding, 0);
  // Fixed 70×25, so the row's stretch, not the text length, decides where the buttons sit.
  for (QPushButton* b : {okButton_, cancelButton_, ignoreButton_}) b->setFixedSize(70, 25);

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(titleLabel_);
  titleRow->addStretch();
  titleRow->addWidget(closeButton_, 0, Qt::AlignTop);
  titleRow->setSpacing(0);
  titleRow->setContentsMargins(0, 0, 5, 0);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(okButton_);
  buttonRow->addWidget(cancelButton_);
  buttonRow->addWidget(ignoreButton_);
  buttonRow->setSpacing(10);
  buttonRow->setContentsMargins(0, 0, 20, 20);

  auto* column = new QVBoxLayout;
  column->addLayout(titleRow);
  column->addStretch();
  column->addWidget(messageLabel_);
  column->addStretch();
  column->addLayout(buttonRow);
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  setLayout(column);

  // Object names that style sheets can select these widgets by.
  titleLabel_->setObjectName("labelOne");
  for (QPushButton* b : {okButton_, cancelButton_, ignoreButton_}) b->setObjectName("pushButtonTwo");
  QFont bold = titleLabel_->font();
  // Weight 75 is Qt's bold weight.
  bold.setWeight(75);
  titleLabel_->setFont(bold);

  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ignoreButton_, &QPushButton::clicked, this, &CheckUpdateDialog::ignoreNewVersion);

  // The two leading spaces indent the title from the band's left edge.
  titleLabel_->setText("  " + tr("title"));
  messageLabel_->setText(tr("is update latest version or not?"));
  okButton_->setText(tr("ok"));
  cancelButton_->setText(tr("cancel"));
  ignoreButton_->setText(tr("ignore"));
  closeButton_->setToolTip(tr("close"));
}

// reject() comes first, so a caller blocked in exec() sees Rejected; slots connected directly to
// ignoreVersion still run before exec() returns.
void CheckUpdateDialog::ignoreNewVersion() {
  reject();
  emit ignoreVersion();
}

// The offset is the pointer minus the window's top-left: with the pointer at (500,300) and the
// window at (400,250) it is (100,50), and a move to (520,310) places the window at (420,260). Only
// the left button starts a drag.
void CheckUpdateDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = true;
  dragOffset_ = event->globalPos() - pos();
}

void CheckUpdateDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPos() - dragOffset_);
}

// Any button's release ends a drag.
void CheckUpdateDialog::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void CheckUpdateDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor blue(55, 135, 215, 255);
  p.setBrush(Qt::white);
  // A 6-pixel pen is centered on the rectangle's edge, so half of it (3 pixels) falls inside the
  // window and the rest is clipped off.
  p.setPen(QPen(blue, 6.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  p.drawRect(0, 0, width(), height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(55, 135, 215));
  // The band starts inside the frame at (3,3) and is 27 pixels high, so it ends at y=30, matching
  // the title label's fixed height of 30.
  p.drawRect(3, 3, width() - 6, 27);
}
