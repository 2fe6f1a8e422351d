// LoginDialog: the window, its two pages and texts, the tip table, the
// filling-in of a remembered account and the server and proxy settings.
#include "client/login_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "client/check_update_dialog.h"
#include "client/error_widget.h"
#include "client/image_buttons.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/proxy_types.h"
#include "client/widget_kit.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"

namespace {

// Every picture path in this file starts with this resource prefix, both in imageSet and in the
// background chosen by paintEvent.
const QString kImages = ":/Orva/Resources/image/";

// Builds the three-state map a StatusButton takes, with key 0 normal, 1 hover and 2 pressed. The
// suffix goes just before ".png", so imageSet("min_button", "_r") gives key 1 the path
// ":/Orva/Resources/image/min_button_enter_r.png".
QMap<int, QString> imageSet(const QString& stem, const QString& suffix = QString()) {
  return {{0, kImages + stem + "_normal" + suffix + ".png"},
          {1, kImages + stem + "_enter" + suffix + ".png"},
          {2, kImages + stem + "_press" + suffix + ".png"}};
}

// Used for the domain, user and password fields: a gray rounded border that turns green under the
// pointer.
const char* const kFieldStyle =
    "QLineEdit{border-width: 1px; border-radius: 4px; font-size:12px; color: black; border:1px solid gray;}"
    "QLineEdit:hover{border-width: 1px; border-radius: 4px; font-size:12px; color: black; border:1px solid "
    "\trgb(70, 200, 50);}";
// Links on the blue window: white, underlined under the pointer.
const char* const kLinkStyle =
    "QPushButton{ color: white; background-color: transparent; border: none;}"
    "QPushButton:hover{color: white; text-decoration: underline; background-color: transparent; border: none;}";
const char* const kNoticeStyle = "background-color: transparent; color: white; font: 10pt '微软雅黑';";
// Used for OK and Cancel: one border image each for normal, hover and pressed.
const char* const kButtonStyle =
    "QPushButton{border-image:url(:/Orva/Resources/image/button.png);background:transparent;}"
    "QPushButton:hover{border-image:url(:/Orva/Resources/image/button_hover.png);}"
    "QPushButton:pressed{border-image:url(:/Orva/Resources/image/button_press.png);}";
// proxyChange gives the four proxy fields this style when they are enabled and kProxyOffStyle when
// they are not, so disabled fields look filled in and unusable.
const char* const kProxyOnStyle = "QLineEdit{border:1px solid gray;}QLineEdit:hover{border-color:rgb(70, 200, 50);}";
const char* const kProxyOffStyle = "border:1px solid rgb(160,190,220); background:rgb(170,210,240);";

// A text of the parameter store, handed back to it once copied.
std::string storedText(IParamManager* params, ParamId id) {
  // The store's text is handed back through freeString. The copy is taken first so the returned
  // text does not depend on what freeString does to value.
  std::string value = params->getParamString(id);
  const std::string copy = value;
  params->freeString(value);
  return copy;
}

// The server port: 0 to 65535. A number above the range is refused while it
// is typed, not only kept as unfinished input.
class PortValidator : public QIntValidator {
 public:
  // Accepts 0 to 65535 only.
  explicit PortValidator(QObject* parent) : QIntValidator(0, 65535, parent) {}
  State validate(QString& input, int& pos) const override {
    // The base class decides first. Only an Intermediate answer whose text parses as a number
    // above top() is turned into Invalid, so typing "70000" is refused at once. Every other state,
    // including that of an empty field, passes through unchanged.
    const State state = QIntValidator::validate(input, pos);
    bool number = false;
    const qlonglong value = input.toLongLong(&number);
    return state == Intermediate && number && value > top() ? Invalid : state;
  }
};

}  // namespace

// Builds the parts in a fixed order: title bar, pages, bottom row, texts, then connections.
// reTranslateUi must come after every widget exists, because it writes to all of them and to the
// combo items that buildServerPage adds.
LoginDialog::LoginDialog(QWidget* parent) : ModernWidget(parent) {
  initWidgetKit();
  registerProxyTypes();
  setFixedSize(455, 355);
  setWindowFlags(Qt::FramelessWindowHint);

  // The server page swaps in the "_r" set for the minimize button and the account page puts this
  // set back; both switches happen in trunWidget.
  accountMinImages_ = imageSet("min_button");
  serverMinImages_ = imageSet("min_button", "_r");

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);

  auto* titleBar = new QWidget(this);
  titleBar->setStyleSheet("QPushButton {font : 10px}");
  auto* titleLayout = new QHBoxLayout(titleBar);
  titleLayout->setContentsMargins(10, 0, 22, 0);
  titleLayout->setSpacing(0);
  titleLabel_ = new QLabel(titleBar);
  titleLabel_->setStyleSheet("font: 13pt;");
  // The title is shown only on the server page; trunWidget toggles it.
  titleLabel_->hide();
  settingButton_ = new StatusButton(imageSet("setting_button"), titleBar);
  minButton_ = new StatusButton(accountMinImages_, titleBar);
  closeButton_ = new StatusButton(StatusButton::closeImages(), titleBar);
  titleLayout->addWidget(titleLabel_, 0, Qt::AlignVCenter);
  titleLayout->addStretch();
  titleLayout->addWidget(settingButton_, 0, Qt::AlignTop);
  titleLayout->addWidget(minButton_, 0, Qt::AlignTop);
  titleLayout->addWidget(closeButton_, 0, Qt::AlignTop);
  main->addWidget(titleBar);

  // The account page is added first, so the stacked layout shows it when the window opens.
  pages_ = new QStackedLayout();
  accountPage_ = new QWidget(this);
  serverPage_ = new QWidget(this);
  buildAccountPage(accountPage_);
  buildServerPage(serverPage_);
  pages_->addWidget(accountPage_);
  pages_->addWidget(serverPage_);
  // Stretch 1 gives the pages all the height the title bar and the bottom row leave over.
  main->addLayout(pages_, 1);

  bottomLayout_ = new QHBoxLayout();
  bottomLayout_->setContentsMargins(20, 0, 20, 10);
  noticeLabel_ = new QLabel(this);
  okButton_ = new QPushButton(this);
  cancelButton_ = new QPushButton(this);
  // OK and Cancel stay hidden until trunWidget opens the server page.
  for (QPushButton* b : {okButton_, cancelButton_}) {
    b->setFixedSize(70, 25);
    b->setStyleSheet(kButtonStyle);
    b->hide();
  }
  bottomLayout_->addWidget(noticeLabel_);
  bottomLayout_->addWidget(okButton_);
  bottomLayout_->addWidget(cancelButton_);
  bottomLayout_->setAlignment(Qt::AlignCenter);
  main->addLayout(bottomLayout_);

  // This also fills LoginTipTable, which showCode and tipText read. It therefore has to run before
  // any login or tip.
  reTranslateUi();
  // The three links are created by buildAccountPage, so this styling must follow it.
  for (QPushButton* b : {loginButton_, registerButton_, forgetButton_}) {
    b->setStyleSheet(kLinkStyle);
    b->setCursor(Qt::PointingHandCursor);
  }
  rememberBox_->setCursor(Qt::PointingHandCursor);
  // On the window's blue, beside the white links.
  rememberBox_->setStyleSheet(kOnBlueTextStyle);
  domainEdit_->setFocus();

  // The thread and the update dialog have no parent, so the destructor waits for the thread and
  // then deletes both.
  loginThread_ = new LoginThread();
  connect(loginThread_, &LoginThread::success, this, &LoginDialog::success);
  connect(loginThread_, &LoginThread::failure, this, &LoginDialog::failure);

  connect(settingButton_, &QPushButton::clicked, this, &LoginDialog::trunWidget);
  connect(minButton_, &QPushButton::clicked, this, &QWidget::showMinimized);
  // The close button hides the window first and then emits quit.
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
  connect(closeButton_, &QPushButton::clicked, this, &LoginDialog::quit);
  // Pressing Return in any of the three account fields starts a login, just as the Login link
  // does.
  for (QLineEdit* e : {domainEdit_, userEdit_, passwordEdit_})
    connect(e, &QLineEdit::returnPressed, this, &LoginDialog::login);
  // Each edit of the user name looks up that user's remembered domain and password.
  connect(userEdit_, &QLineEdit::textChanged, this, &LoginDialog::fillUserInfo);
  connect(loginButton_, &QPushButton::clicked, this, &LoginDialog::login);
  connect(forgetButton_, &QPushButton::clicked, this, &LoginDialog::forget);
  connect(registerButton_, &QPushButton::clicked, this, &LoginDialog::registers);
  // QOverload picks the int form of the overloaded currentIndexChanged signal.
  connect(proxyCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LoginDialog::proxyChange);
  connect(okButton_, &QPushButton::clicked, this, &LoginDialog::confirmServerInfo);
  connect(cancelButton_, &QPushButton::clicked, this, &LoginDialog::cancelServerInfo);

  // setText emits textChanged only when the text actually changes. The explicit fillUserInfo at
  // the end therefore still runs for an empty or unchanged name, for example to clear the remember
  // box.
  if (IParamManager* params = OrvaUtil::paramManager) {
    std::string last;
    params->getLastUser(last);
    userEdit_->setText(QString::fromStdString(last));
    params->freeString(last);
  }
  for (QLineEdit* e : {domainEdit_, userEdit_, passwordEdit_}) e->setStyleSheet(kFieldStyle);
  noticeLabel_->setStyleSheet(kNoticeStyle);

  updateDialog_ = new CheckUpdateDialog();
  connect(updateDialog_, &CheckUpdateDialog::ignoreVersion, this, &LoginDialog::ignoreVersion);
  fillUserInfo();
}

void LoginDialog::waitForLogin() {
  // Blocks until the login thread's run has returned. If there is no thread, nothing happens.
  if (loginThread_) loginThread_->wait();
}

LoginDialog::~LoginDialog() {
  // The login thread and the update question live as long as the program;
  // a test's window may go earlier.
  if (loginThread_) {
    // Qt does not allow destroying a QThread that is still running, so the destructor waits before
    // the delete.
    loginThread_->wait();
    delete loginThread_;
  }
  delete updateDialog_;
}

void LoginDialog::buildAccountPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addStretch();
  // The tip line takes a fixed 28-pixel row above the grid and stays hidden until a tip or the
  // loading state shows it.
  tipLine_ = new ErrorWidget(this);
  tipLine_->setFixedHeight(28);
  tipLine_->hide();
  layout->addWidget(tipLine_);

  auto* grid = new QGridLayout();
  grid->setContentsMargins(120, 0, 5, 0);
  grid->setVerticalSpacing(0);
  // Rows 1 to 4 get minimum heights of 40, 43, 40 and 40. Every widget sits from row 1 and column
  // 1, so row 0 and column 0 stay empty.
  const int rowHeights[] = {40, 43, 40, 40};
  for (int r = 0; r < 4; ++r) grid->setRowMinimumHeight(r + 1, rowHeights[r]);
  domainEdit_ = new QLineEdit(page);
  userEdit_ = new QLineEdit(page);
  passwordEdit_ = new QLineEdit(page);
  for (QLineEdit* e : {domainEdit_, userEdit_, passwordEdit_}) e->setFixedSize(230, 28);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  // The password field offers no right-click menu.
  passwordEdit_->setContextMenuPolicy(Qt::NoContextMenu);
  rememberBox_ = new QCheckBox(page);
  registerButton_ = new QPushButton(page);
  forgetButton_ = new QPushButton(page);
  loginButton_ = new QPushButton(page);
  // The fields span columns 1 and 2. The register and forgotten-password links sit in column 3
  // beside the user and password fields, and the remember box and Login share row 4.
  grid->addWidget(domainEdit_, 1, 1, 1, 2, Qt::AlignTop);
  grid->addWidget(userEdit_, 2, 1, 1, 2, Qt::AlignTop);
  grid->addWidget(registerButton_, 2, 3, Qt::AlignTop | Qt::AlignLeft);
  grid->addWidget(passwordEdit_, 3, 1, 1, 2, Qt::AlignTop);
  grid->addWidget(forgetButton_, 3, 3, Qt::AlignTop | Qt::AlignLeft);
  grid->addWidget(rememberBox_, 4, 1, Qt::AlignRight);
  grid->addWidget(loginButton_, 4, 2, Qt::AlignLeft);
  layout->addLayout(grid);
}

void LoginDialog::buildServerPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(20, 0, 45, 0);
  serverAreaLabel_ = new QLabel(page);
  serverIpLabel_ = new QLabel(page);
  serverIpEdit_ = new QLineEdit(page);
  serverPortLabel_ = new QLabel(page);
  serverPortEdit_ = new QLineEdit(page);
  httpsBox_ = new QCheckBox(page);
  proxyAreaLabel_ = new QLabel(page);
  proxyTypeLabel_ = new QLabel(page);
  proxyCombo_ = new QComboBox(page);
  proxyAddressLabel_ = new QLabel(page);
  proxyAddressEdit_ = new QLineEdit(page);
  proxyPortLabel_ = new QLabel(page);
  proxyPortEdit_ = new QLineEdit(page);
  proxyUserLabel_ = new QLabel(page);
  proxyUserEdit_ = new QLineEdit(page);
  proxyPasswordLabel_ = new QLabel(page);
  proxyPasswordEdit_ = new QLineEdit(page);
  for (QLabel* l : {serverAreaLabel_, proxyAreaLabel_}) l->setFixedHeight(32);
  for (QWidget* w : std::initializer_list<QWidget*>{serverIpEdit_, serverPortEdit_, proxyCombo_, proxyAddressEdit_,
                                                   proxyPortEdit_, proxyUserEdit_, proxyPasswordEdit_})
    w->setFixedHeight(23);
  serverIpLabel_->setBuddy(serverIpEdit_);
  serverPortLabel_->setBuddy(serverPortEdit_);
  // The validator is owned by the dialog. Only the server port field gets it; the proxy port field
  // has no validator.
  portValidator_ = new PortValidator(this);
  serverPortEdit_->setValidator(portValidator_);
  proxyPasswordEdit_->setEchoMode(QLineEdit::Password);
  // One item is added per proxy type in enum order, and the type is stored as item data.
  // loadServerInfo and confirmServerInfo match items by that data, while reTranslateUi renames
  // them by position in this same order.
  for (int choice = PROXY_NONE; choice <= PROXY_SOCKS5; ++choice)
    proxyCombo_->addItem(proxyItemName(choice), QVariant::fromValue(static_cast<Proxy_TYPES>(choice)));

  // As on the account page, row 0 and column 0 are left empty.
  grid->addWidget(serverAreaLabel_, 1, 1, Qt::AlignLeft);
  grid->addWidget(serverIpLabel_, 2, 1, Qt::AlignRight);
  grid->addWidget(serverIpEdit_, 2, 2);
  grid->addWidget(serverPortLabel_, 2, 3, Qt::AlignRight);
  grid->addWidget(serverPortEdit_, 2, 4);
  grid->addWidget(proxyAreaLabel_, 3, 1, Qt::AlignLeft);
  grid->addWidget(proxyTypeLabel_, 4, 1, Qt::AlignRight);
  grid->addWidget(proxyCombo_, 4, 2);
  grid->addWidget(proxyAddressLabel_, 5, 1, Qt::AlignRight);
  grid->addWidget(proxyAddressEdit_, 5, 2);
  grid->addWidget(proxyPortLabel_, 5, 3, Qt::AlignRight);
  grid->addWidget(proxyPortEdit_, 5, 4);
  grid->addWidget(proxyUserLabel_, 6, 1, Qt::AlignRight);
  grid->addWidget(proxyUserEdit_, 6, 2);
  grid->addWidget(proxyPasswordLabel_, 6, 3, Qt::AlignRight);
  grid->addWidget(proxyPasswordEdit_, 6, 4);
  grid->addWidget(httpsBox_, 7, 1, 1, 3);
}

// Rewrites every visible text and rebuilds the tip table, so both follow the current language. The
// constructor calls it once; later calls come through the public slot.
void LoginDialog::reTranslateUi() {
  titleLabel_->setText(tr("Login Setting"));
  settingButton_->setToolTip(tr("Setting"));
  minButton_->setToolTip(tr("Minimize"));
  closeButton_->setToolTip(tr("Close"));
  domainEdit_->setPlaceholderText(tr("Domain"));
  userEdit_->setPlaceholderText(tr("User"));
  passwordEdit_->setPlaceholderText(tr("Password"));
  rememberBox_->setText(tr("Remeber"));
  forgetButton_->setText(tr("Forget"));
  registerButton_->setText(tr("Register"));
  loginButton_->setText(tr("Login"));
  noticeLabel_->setText(tr("Version"));
  serverAreaLabel_->setText(tr("Server Area"));
  serverIpLabel_->setText(tr("Server IP"));
  serverPortLabel_->setText(tr("Server Port"));
  httpsBox_->setText(tr("Https"));
  proxyAreaLabel_->setText(tr("Proxy Area"));
  proxyTypeLabel_->setText(tr("ProxyType"));
  const QString items[] = {tr("No Proxy"), tr("Use Browser"), tr("Http"), tr("Socks4"), tr("Socks5")};
  // Bounding the loop by both count() and 5 keeps items[i] inside the array.
  for (int i = 0; i < proxyCombo_->count() && i < 5; ++i) proxyCombo_->setItemText(i, items[i]);
  proxyAddressLabel_->setText(tr("Address"));
  proxyPortLabel_->setText(tr("Port"));
  proxyUserLabel_->setText(tr("ProxyUser"));
  proxyPasswordLabel_->setText(tr("ProxyPassword"));
  okButton_->setText(tr("OK"));
  cancelButton_->setText(tr("Cancel"));

  // The table is cleared first, so a repeated call replaces the old texts instead of keeping them
  // alongside the new ones.
  LoginTipTable.clear();
  // -1 is the fallback text that tipText returns for any code missing from this table.
  LoginTipTable.insert(-1, tr("unknow error."));
  LoginTipTable.insert(1, tr("Logging...."));
  // login shows code 2 when any of the three account fields is empty.
  LoginTipTable.insert(2, tr("Please type the complete information."));
  LoginTipTable.insert(5, tr("Could not find the proxy server; error code : 5"));
  LoginTipTable.insert(6, tr("Could not find the server; error code : 6"));
  LoginTipTable.insert(7, tr("connect error; error code : 7"));
  // libcurl's time-out: the server took the connection and never answered.
  LoginTipTable.insert(28, tr("connect timed out; error code : 28"));
  // 608 is also the code that showSessionEnded shows.
  LoginTipTable.insert(608, tr("not logged in; error code : 608"));
  LoginTipTable.insert(604, tr("information error; error code : 604"));
  LoginTipTable.insert(633, tr("domain not exists; error code : 633"));
  LoginTipTable.insert(634, tr("group freezed; error code : 634"));
  LoginTipTable.insert(656, tr("user freezed; error code : 656"));
  LoginTipTable.insert(670, tr("information incomplte; error code : 670"));
  LoginTipTable.insert(671, tr("unknow error; error code : 671"));
  // login shows codes 7900, 7901 and 7902 when the domain, user or password fails its pattern.
  LoginTipTable.insert(7900, tr("invalid domain; error code : 7900"));
  LoginTipTable.insert(7901, tr("invalid user; error code : 7901"));
  LoginTipTable.insert(7902, tr("invalid password; error code : 7902"));
  // success shows this code when the user's database cannot be opened after a login.
  LoginTipTable.insert(LOCAL_STORE_SQL_ERROR, tr("the local database cannot be opened or made; error code : 7605"));
  // The tip line translates its own texts.
  tipLine_->reTranslateUi();
}

QString LoginDialog::tipText(int code) const {
  auto it = LoginTipTable.find(code);
  // tipText(999), for example, returns the text stored under -1. If the table is empty, value(-1)
  // gives an empty string.
  return it != LoginTipTable.end() ? it.value() : LoginTipTable.value(-1);
}

// showCode shows only codes that are in the table; 608 is one of them.
void LoginDialog::showSessionEnded() { showCode(608); }

void LoginDialog::fillUserInfo() {
  const std::string user = userEdit_->text().toStdString();
  // An empty name clears the remember box. A known name changes the fields only when both a
  // password and a domain are stored, and otherwise leaves the box as it was.
  if (user.empty()) {
    rememberBox_->setChecked(false);
    return;
  }
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return;
  std::string password, domain;
  params->getUserPassword(user, password);
  params->getUserDomain(user, domain);
  if (!password.empty() && !domain.empty()) {
    domainEdit_->setText(QString::fromStdString(domain));
    passwordEdit_->setText(QString::fromStdString(password));
    rememberBox_->setChecked(true);
  }
  // Both strings are handed back whether or not they were used.
  params->freeString(password);
  params->freeString(domain);
}

void LoginDialog::trunWidget() {
  // This switches between the two pages. Opening the server page reloads the stored settings, so
  // it shows saved values rather than earlier unsaved edits. Leaving the page saves nothing;
  // confirmServerInfo saves before calling this.
  if (serverPageShown_) {
    pages_->setCurrentWidget(accountPage_);
    serverPageShown_ = false;
    settingButton_->show();
    minButton_->setStatusImages(accountMinImages_);
    bottomLayout_->setAlignment(Qt::AlignCenter);
    titleLabel_->hide();
    noticeLabel_->show();
    okButton_->hide();
    cancelButton_->hide();
  } else {
    pages_->setCurrentWidget(serverPage_);
    serverPageShown_ = true;
    settingButton_->hide();
    minButton_->setStatusImages(serverMinImages_);
    bottomLayout_->setAlignment(Qt::AlignRight);
    titleLabel_->show();
    noticeLabel_->hide();
    okButton_->show();
    cancelButton_->show();
    loadServerInfo();
  }
  // The background picture depends on serverPageShown_, so the window is repainted.
  update();
}

void LoginDialog::loadServerInfo() {
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return;
  std::string ip = params->getServerIp();
  std::string port = params->getServerPort();
  // This reads the stored proxy type number, which proxyTypeFromStored later maps to a combo
  // choice.
  const int64_t stored = params->getParamInt(PARAM_PROXY_TYPE);
  serverIpEdit_->setText(QString::fromStdString(ip));
  serverPortEdit_->setText(QString::fromStdString(port));
  params->freeString(ip);
  params->freeString(port);
  // HTTPS is checked only when the stored text is exactly "1".
  httpsBox_->setChecked(storedText(params, PARAM_HTTPS) == "1");

  // If no item carries the mapped type, the combo keeps its current index and proxyChange is not
  // called.
  const Proxy_TYPES choice = proxyTypeFromStored(stored);
  for (int i = 0; i < proxyCombo_->count(); ++i) {
    if (proxyCombo_->itemData(i).value<Proxy_TYPES>() == choice) {
      proxyCombo_->setCurrentIndex(i);
      // setCurrentIndex emits its signal only when the index changes. The direct call makes sure
      // the field states are refreshed even when the stored choice is already selected.
      proxyChange(i);
      break;
    }
  }
  // For any type other than none and HTTP, the fields are filled once more after proxyChange.
  if (choice != PROXY_NONE && choice != PROXY_HTTP) fillProxyFields();
}

void LoginDialog::fillProxyFields() {
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return;
  QString address, port, user, password;
  // Each pair of fields is set only when its split succeeds. A stored text that does not split
  // leaves those fields as they were.
  if (splitProxyAddress(QString::fromStdString(storedText(params, PARAM_PROXY)), address, port)) {
    proxyAddressEdit_->setText(address);
    proxyPortEdit_->setText(port);
  }
  if (splitProxyAccount(QString::fromStdString(storedText(params, PARAM_PROXYUSERPWD)), user, password)) {
    proxyUserEdit_->setText(user);
    proxyPasswordEdit_->setText(password);
  }
}

void LoginDialog::proxyChange(int index) {
  const QVariant data = proxyCombo_->itemData(index);
  // An item without data changes nothing.
  if (data.isNull() || !data.isValid()) return;
  const Proxy_TYPES choice = data.value<Proxy_TYPES>();
  // The fields are enabled only when the combo itself is enabled and the type has fields. Turning
  // them off clears them, and turning them on fills them from the store, not from earlier typing.
  const bool on = proxyCombo_->isEnabled() && proxyTypeHasFields(choice);
  for (QLineEdit* e : {proxyAddressEdit_, proxyPortEdit_, proxyUserEdit_, proxyPasswordEdit_}) {
    e->setEnabled(on);
    e->setStyleSheet(on ? kProxyOnStyle : kProxyOffStyle);
    if (!on) e->clear();
  }
  if (on) fillProxyFields();
}

// Saves the server address and port, HTTPS as 1 or 0, and the proxy type, using -1 when the
// current item has no data. The proxy texts are written only for stored types 0 to 2. With address
// "host", port "3128", user "u" and password "p", the store gets "host:3128" and "u:p"; empty
// fields give ":".
void LoginDialog::confirmServerInfo() {
  if (IParamManager* params = OrvaUtil::paramManager) {
    params->setServerIpPort(serverIpEdit_->text().toStdString(), serverPortEdit_->text().toStdString());
    params->setParamInt(PARAM_HTTPS, httpsBox_->isChecked() ? 1 : 0);
    const QVariant data = proxyCombo_->currentData();
    const int stored = proxyTypeToStored(data.isValid() ? static_cast<int>(data.value<Proxy_TYPES>()) : -1);
    params->setParamInt(PARAM_PROXY_TYPE, stored);
    if (stored >= 0 && stored <= 2) {
      const std::string proxy = (proxyAddressEdit_->text() + ":" + proxyPortEdit_->text()).toStdString();
      const std::string credentials = (proxyUserEdit_->text() + ":" + proxyPasswordEdit_->text()).toStdString();
      params->setParamText(PARAM_PROXY, proxy);
      params->setParamText(PARAM_PROXYUSERPWD, credentials);
    }
  }
  // Returns to the account page even when there is no parameter manager and nothing was saved.
  trunWidget();
}

void LoginDialog::cancelServerInfo() {
  // Reloading the stored values first undoes the edits on the page before it is left.
  loadServerInfo();
  trunWidget();
}

void LoginDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background is loaded from resources on each paint and scaled into the window rectangle. It
  // is "login_set.png" on the server page and "login.png" on the account page.
  painter.drawPixmap(rect(), QPixmap(kImages + (serverPageShown_ ? "login_set.png" : "login.png")));
}

void LoginDialog::closeEvent(QCloseEvent* event) {
  // The close is refused and the window only hides, so the dialog and its thread live on; the
  // close() in success therefore only hides it.
  event->ignore();
  hide();
}
