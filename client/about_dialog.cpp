/*
 * Builds the frameless, translucent about window from three stacked rows: the title with the close
 * button, the product and edition lines aligned to the right, and the version with the OK button.
 * reTranslateUi fills every text and reads the version again on each call. paintEvent draws the
 * background picture scaled to the whole window, so the window's look comes only from that picture
 * and the labels on it.
 */
#include "client/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "include/i_version_manager.h"

AboutDialog::AboutDialog(QWidget* parent) : ModernWidget(parent) {
  // The close button is created without a parent; it is reparented to the dialog once setLayout
  // installs the layout that holds it.
  closeButton_ = new StatusButton(StatusButton::closeImages());
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName("titleLabel");
  titleLabel_->setFixedHeight(42);

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(titleLabel_, 0, Qt::AlignTop);
  titleRow->addStretch();
  titleRow->addWidget(closeButton_, 0, Qt::AlignTop);
  titleRow->setContentsMargins(0, 0, 3, 0);
  titleLabel_->setStyleSheet("background-color: transparent; color: white;");

  productLabel_ = new QLabel(this);
  productLabel_->setObjectName("productLabel");
  productLabel_->setStyleSheet("background-color: transparent; font: 750 28pt '微软雅黑';");
  editionLabel_ = new QLabel(this);
  editionLabel_->setObjectName("editionLabel");
  editionLabel_->setStyleSheet("background-color: transparent; color: white; font: 18pt '微软雅黑';");

  auto* middle = new QVBoxLayout;
  middle->addWidget(productLabel_, 0, Qt::AlignRight);
  middle->addWidget(editionLabel_, 0, Qt::AlignRight);
  // The large bottom margin keeps the product and edition lines high, clear of the version row.
  middle->setContentsMargins(0, 20, 30, 100);

  okButton_ = new QPushButton(this);
  versionLabel_ = new QLabel(this);
  versionLabel_->setObjectName("versionLabel");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(versionLabel_);
  bottom->addStretch();
  bottom->addWidget(okButton_);
  versionLabel_->setStyleSheet("background-color: transparent; font: 10pt '微软雅黑';");

  auto* column = new QVBoxLayout;
  column->addLayout(titleRow);
  column->addLayout(middle);
  column->addLayout(bottom);
  column->setContentsMargins(10, 0, 10, 10);

  connect(closeButton_, &QPushButton::clicked, this, &AboutDialog::closeAbout);
  connect(okButton_, &QPushButton::clicked, this, &AboutDialog::ok);
  // Called before setLayout; this works because every label and button already exists at this
  // point.
  reTranslateUi();

  setLayout(column);
  resize(522, 317);
  // Frameless together with WA_TranslucentBackground: no system frame is drawn, and the picture's
  // transparent parts stay see-through.
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AboutDialog::reTranslateUi() {
  okButton_->setText(tr("OK"));
  closeButton_->setToolTip(tr("Close"));
  productLabel_->setText(tr("Halvern Orvanta"));
  editionLabel_->setText(tr("Windows Sync"));
  // Without the settings library there is no version to show.
  QString version;
  // versionManager is a shared pointer that may be null; the version text then stays empty.
  if (IVersionManager* versions = OrvaUtil::versionManager) {
    std::string text = versions->getLocalVersion();
    version = QString::fromStdString(text);
    // The copied text is handed back to the library's freeString once it is in the QString.
    versions->freeString(text);
  }
  // The version is appended directly after the translated label, with no separator added here.
  versionLabel_->setText(tr("Halvern Orvanta Version") + version);
  titleLabel_->setText(tr("Halvern Orvanta"));
}

// OK only hides the dialog; the object and its labels stay alive for the next showing.
void AboutDialog::ok() { hide(); }

void AboutDialog::closeAbout() { hide(); }

void AboutDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture is loaded from the resource on every paint and stretched to the current size.
  p.drawPixmap(QRect(0, 0, width(), height()), QPixmap(":/Orva/Resources/image/aboutbg.png"));
}
