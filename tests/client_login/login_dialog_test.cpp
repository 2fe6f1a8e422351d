// The login window against the real settings and transfer libraries and the
// test server: the failure tips, the input checks and their order, the
// server page without a server, the proxy settings both ways, the
// remembered account, and the update question before a login.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client/check_update_dialog.h"
#include "client/error_widget.h"
#include "client/image_buttons.h"
#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "include/i_version_manager.h"
#include "login_fixture.h"

using namespace logintest;

namespace {

IParamManager* params() { return OrvaUtil::paramManager; }

// The copy is taken before v is handed to freeString, so the returned text does not depend on what
// freeString does with v.
std::string stored(ParamId id) {
  std::string v = params()->getParamString(id);
  const std::string copy = v;
  params()->freeString(v);
  return copy;
}

// Each test starts on the test server with proxy type -1, which OkStoresTheProxyChoice shows is
// what the no-proxy choice stores, HTTPS off, no armed faults, cleared records and a new dialog
// shown. english_ is declared before dialog_, so it is constructed before the dialog and destroyed
// after it.
class LoginWindow : public ::testing::Test {
 protected:
  // Table-driven tests call this by hand between cases; the reset destroys the previous dialog
  // before the new one is built.
  void SetUp() override {
    useTestServer();
    params()->setParamInt(PARAM_PROXY_TYPE, -1);
    params()->setParamInt(PARAM_HTTPS, 0);
    server().clearFaults();
    server().setUpdateInfo("1.0.0.0", server().baseUrl() + "/download");
    clearRecords();
    dialog_.reset(new LoginDialog());
    dialog_->show();
  }
  void TearDown() override {
    // Waiting for the login thread before destroying the dialog keeps the thread from outliving
    // the dialog it reports to.
    dialog_->loginThread()->wait();
    dialog_.reset();
  }

  // The user name goes in first because typing it fills in a remembered domain and password (see
  // RememberedAccountFillsInAndForgetsWhenNotTicked); setting those two afterwards overrides that
  // fill-in.
  void fill(const QString& domain, const QString& user, const QString& password) {
    dialog_->userField()->setText(user);
    dialog_->domainField()->setText(domain);
    dialog_->passwordField()->setText(password);
  }
  // Presses Login and waits for the outcome of a login request.
  void pressLogin() {
    QTest::mouseClick(dialog_->loginButton(), Qt::LeftButton);
    // A re-enabled button together with a stopped thread means the outcome is in; processEvents
    // then handles signals the thread queued, such as the tip, before the checks run.
    ASSERT_TRUE(waitUntil([&] { return dialog_->loginButton()->isEnabled() && !dialog_->loginThread()->isRunning(); }));
    QCoreApplication::processEvents();
  }
  QString tip() const {
    auto* label = dialog_->tipLine()->findChild<QLabel*>("tipLabel");
    // A tip counts only when both the line and the label are visible, so stale text in a hidden
    // label reads as empty.
    return dialog_->tipLine()->isVisible() && label->isVisible() ? label->text() : QString();
  }
  // Tests compare this count before and after a press to prove whether a login request reached the
  // server.
  size_t loginRequests() const { return server().requests("/user/login").size(); }

  qttest::Language english_{"en"};
  std::unique_ptr<LoginDialog> dialog_;
};

// Every case calls SetUp and TearDown itself because its arrange step changes the server address
// or the proxy settings; the last SetUp after the loop leaves a dialog for the TearDown that gtest
// runs after the body.
TEST_F(LoginWindow, ServerAndTransportFailuresShowTheirTips) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* domain;
    const char* password;
    const char* tip;
  };
  const Case cases[] = {
      {"wrong_password", [] {}, kDomain, "wrongpw1", "User name or password is incorrect!"},
      {"unknown_domain", [] {}, "nosuchdomain", kPassword, "Domain does not exist!"},
      {"port_closed", [] { useServer("127.0.0.1", closedPort()); }, kDomain, kPassword, "Failed to connect to server!"},
      {"proxy_unresolved",
       [] {
         // The .invalid top-level domain never resolves, so the proxy lookup fails and the tip
         // matches the closed-port case.
         params()->setParamInt(PARAM_PROXY_TYPE, 0);
         params()->setParamText(PARAM_PROXY, "no-such-proxy.invalid:3128");
       },
       kDomain, kPassword, "Failed to connect to server!"},
      // A code the table does not hold shows the text of -1.
      {"unlisted_code", [] { server().armFault({testserver::FaultKind::Errno, "/user/login", 0}); }, kDomain,
       kPassword, "Could not find the server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    fill(c.domain, kUser, c.password);
    pressLogin();
    EXPECT_EQ(tip().toStdString(), c.tip);
    EXPECT_TRUE(dialog_->loginButton()->isEnabled());
    EXPECT_TRUE(OrvaUtil::getUserId().empty());
    qttest::saveScreenshot(dialog_.get(), std::string("login_tip_") + c.name);
    TearDown();
  }
  SetUp();
}

// The tips appear at once on the click, with no request or thread to wait for. The cases fix the
// order of the checks: "ab" with an empty password reports missing input, not the short domain;
// "ab"/"ann"/"12" fails on the domain though all three are bad; kDomain/"ann"/"12" fails on the
// user before the password. A password of 5 or 21 characters, or one with non-ASCII letters, is
// refused.
TEST_F(LoginWindow, InputChecksRunInOrderAndSendNothing) {
  const QString longPassword(21, 'p');
  struct Case {
    QString domain, user, password;
    const char* tip;
  } cases[] = {
      {"", kUser, kPassword, "The information below must be completed in FULL."},
      {"ab", kUser, "", "The information below must be completed in FULL."},
      {"ab", "ann", "12", "Domain is illegal!"},
      {"corp.", kUser, kPassword, "Domain is illegal!"},
      {"_corp", kUser, kPassword, "Domain is illegal!"},
      {kDomain, "ann", "12", "User name is illegal!"},
      {kDomain, "an-na", kPassword, "User name is illegal!"},
      {kDomain, kUser, "12345", "Password is illegal!"},
      {kDomain, kUser, longPassword, "Password is illegal!"},
      {kDomain, kUser, QString::fromUtf8("secret密码"), "Password is illegal!"},
  };
  const size_t before = loginRequests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain.toStdString() + "/" + c.user.toStdString() + "/" + c.password.toStdString());
    fill(c.domain, c.user, c.password);
    QTest::mouseClick(dialog_->loginButton(), Qt::LeftButton);
    EXPECT_EQ(tip().toStdString(), c.tip);
    EXPECT_TRUE(dialog_->loginButton()->isEnabled());
  }
  // None of the ten refused inputs reached the server.
  EXPECT_EQ(loginRequests(), before);
  qttest::saveScreenshot(dialog_.get(), "login_tip_invalid_password");

  // Blanks and symbols pass the password rule: the request goes out.
  fill(kDomain, kUser, "p@ss w0rd!");
  // This password passes the checks, so the server sees it and rejects it as wrong.
  pressLogin();
  EXPECT_EQ(loginRequests(), before + 1);
  EXPECT_EQ(tip().toStdString(), "User name or password is incorrect!");
}

TEST_F(LoginWindow, WithoutAServerLoginOpensTheServerPage) {
  // Both the stored address and the cached URL are cleared, so pressing Login has no server to
  // send to.
  ASSERT_TRUE(params()->setServerIpPort("", ""));
  OrvaUtil::setServerUrl(std::string());
  fill(kDomain, kUser, kPassword);
  const size_t before = loginRequests();
  QTest::mouseClick(dialog_->loginButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog_->onServerPage());
  EXPECT_FALSE(dialog_->tipLine()->isVisible());
  EXPECT_EQ(loginRequests(), before);
  EXPECT_TRUE(dialog_->okButton()->isVisible());
  EXPECT_FALSE(dialog_->settingButton()->isVisible());

  // OK stores what the page holds and goes back.
  dialog_->serverIpField()->setText("127.0.0.1");
  dialog_->serverPortField()->setText(QString::number(server().port()));
  qttest::saveScreenshot(dialog_.get(), "login_server_page");
  QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog_->onServerPage());
  // The port text is freed after use, the same pattern as stored().
  std::string port = params()->getServerPort();
  EXPECT_EQ(port, std::to_string(server().port()));
  params()->freeString(port);
  qttest::saveScreenshot(dialog_.get(), "login_account_page");
}

// The field refuses keystrokes that would make an invalid port: in "8a0" the letter is dropped,
// giving "80"; in "65536" the last "6" would exceed 65535, giving "6553"; "65535" itself is kept.
TEST_F(LoginWindow, PortFieldTakesOnlyPortNumbers) {
  dialog_->settingButton()->click();
  QLineEdit* port = dialog_->serverPortField();
  port->clear();
  QTest::keyClicks(port, "8a0");
  EXPECT_EQ(port->text(), "80");
  port->clear();
  QTest::keyClicks(port, "65536");
  EXPECT_EQ(port->text(), "6553");
  port->clear();
  QTest::keyClicks(port, "65535");
  EXPECT_EQ(port->text(), "65535");
  dialog_->cancelButton()->click();
}

// A stored proxy splits at its last colon ("a:b:c" gives address "a:b", port "c"), and the
// credentials at their first colon ("ann:pa:ss" gives user "ann", password "pa:ss"). Stored types
// 0, 1 and 2 show items 2, 3 and 4; type -1 shows item 0 with all fields empty, and the fields are
// editable only from item 2 up.
TEST_F(LoginWindow, ProxyTextsSplitIntoTheirFields) {
  struct Case {
    int storedType;
    const char* proxy;
    const char* credentials;
    int choice;  // combo item shown
    const char* address;
    const char* port;
    const char* user;
    const char* password;
  } cases[] = {
      {0, "10.0.0.1:8080", "ann:pw", 2, "10.0.0.1", "8080", "ann", "pw"},
      {1, "a:b:c", "ann:pa:ss", 3, "a:b", "c", "ann", "pa:ss"},
      // The store keeps a user without ":" as "user:".
      {2, "nocolon", "nocolon", 4, "", "", "nocolon", ""},
      {-1, "10.0.0.1:8080", "ann:pw", 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    // Type 0 is set before the texts and the case's type after them, the same order the read-back
    // in OkStoresTheProxyChoice uses.
    params()->setParamInt(PARAM_PROXY_TYPE, 0);
    params()->setParamText(PARAM_PROXY, c.proxy);
    params()->setParamText(PARAM_PROXYUSERPWD, c.credentials);
    params()->setParamInt(PARAM_PROXY_TYPE, c.storedType);
    // The fields are emptied so that what the page shows comes from the stored settings, not from
    // the previous case.
    for (QLineEdit* e : {dialog_->proxyAddressField(), dialog_->proxyPortField(), dialog_->proxyUserField(),
                         dialog_->proxyPasswordField()})
      e->clear();
    dialog_->settingButton()->click();
    ASSERT_TRUE(dialog_->onServerPage());
    EXPECT_EQ(dialog_->proxyCombo()->currentIndex(), c.choice);
    EXPECT_EQ(dialog_->proxyAddressField()->text().toStdString(), c.address);
    EXPECT_EQ(dialog_->proxyPortField()->text().toStdString(), c.port);
    EXPECT_EQ(dialog_->proxyUserField()->text().toStdString(), c.user);
    EXPECT_EQ(dialog_->proxyPasswordField()->text().toStdString(), c.password);
    EXPECT_EQ(dialog_->proxyAddressField()->isEnabled(), c.choice >= 2);
    dialog_->cancelButton()->click();
  }
}

// OK maps the combo choice to a stored type: 2 gives 0, 1 gives 3, 0 gives -1, 4 gives 2. Address
// and port, and user and password, are joined with ":", so four empty fields store ":" twice;
// choices 0 and 1 leave the stored texts as they were.
TEST_F(LoginWindow, OkStoresTheProxyChoice) {
  params()->setParamText(PARAM_PROXY, "keep:1");
  params()->setParamText(PARAM_PROXYUSERPWD, "keep:pw");
  struct Case {
    int choice;
    int storedType;
    const char* proxy;
    const char* credentials;
  } cases[] = {
      {2, 0, ":", ":"},            // Http with all four fields empty
      {1, 3, "keep:1", "keep:pw"}, // Use Browser leaves the texts
      {0, -1, "keep:1", "keep:pw"},
      {4, 2, "h:9", "u:p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    dialog_->settingButton()->click();
    dialog_->proxyCombo()->setCurrentIndex(c.choice);
    if (c.choice == 4) {
      dialog_->proxyAddressField()->setText("h");
      dialog_->proxyPortField()->setText("9");
      dialog_->proxyUserField()->setText("u");
      dialog_->proxyPasswordField()->setText("p");
    } else {
      for (QLineEdit* e : {dialog_->proxyAddressField(), dialog_->proxyPortField(), dialog_->proxyUserField(),
                           dialog_->proxyPasswordField()})
        e->clear();
    }
    dialog_->okButton()->click();
    EXPECT_EQ(params()->getParamInt(PARAM_PROXY_TYPE), c.storedType);
    // Read back with the type that shows the texts.
    params()->setParamInt(PARAM_PROXY_TYPE, 0);
    EXPECT_EQ(stored(PARAM_PROXY), c.proxy);
    EXPECT_EQ(stored(PARAM_PROXYUSERPWD), c.credentials);
    // The texts go back to their starting values so each case is checked against the same starting
    // point.
    params()->setParamText(PARAM_PROXY, "keep:1");
    params()->setParamText(PARAM_PROXYUSERPWD, "keep:pw");
  }
  // No proxy and the system's proxy empty and lock the fields at once.
  dialog_->settingButton()->click();
  dialog_->proxyCombo()->setCurrentIndex(2);
  EXPECT_EQ(dialog_->proxyAddressField()->text(), "keep");
  dialog_->proxyCombo()->setCurrentIndex(1);
  EXPECT_TRUE(dialog_->proxyAddressField()->text().isEmpty());
  EXPECT_FALSE(dialog_->proxyAddressField()->isEnabled());
  dialog_->cancelButton()->click();
}

// Typing a user name looks up a saved account: "saved" fills in its domain and password and ticks
// the box; "nobody" and "halfsaved", whose record has no domain, leave the fields as they were;
// clearing the name unticks only the box.
TEST_F(LoginWindow, RememberedAccountFillsInAndForgetsWhenNotTicked) {
  params()->setUserPwdDomain("saved", "savedpw1", "savedcorp");
  params()->setUserPwdDomain("halfsaved", "onlypw11", "");
  struct Step {
    const char* user;
    const char* domain;
    const char* password;
    bool remember;
  } steps[] = {
      {"saved", "savedcorp", "savedpw1", true},
      {"nobody", "savedcorp", "savedpw1", true},  // nothing saved: the fields stay
      {"halfsaved", "savedcorp", "savedpw1", true},
      {"", "savedcorp", "savedpw1", false},       // cleared name: only the box goes
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.user);
    dialog_->userField()->setText(s.user);
    EXPECT_EQ(dialog_->domainField()->text().toStdString(), s.domain);
    EXPECT_EQ(dialog_->passwordField()->text().toStdString(), s.password);
    EXPECT_EQ(dialog_->rememberBox()->isChecked(), s.remember);
  }

  // A login with the box ticked remembers the account ...
  fill(kDomain, kUser, kPassword);
  dialog_->rememberBox()->setChecked(true);
  pressLogin();
  // The id must match the one the server gave anna, so the login really went through.
  ASSERT_EQ(OrvaUtil::getUserId(), std::to_string(annaId()));
  std::string pw;
  params()->getUserPassword(kUser, pw);
  EXPECT_EQ(pw, kPassword);
  std::string last;
  params()->getLastUser(last);
  EXPECT_EQ(last, kUser);
  // ... and without it forgets the password and domain again.
  fill(kDomain, kUser, kPassword);
  dialog_->rememberBox()->setChecked(false);
  // This second login, with the box unticked, erases the remembered password; the next steps show
  // the domain is no longer filled in either.
  pressLogin();
  params()->getUserPassword(kUser, pw);
  EXPECT_EQ(pw, "");
  // A different name goes in first, so typing kUser afterwards would have to replace the domain
  // "x1x" if a domain were still remembered.
  fill("x1x", "someone", "whatever1");
  dialog_->userField()->setText(kUser);
  EXPECT_EQ(dialog_->domainField()->text(), "x1x");
  EXPECT_FALSE(dialog_->rememberBox()->isChecked());
  // Logs out and clears the user id so later tests start logged out.
  OrvaUtil::userManager->logout();
  OrvaUtil::setUserId(std::string());
}

TEST_F(LoginWindow, OfferedUpdateIgnoredOrAccepted) {
  server().setUpdateInfo("9.0.0.0", server().baseUrl() + "/orvanta/index.php?r=site/download");
  fill(kDomain, kUser, kPassword);
  // Ignore: stored, the login goes on, the next login is not asked.
  bool asked = false;
  // The watcher is armed before the press because the question is modal; it records that the modal
  // window was the update dialog, then presses Ignore.
  whenModal([&](QWidget* w) {
    asked = w == dialog_->updateDialog();
    dialog_->updateDialog()->ignoreButton()->click();
  });
  size_t before = loginRequests();
  pressLogin();
  EXPECT_TRUE(asked);
  EXPECT_EQ(loginRequests(), before + 1);
  std::string ignored;
  OrvaUtil::versionManager->getIgnoreVersion(ignored);
  EXPECT_EQ(ignored, "9.0.0.0");
  OrvaUtil::userManager->logout();
  before = loginRequests();
  pressLogin();
  EXPECT_EQ(loginRequests(), before + 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  OrvaUtil::userManager->logout();

  // Accept: the page opens, quit() goes out and no login is sent.
  OrvaUtil::versionManager->setIgnoreVersion("1.0.0.0");
  QSignalSpy quit(dialog_.get(), &LoginDialog::quit);
  whenModal([&](QWidget*) { dialog_->updateDialog()->okButton()->click(); });
  before = loginRequests();
  QTest::mouseClick(dialog_->loginButton(), Qt::LeftButton);
  // The version query runs in the background; the question follows it.
  EXPECT_TRUE(waitUntil([&] { return quit.count() == 1; }));
  EXPECT_EQ(loginRequests(), before);
  // opened() reads what the recorder script behind ORVA_OPEN_COMMAND logged, which is the download
  // address the server offered.
  EXPECT_EQ(opened(), server().baseUrl() + "/orvanta/index.php?r=site/download\n");
  EXPECT_FALSE(dialog_->loginButton()->isEnabled());
  OrvaUtil::setUserId(std::string());
}

// The close button hides the dialog and emits quit once; showing it again works, and close() hides
// it as well.
TEST_F(LoginWindow, CloseHidesAndAsksToQuit) {
  QSignalSpy quit(dialog_.get(), &LoginDialog::quit);
  dialog_->closeButton()->click();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(quit.count(), 1);
  dialog_->show();
  EXPECT_TRUE(dialog_->isVisible());
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
}

}  // namespace
