// SettingDialog: the window, its pages and controls, the loading of the
// stored settings and the controls' own behaviour. Saving and the account
// actions are in setting_dialog_apply.cpp.
#include "client/setting_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "client/background_call.h"
#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "client/path_field.h"
#include "client/sync_dir_widget.h"
#include "client/widget_kit.h"
#include "include/i_param_manager.h"
#include "shared/encode_util.h"

namespace {

// Resource prefix of every image; file names are appended to it.
const char kImages[] = ":/Orva/Resources/image/";

// A picture map with only the key 0, for tab buttons given one image.
QMap<int, QString> oneImage(const char* name) { return {{0, QString(kImages) + name}}; }

// Empty without a parameter manager; otherwise the stored text decoded from the local 8-bit
// encoding.
QString paramText(IParamManager* params, ParamId id) {
  return params ? QString::fromLocal8Bit(params->getParamString(id).c_str()) : QString();
}

// The integer of a stored text, trimmed, empty read as `def`; false when it is no integer.
bool storedInt(IParamManager* params, ParamId id, const char* def, qlonglong& out) {
  // params must be non-null; its only caller checks first. E.g. " 7 " gives 7 and true, "" with
  // def "0" gives 0 and true, "abc" gives false.
  const std::string text = EncodeUtil::trimOrDefault(params->getParamString(id), def);
  bool ok = false;
  out = QString::fromStdString(text).toLongLong(&ok);
  return ok;
}

// A label fixed at the given height, 20 px unless told otherwise.
QLabel* fixedLabel(int height = 20) {
  auto* l = new QLabel();
  l->setFixedHeight(height);
  return l;
}

}  // namespace

// The validators come first because buildPages() attaches them to fields. buildPages() runs before
// the layouts because they take its widgets and pages_. reTranslateUi() runs last, once every
// widget it names exists.
SettingDialog::SettingDialog(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  qRegisterMetaType<UILANG>("UILANG");
  registerProxyTypes();

  // One port validator serves both the server port and the proxy port fields.
  portValidator_ = new QIntValidator(0, 65535, this);
  // Accepts 1 to 50 characters from letters, digits, underscore and space; the spaces inside the
  // brackets are part of the set.
  proxyUserValidator_ = new QRegExpValidator(QRegExp("[a-z A-Z 0-9 _]{1,50}"), this);
  proxyPasswordValidator_ = new QRegExpValidator(QRegExp("[a-z A-Z 0-9 _]{1,50}"), this);
  // Speed limits from 5 to 102400, in the KB/s of the unit labels.
  uploadValidator_ = new QIntValidator(5, 102400, this);
  downloadValidator_ = new QIntValidator(5, 102400, this);

  buildPages();

  // Title row.
  title_ = new QLabel();
  title_->setStyleSheet("background-color: transparent; color: white;");
  title_->setFixedHeight(34);
  // The light mark of the blue title rows (the dark one is for light ones).
  minButton_ = new StatusButton({{0, QString(kImages) + "min_button_normal.png"},
                                 {1, QString(kImages) + "min_button_enter.png"},
                                 {2, QString(kImages) + "min_button_press.png"}});
  closeButton_ = new StatusButton(StatusButton::closeImages());
  connect(minButton_, &QPushButton::clicked, this, &SettingDialog::minimize);
  // Goes through close(), which closeEvent() turns into a hide, so the dialog object survives.
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  auto* titleButtons = new QWidget();
  titleButtons->setStyleSheet("QPushButton {font : 10px}");
  auto* titleButtonsLayout = new QHBoxLayout(titleButtons);
  titleButtonsLayout->setSpacing(0);
  titleButtonsLayout->setContentsMargins(0, 0, 22, 0);
  titleButtonsLayout->addWidget(minButton_, 0, Qt::AlignTop);
  titleButtonsLayout->addWidget(closeButton_, 0, Qt::AlignTop);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(0);
  titleRow->setContentsMargins(5, 0, 0, 0);
  titleRow->addWidget(title_);
  titleRow->addStretch();
  titleRow->addWidget(titleButtons);

  // Tab row.
  basicTab_ = new ToolButton(oneImage("basic.png"));
  accountTab_ = new ToolButton(oneImage("account.png"));
  transferTab_ = new ToolButton(oneImage("transfer.png"));
  proxyTab_ = new ToolButton(oneImage("proxy.png"));
  advancedTab_ = new ToolButton(oneImage("advanced.png"));
  auto* tabRow = new QHBoxLayout();
  // Every tab gets a 56 px icon in a 78 px high button; the stretch after the loop keeps them
  // packed to the left.
  for (ToolButton* t : {basicTab_, accountTab_, transferTab_, proxyTab_, advancedTab_}) {
    t->setIconSize(QSize(56, 56));
    t->setFixedHeight(78);
    tabRow->addWidget(t);
  }
  tabRow->addStretch();
  // Each tab both shows its page and marks itself current, through showPage().
  connect(basicTab_, &QToolButton::clicked, this, &SettingDialog::turnToBasic);
  connect(accountTab_, &QToolButton::clicked, this, &SettingDialog::turnToAccount);
  connect(transferTab_, &QToolButton::clicked, this, &SettingDialog::turnToTransfer);
  connect(proxyTab_, &QToolButton::clicked, this, &SettingDialog::turnToProxy);
  connect(advancedTab_, &QToolButton::clicked, this, &SettingDialog::turnToAdvanced);

  // Button row.
  okButton_ = new QPushButton();
  cancelButton_ = new QPushButton();
  applyButton_ = new QPushButton();
  auto* buttonRow = new QHBoxLayout();
  buttonRow->addStretch();
  // OK, Cancel and Apply sit right-aligned after the stretch, 28 px high.
  for (QPushButton* b : {okButton_, cancelButton_, applyButton_}) {
    b->setFixedHeight(28);
    buttonRow->addWidget(b);
  }
  buttonRow->setSpacing(8);
  buttonRow->setContentsMargins(0, 0, 35, 9);
  connect(okButton_, &QPushButton::clicked, this, &SettingDialog::ok);
  connect(cancelButton_, &QPushButton::clicked, this, &SettingDialog::cancel);
  connect(applyButton_, &QPushButton::clicked, this, &SettingDialog::apply);

  // Top to bottom: title row, tab row, the stacked pages, the button row.
  auto* main = new QVBoxLayout(this);
  main->setSpacing(0);
  // Only the top and bottom margins are zeroed; left and right keep the style's values.
  main->setContentsMargins(main->contentsMargins().left(), 0, main->contentsMargins().right(), 0);
  main->addLayout(titleRow);
  main->addLayout(tabRow);
  main->addLayout(pages_);
  main->addLayout(buttonRow);

  setFixedSize(457, 400);
  // Frameless, so the title row with its own minimize and close buttons stands in for the system
  // one, and paintEvent() draws the whole background.
  setWindowFlags(Qt::FramelessWindowHint);
  reTranslateUi();
}

// Creates the five pages and their controls and stacks them in pages_ in the order basic, account,
// transfer, proxy, advanced, the indices 0 to 4 that showPage() and tab() rely on. Texts are left
// to reTranslateUi().
void SettingDialog::buildPages() {
  // Basic.
  basicPage_ = new QWidget();
  computerBox_ = new QCheckBox();
  autoSyncBox_ = new QCheckBox();
  httpsBox_ = new QCheckBox();
  autoStartBox_ = new QCheckBox();
  languageLabel_ = new QLabel();
  languageCombo_ = new QComboBox();
  languageCombo_->setFixedWidth(90);
  // The item data carries the UILANG, which loadLanguage() looks up with findData(); these
  // placeholder texts are replaced by reTranslateUi().
  languageCombo_->addItem("chinese", QVariant::fromValue(UI_LANG_ZH));
  languageCombo_->addItem("english", QVariant::fromValue(UI_LANG_EN));
  languageLabel_->setBuddy(languageCombo_);
  auto* basic = new QVBoxLayout(basicPage_);
  for (QCheckBox* b : {computerBox_, autoSyncBox_, httpsBox_, autoStartBox_}) basic->addWidget(b);
  auto* languageRow = new QHBoxLayout();
  languageRow->addWidget(languageLabel_);
  languageRow->addWidget(languageCombo_);
  languageRow->addStretch();
  basic->addLayout(languageRow);

  // Account.
  accountPage_ = new QWidget();
  // Link-like buttons that stay readable on the window's blue: dark blue on
  // a light face.
  accountPage_->setStyleSheet(QString(kLightButtonStyle) + kOnBlueTextStyle);
  accountHeading_ = fixedLabel();
  accountLabel_ = new QLabel();
  // Disabling the label shows it greyed; the account name is only for reading.
  accountLabel_->setEnabled(false);
  resetPasswordButton_ = new QPushButton();
  spaceCaption_ = fixedLabel();
  spaceLabel_ = fixedLabel();
  syncDirHeading_ = fixedLabel();
  syncDirField_ = new QLineEdit();
  syncDirField_->setFixedWidth(210);
  syncDirStatus_ = new QLabel();
  migrationButton_ = new QPushButton();
  bufferHeading_ = fixedLabel();
  bufferDescription_ = fixedLabel();
  bufferDescription_->hide();
  bufferDescription_->setEnabled(false);
  // Read-only; a long path shows both ends, the whole of it as tooltip.
  bufferField_ = new PathField();
  setBufferButton_ = new QPushButton();
  clearBufferButton_ = new QPushButton();
  for (QPushButton* b : {resetPasswordButton_, migrationButton_, setBufferButton_, clearBufferButton_})
    b->setCursor(Qt::PointingHandCursor);
  connect(resetPasswordButton_, &QPushButton::clicked, this, &SettingDialog::resetPassword);
  connect(migrationButton_, &QPushButton::clicked, this, &SettingDialog::migrationSyncDir);
  connect(setBufferButton_, &QPushButton::clicked, this, &SettingDialog::showSetBufferDir);
  connect(clearBufferButton_, &QPushButton::clicked, this, &SettingDialog::cleanBuffer);
  auto* account = new QVBoxLayout(accountPage_);
  account->addWidget(accountHeading_);
  auto* r2 = new QHBoxLayout();
  r2->addWidget(accountLabel_);
  r2->addWidget(resetPasswordButton_, 0, Qt::AlignRight);
  account->addLayout(r2);
  auto* r3 = new QHBoxLayout();
  r3->addWidget(spaceCaption_);
  r3->addWidget(spaceLabel_);
  account->addLayout(r3);
  account->addWidget(syncDirHeading_);
  auto* r5 = new QHBoxLayout();
  r5->addWidget(syncDirField_);
  r5->addWidget(syncDirStatus_);
  r5->addStretch();
  r5->addWidget(migrationButton_);
  account->addLayout(r5);
  account->addWidget(bufferHeading_);
  account->addWidget(bufferDescription_);
  auto* r8 = new QHBoxLayout();
  r8->addWidget(bufferField_);
  r8->addWidget(setBufferButton_);
  r8->addWidget(clearBufferButton_);
  account->addLayout(r8);

  // Transfer.
  transferPage_ = new QWidget();
  transferCountLabel_ = new QLabel();
  transferCount_ = new QSpinBox();
  // Values outside 1..20 are clamped by the spin box: loadUserSettings() gives it 5 for a
  // non-integer stored text, but an empty one reads as "0" and shows as 1.
  transferCount_->setRange(1, 20);
  transferCountLabel_->setBuddy(transferCount_);
  serverLabel_ = new QLabel();
  serverField_ = new QLineEdit();
  serverField_->setFixedWidth(130);
  serverLabel_->setBuddy(serverField_);
  portLabel_ = new QLabel();
  portField_ = new QLineEdit();
  portField_->setFixedWidth(60);
  portField_->setValidator(portValidator_);
  portLabel_->setBuddy(portField_);
  speedBox_ = new QCheckBox();
  // Every check-state change passes through speedChange(), which enables the two speed fields only
  // while checked.
  connect(speedBox_, &QCheckBox::stateChanged, this, &SettingDialog::speedChange);
  uploadLabel_ = new QLabel();
  uploadField_ = new QLineEdit();
  uploadField_->setFixedWidth(80);
  uploadField_->setValidator(uploadValidator_);
  uploadLabel_->setBuddy(uploadField_);
  uploadUnit_ = new QLabel();
  uploadUnit_->setBuddy(uploadField_);
  downloadLabel_ = new QLabel();
  downloadField_ = new QLineEdit();
  downloadField_->setFixedWidth(80);
  downloadField_->setValidator(downloadValidator_);
  downloadLabel_->setBuddy(downloadField_);
  downloadUnit_ = new QLabel();
  downloadUnit_->setBuddy(downloadField_);
  auto* transfer = new QVBoxLayout(transferPage_);
  auto* t1 = new QHBoxLayout();
  t1->addWidget(transferCountLabel_);
  t1->addWidget(transferCount_);
  t1->addStretch();
  transfer->addLayout(t1);
  auto* t2 = new QHBoxLayout();
  t2->addWidget(serverLabel_);
  t2->addWidget(serverField_);
  t2->addStretch();
  t2->addWidget(portLabel_);
  t2->addWidget(portField_);
  transfer->addLayout(t2);
  transfer->addWidget(speedBox_);
  auto* t4 = new QGridLayout();
  t4->addWidget(uploadLabel_, 1, 1);
  t4->addWidget(uploadField_, 1, 2);
  t4->addWidget(uploadUnit_, 1, 3);
  t4->addWidget(downloadLabel_, 1, 4);
  t4->addWidget(downloadField_, 1, 5);
  t4->addWidget(downloadUnit_, 1, 6);
  transfer->addLayout(t4);

  // Proxy.
  proxyPage_ = new QWidget();
  proxyTypeLabel_ = new QLabel();
  proxyCombo_ = new QComboBox();
  // One item per proxy type from PROXY_NONE to PROXY_SOCKS5, each carrying its Proxy_TYPES, so
  // loadUserSettings() and proxyChange() can work by value rather than by row.
  for (int choice = PROXY_NONE; choice <= PROXY_SOCKS5; ++choice)
    proxyCombo_->addItem(proxyItemName(choice), QVariant::fromValue(static_cast<Proxy_TYPES>(choice)));
  proxyTypeLabel_->setBuddy(proxyCombo_);
  // Picking a proxy type enables or clears the address and account fields through proxyChange().
  connect(proxyCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingDialog::proxyChange);
  proxyAddressLabel_ = new QLabel();
  proxyAddress_ = new QLineEdit();
  proxyPortLabel_ = new QLabel();
  proxyPort_ = new QLineEdit();
  proxyPort_->setValidator(portValidator_);
  proxyUserLabel_ = new QLabel();
  proxyUser_ = new QLineEdit();
  proxyUser_->setValidator(proxyUserValidator_);
  proxyPasswordLabel_ = new QLabel();
  proxyPassword_ = new QLineEdit();
  proxyPassword_->setEchoMode(QLineEdit::Password);
  proxyPassword_->setValidator(proxyPasswordValidator_);
  auto* proxy = new QVBoxLayout(proxyPage_);
  auto* p1 = new QHBoxLayout();
  p1->addWidget(proxyTypeLabel_);
  p1->addWidget(proxyCombo_);
  p1->addStretch();
  proxy->addLayout(p1);
  auto* grid = new QGridLayout();
  grid->addWidget(proxyAddressLabel_, 1, 1);
  grid->addWidget(proxyAddress_, 1, 2);
  grid->addWidget(proxyPortLabel_, 1, 3);
  grid->addWidget(proxyPort_, 1, 4);
  grid->addWidget(proxyUserLabel_, 2, 1);
  grid->addWidget(proxyUser_, 2, 2);
  grid->addWidget(proxyPasswordLabel_, 2, 3);
  grid->addWidget(proxyPassword_, 2, 4);
  proxy->addLayout(grid);

  // The pages lie on the window's blue: their texts in white.
  for (QWidget* p : {basicPage_, transferPage_, proxyPage_}) p->setStyleSheet(kOnBlueTextStyle);
  // Pages share left 40 and right 30 margins, with top and bottom kept; the advanced page sets its
  // own below.
  for (QWidget* p : {basicPage_, accountPage_, transferPage_, proxyPage_}) {
    QMargins m = p->layout()->contentsMargins();
    p->layout()->setContentsMargins(40, m.top(), 30, m.bottom());
  }

  // Advanced.
  advancedPage_ = new QWidget();
  // The sync-folder widget takes the dialog as parent and fills the advanced page at a fixed 350
  // by 220.
  syncDirWidget_ = new SyncDirWidget(this);
  syncDirWidget_->setFixedSize(350, 220);
  // The widget may have no layout of its own, hence the check.
  if (syncDirWidget_->layout()) syncDirWidget_->layout()->setContentsMargins(0, 0, 0, 0);
  advancedPage_->setStyleSheet(kOnBlueTextStyle);
  auto* advanced = new QVBoxLayout(advancedPage_);
  advanced->setContentsMargins(45, 0, 45, 0);
  advanced->addWidget(syncDirWidget_);

  pages_ = new QStackedLayout();
  for (QWidget* p : {basicPage_, accountPage_, transferPage_, proxyPage_, advancedPage_}) pages_->addWidget(p);
  pages_->setCurrentWidget(basicPage_);
}

// Sets every visible text through tr(), so it can run again after a translator change. Combo items
// are retitled by row, which keeps their data, and the four account buttons are resized to fit the
// new texts.
void SettingDialog::reTranslateUi() {
  title_->setText(tr("Setting"));
  minButton_->setToolTip(tr("Minimize"));
  closeButton_->setToolTip(tr("Close"));
  basicTab_->setText(tr("Basic"));
  accountTab_->setText(tr("Account"));
  transferTab_->setText(tr("Transfer"));
  proxyTab_->setText(tr("Proxy"));
  advancedTab_->setText(tr("Advanced"));
  computerBox_->setText(tr("InComputer"));
  autoSyncBox_->setText(tr("AutoSync"));
  httpsBox_->setText(tr("Https"));
  autoStartBox_->setText(tr("isAutoStart"));
  languageLabel_->setText(tr("Languages"));
  languageCombo_->setItemText(0, tr("Chinese"));
  languageCombo_->setItemText(1, tr("English"));
  accountHeading_->setText(tr("Account"));
  resetPasswordButton_->setText(tr("Change Password"));
  spaceCaption_->setText(tr("User Space"));
  syncDirHeading_->setText(tr("SyncDir"));
  // The sync-folder status starts empty in every language.
  syncDirStatus_->clear();
  migrationButton_->setText(tr("Migration"));
  bufferHeading_->setText(tr("Buffer Manage"));
  bufferDescription_->setText(tr("Buffer Manage Description"));
  setBufferButton_->setText(tr("Set Buffer"));
  clearBufferButton_->setText(tr("Clear Buffer"));
  // Each button at least as wide as its text in this language.
  for (QPushButton* b : {resetPasswordButton_, migrationButton_, setBufferButton_, clearBufferButton_}) {
    // Polishing first applies the stylesheet, so the size hint measures the styled text.
    b->ensurePolished();
    b->setMinimumWidth(b->sizeHint().width());
  }
  transferCountLabel_->setText(tr("ThreadNum"));
  serverLabel_->setText(tr("Server IP"));
  portLabel_->setText(tr("Server Port"));
  speedBox_->setText(tr("Speed"));
  uploadLabel_->setText(tr("Upload"));
  uploadUnit_->setText(tr("KB/s"));
  downloadLabel_->setText(tr("Download"));
  downloadUnit_->setText(tr("KB/s"));
  proxyTypeLabel_->setText(tr("Proxy Types"));
  // Row i of the proxy combo gets text i, in the order the rows were added in buildPages().
  const QString proxyTexts[] = {tr("No Proxy"), tr("Use Browser"), tr("Http"), tr("Socks4"), tr("Socks5")};
  for (int i = 0; i < 5; ++i) proxyCombo_->setItemText(i, proxyTexts[i]);
  proxyAddressLabel_->setText(tr("Proxy IP"));
  proxyPortLabel_->setText(tr("Proxy Port"));
  proxyUserLabel_->setText(tr("Proxy User"));
  proxyPasswordLabel_->setText(tr("Porxy Password"));
  okButton_->setText(tr("OK"));
  okButton_->setToolTip(tr("OK"));
  cancelButton_->setText(tr("Cancel"));
  cancelButton_->setToolTip(tr("Cancel"));
  applyButton_->setText(tr("Apply"));
  applyButton_->setToolTip(tr("Apply"));

  // Texts with no widget here, kept as members so they follow the current language; the second
  // argument of tr() is a disambiguation comment.
  autoStartName_ = tr("Halvern Orvanta", "AutoStartName");
  folderName_ = tr("云盘");
  folderTip_ = tr("进入云盘");
  folderLocalName_ = tr("我的云盘");
  questionTitle_ = tr("questionTitle");
  questionText_ = tr("questionText");
  okText_ = tr("OK");
  cancelText_ = tr("Cancel");
  movingText_ = tr("Migrating...");
  badDirText_ = tr("Illegal Sync dir.");
}

// --- pages and account state -----------------------------------------------------

QWidget* SettingDialog::page(int index) const { return pages_->widget(index); }
int SettingDialog::currentPage() const { return pages_->currentIndex(); }

// Out-of-range indices give null, as for the -1 an empty stack would report.
ToolButton* SettingDialog::tab(int index) const {
  ToolButton* tabs[] = {basicTab_, accountTab_, transferTab_, proxyTab_, advancedTab_};
  return index >= 0 && index < 5 ? tabs[index] : nullptr;
}

// Must run before the page changes: pages_ still reports the old page, whose tab gets unmarked.
// E.g. on Basic, clicking Transfer marks Transfer, finds index 0 and unmarks Basic; clicking Basic
// again unmarks nothing.
void SettingDialog::markCurrent(ToolButton* button) {
  button->setCurrent(true);
  const int shown = pages_->currentIndex();
  if (ToolButton* before = tab(shown))
    if (before != button) before->setCurrent(false);
}

void SettingDialog::showPage(int index, ToolButton* button) {
  markCurrent(button);
  pages_->setCurrentIndex(index);
}

void SettingDialog::turnToBasic() { showPage(0, basicTab_); }
void SettingDialog::turnToAccount() { showPage(1, accountTab_); }
void SettingDialog::turnToTransfer() { showPage(2, transferTab_); }
void SettingDialog::turnToProxy() { showPage(3, proxyTab_); }
void SettingDialog::turnToAdvanced() { showPage(4, advancedTab_); }

// Not in the list: the transfer tab and the server address and port, which stay usable while
// logged out; the thread count and speed controls on that same page are switched with the rest.
void SettingDialog::setAccountWidgetsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{basicTab_, accountTab_, proxyTab_, advancedTab_, transferCount_,
                                                   speedBox_, uploadField_, downloadField_, migrationButton_})
    w->setEnabled(on);
}

// accountState_ is 0 while logged in and 1 after trun_logout(); the settings are reloaded at each
// login.
void SettingDialog::turn_login() {
  setAccountWidgetsEnabled(true);
  pages_->setCurrentWidget(basicPage_);
  loadUserSettings();
  loadServerSettings();
  accountState_ = 0;
  accountLabel_->setText(QString::fromLocal8Bit(OrvaUtil::getUserName().c_str()));
}

void SettingDialog::trun_logout() {
  setAccountWidgetsEnabled(false);
  // The transfer page is the one left reachable while logged out, for its server fields.
  pages_->setCurrentWidget(transferPage_);
  accountState_ = 1;
}

// --- loading -----------------------------------------------------------------------

int SettingDialog::loadUserSettings() {
  IParamManager* params = OrvaUtil::paramManager;
  // Returns -1 when no user is logged in or there is no parameter manager; the controls then keep
  // what they showed.
  if (OrvaUtil::getUserId().empty() || !params) return -1;
  // Only the stored text "1" checks a box; anything else, empty included, unchecks it.
  computerBox_->setChecked(paramText(params, PARAM_DRIVE_MAP) == "1");
  autoSyncBox_->setChecked(params->getAutoSync());
  httpsBox_->setChecked(paramText(params, PARAM_HTTPS) == "1");
  autoStartBox_->setChecked(paramText(params, PARAM_POWERON_AUTOSTART) == "1");
  // setAutoStart() is called with the stored value on each load.
  setAutoStart(autoStartBox_->isChecked());

  // The sync folder is loaded fresh before it is read.
  OrvaUtil::loadSyncDir();
  syncDirField_->setText(QString::fromStdWString(OrvaUtil::getSyncDirW()));
  // Cursor at 0 so a long path shows its beginning.
  syncDirField_->setCursorPosition(0);
  std::string temp;
  params->getTempDir(temp);
  // The temp dir arrives as UTF-8 and is widened before display.
  bufferField_->setText(QString::fromStdWString(EncodeUtil::utf8ToWide(temp)));
  params->freeString(temp);
  bufferField_->setCursorPosition(0);

  // The two space figures come from the server: asked off the GUI thread,
  // shown when they arrive.
  QPointer<QLabel> space(spaceLabel_);
  // The QPointer turns null if the label is destroyed first, and the result is then dropped.
  background::run<QString>(
      this,
      [] {
        const int64_t limit = OrvaUtil::getSpaceLimit();
        const int64_t used = OrvaUtil::getUsedSpace();
        // Shown as used/limit, each formatted by formatSize().
        return QString::fromLocal8Bit(OrvaUtil::formatSize(used).c_str()) + "/" +
               QString::fromLocal8Bit(OrvaUtil::formatSize(limit).c_str());
      },
      [space](QString text) {
        if (space) space->setText(text);
      });

  qlonglong count = 0;
  transferCount_->setValue(storedInt(params, PARAM_MAX_TRANS_COUNT, "0", count) ? static_cast<int>(count) : 5);

  qlonglong limitOn = 0, up = 0, down = 0;
  const bool a = storedInt(params, PARAM_LIMIT_SPEED, "", limitOn);
  const bool b = storedInt(params, PARAM_MAX_UPLOAD_SPEED, "", up);
  const bool c = storedInt(params, PARAM_MAX_DOWNLOAD_SPEED, "", down);
  // All three must parse, or all fall back together to limit on, 5 and 5; e.g. stored "1", "200",
  // "abc" shows 5 for upload too.
  if (!a || !b || !c) {
    limitOn = 1;
    up = 5;
    down = 5;
  }
  // Set twice so that the state change (and the fields' enabling) always runs.
  speedBox_->setChecked(limitOn != 1);
  // E.g. stored 1: unchecked, then checked; stored 0, or 2: checked, then unchecked.
  speedBox_->setChecked(limitOn == 1);
  uploadField_->setText(QString::number(up));
  downloadField_->setText(QString::number(down));

  const Proxy_TYPES choice = proxyTypeFromStoredText(params->getParamString(PARAM_PROXY_TYPE));
  // A stored type with no matching row gives -1, which empties the combo's selection;
  // proxyChange() then finds no data and leaves the fields alone.
  const int index = proxyCombo_->findData(QVariant::fromValue(choice));
  proxyCombo_->setCurrentIndex(index);
  // Called directly because setCurrentIndex() emits nothing when the row is already current.
  proxyChange(index);
  // For the browser choice proxyChange() has just cleared and disabled the fields; this refills
  // them, still disabled, with the stored values.
  if (choice == PROXY_BROWSER || choice == PROXY_SOCKS4 || choice == PROXY_SOCKS5) fillProxyFields();

  loadLanguage();
  return 0;
}

// Runs without a logged-in user too, so the server fields fill while logged out.
int SettingDialog::loadServerSettings() {
  IParamManager* params = OrvaUtil::paramManager;
  if (params) {
    std::string ip = params->getServerIp();
    std::string port = params->getServerPort();
    serverField_->setText(QString::fromLocal8Bit(ip.c_str()));
    portField_->setText(QString::fromLocal8Bit(port.c_str()));
    params->freeString(ip);
    params->freeString(port);
  }
  // loadLanguage() runs here as well, so a show that loads both settings passes through it twice.
  loadLanguage();
  return 0;
}

void SettingDialog::loadLanguage() {
  // Row 0 first, so a stored language with no row leaves Chinese shown and emits nothing.
  languageCombo_->setCurrentIndex(0);
  const UILANG wanted = OrvaUtil::paramManager ? uiLangOfStored(OrvaUtil::paramManager->getLanguage()) : UI_LANG_ZH;
  const int index = languageCombo_->findData(QVariant::fromValue(wanted));
  if (index < 0) return;
  languageCombo_->setCurrentIndex(index);
  // Emitted on every successful load, even when the language is unchanged.
  emit languageChange(wanted);
}

// --- the controls' behaviour --------------------------------------------------------

void SettingDialog::fillProxyFields() {
  // Each pair of fields is set only when its stored text splits; otherwise the fields keep their
  // text.
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return;
  QString address, port, user, password;
  if (splitProxyAddress(paramText(params, PARAM_PROXY), address, port)) {
    proxyAddress_->setText(address);
    proxyPort_->setText(port);
  }
  if (splitProxyAccount(paramText(params, PARAM_PROXYUSERPWD), user, password)) {
    proxyUser_->setText(user);
    proxyPassword_->setText(password);
  }
}

void SettingDialog::proxyChange(int index) {
  const QVariant data = proxyCombo_->itemData(index, Qt::UserRole);
  // No data, as for row -1, changes nothing.
  if (!data.isValid()) return;
  const int choice = data.value<Proxy_TYPES>();
  // Editable only while the combo itself is enabled and the type is neither none nor browser, e.g.
  // Http or Socks5; switching to No Proxy wipes what was typed.
  const bool enabled = proxyCombo_->isEnabled() && choice != PROXY_NONE && choice != PROXY_BROWSER;
  for (QLineEdit* f : {proxyAddress_, proxyPort_, proxyUser_, proxyPassword_}) f->setEnabled(enabled);
  if (enabled) {
    fillProxyFields();
  } else {
    for (QLineEdit* f : {proxyAddress_, proxyPort_, proxyUser_, proxyPassword_}) f->clear();
  }
}

void SettingDialog::speedChange(int state) {
  // Only Qt::Checked enables; Unchecked and PartiallyChecked both disable.
  uploadField_->setEnabled(state == Qt::Checked);
  downloadField_->setEnabled(state == Qt::Checked);
}

void SettingDialog::showSetBufferDir() {
  const QString chosen = folderChooser()(this, bufferField_->text());
  // An empty choice leaves the field unchanged.
  if (chosen.isEmpty()) return;
  QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
  if (!path.endsWith(QDir::separator())) path += QDir::separator();
  // Every cache folder the client makes is named "orva.cache", the only name
  // that Clear Buffer removes as a whole.
  path += "orva.cache";
  bufferField_->setText(QDir::toNativeSeparators(path));
}

// --- window events -------------------------------------------------------------------

void SettingDialog::closeEvent(QCloseEvent* event) {
  // Closing only hides the dialog; the object and its controls live on, and the next show reloads
  // them.
  event->ignore();
  hide();
}

void SettingDialog::showEvent(QShowEvent* event) {
  ModernWidget::showEvent(event);
  // Every show reloads the stored settings, so edits that were not saved are gone after a hide and
  // show.
  loadUserSettings();
  loadServerSettings();
}

void SettingDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background image is loaded from resources on every paint and stretched over the whole
  // window.
  painter.drawPixmap(rect(), QPixmap(QString(kImages) + "bg.png"));
}
