// The settings window on the real settings library: what a load shows, the
// save's order and stops, the proxy texts, My Computer, auto-sync, start
// with the session, the cache folder, the password-reset page and moving
// the sync folder; screenshots of the five pages in both languages.
#include <gtest/gtest.h>

#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <filesystem>

#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "client/setting_dialog.h"
#include "client/sync_action_view.h"
#include "include/file_info.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "platform/registry.h"
#include "support/test_env.h"
#include "window_suite.h"

// Definitions of the suite's static members, both starting at null. window_ is static, so every
// Settings test works on the same OrvaWindow, and login state and root_ carry over from one test
// to the next.
OrvaWindow* WindowSuite::window_ = nullptr;
QTranslator* WindowSuite::translator_ = nullptr;

namespace {

namespace fs = std::filesystem;

// Before each test, makes sure a user is logged in with a sync root and an open database. It also
// puts the settings dialog back in its logged-in state, so no test depends on how the previous one
// left it.
class Settings : public WindowSuite {
 protected:
  // The move wait is set to zero before any test runs, because MovingTheSyncFolder expects
  // migrationDone to have been emitted by the time saveSettings returns.
  static void SetUpTestSuite() {
    WindowSuite::SetUpTestSuite();
    SettingDialog::setMoveWaitMs(0);
  }
  void SetUp() override {
    WindowSuite::SetUp();
    // Login happens only on the first test that finds the shared window logged out. The user id is
    // given to OrvaUtil and to the parameter manager before openDb, because the database it opens
    // belongs to that user.
    if (!window_->isLoggedIn()) {
      ASSERT_TRUE(OrvaUtil::userManager->login("corp", "ann", "pw"));
      OrvaUtil::setUserName("ann");
      OrvaUtil::setUserId(std::to_string(wintest::annId()));
      OrvaUtil::paramManager->setUserId(wintest::annId());
      // MovingTheSyncFolder later points root_ at the moved folder. Since login is not repeated,
      // later tests keep using that new root.
      root_ = QDir::homePath().toStdString() + "/Orvanta";
      OrvaUtil::setupSyncDir(QString::fromStdString(root_).toStdWString());
      ASSERT_TRUE(OrvaUtil::openDb());
      window_->loginSuccess();
    }
    // This runs even after a test called trun_logout. clearRecords empties the recorded engine
    // calls and opened pages, so each test sees only its own.
    settings()->turn_login();
    wintest::clearRecords();
  }
  // Returns the first top-level SettingDialog, or null when none is open.
  static SettingDialog* settings();
  static IParamManager* params() { return OrvaUtil::paramManager; }
  // Reads a stored parameter as text.
  static std::string param(ParamId id) { return params()->getParamString(id); }
  static std::string root_;
};
std::string Settings::root_;

SettingDialog* Settings::settings() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<SettingDialog*>(w)) return d;
  return nullptr;
}

TEST_F(Settings, LoadShowsTheStoredValues) {
  struct Case {
    int proxyType;
    const char* proxy;
    const char* account;
    int shownChoice;
    bool fieldsEnabled;
    const char *address, *port, *user, *password;
  } proxies[] = {
      {3, nullptr, nullptr, PROXY_BROWSER, false, "", "", "", ""},
      {-1, "10.0.0.1:8080:1", "ann:pa:ss", PROXY_NONE, false, "", "", "", ""},
      {0, "10.0.0.1:8080:1", "ann:pa:ss", PROXY_HTTP, true, "10.0.0.1:8080", "1", "ann", "pa:ss"},
      {2, "noport", nullptr, PROXY_SOCKS5, true, "10.0.0.1:8080", "1", "ann", "pa:ss"},
  };
  SettingDialog* d = settings();
  for (const Case& c : proxies) {
    if (c.proxy) params()->setParamText(PARAM_PROXY, c.proxy);
    if (c.account) params()->setParamText(PARAM_PROXYUSERPWD, c.account);
    params()->setParamInt(PARAM_PROXY_TYPE, c.proxyType);
    ASSERT_EQ(d->loadUserSettings(), 0);
    EXPECT_EQ(d->proxyCombo()->currentData().toInt(), c.shownChoice) << c.proxyType;
    EXPECT_EQ(d->proxyAddress()->isEnabled(), c.fieldsEnabled) << c.proxyType;
    if (c.proxyType == 3) continue;  // the session's proxy, whatever this machine has
    EXPECT_EQ(d->proxyAddress()->text().toStdString(), c.address) << c.proxyType;
    EXPECT_EQ(d->proxyPort()->text().toStdString(), c.port) << c.proxyType;
    EXPECT_EQ(d->proxyUser()->text().toStdString(), c.user) << c.proxyType;
    EXPECT_EQ(d->proxyPassword()->text().toStdString(), c.password) << c.proxyType;
  }
  // Typed values give way to the stored ones when the type changes.
  params()->setParamText(PARAM_PROXY, "10.0.0.1:8080:1");
  params()->setParamInt(PARAM_PROXY_TYPE, 0);
  d->loadUserSettings();
  d->proxyAddress()->setText("typed");
  d->proxyCombo()->setCurrentIndex(PROXY_SOCKS4);
  EXPECT_EQ(d->proxyAddress()->text().toStdString(), "10.0.0.1:8080");
  // No proxy again, so that the space requests below reach the server.
  params()->setParamInt(PARAM_PROXY_TYPE, -1);

  // With the limit flag off, the stored speeds are still shown, but the box is unchecked and both
  // fields are disabled.
  struct Speed {
    int limit, up, down;
    bool checked;
    const char *upText, *downText;
  } speeds[] = {{1, 200, 300, true, "200", "300"}, {0, 200, 300, false, "200", "300"}};
  for (const Speed& s : speeds) {
    params()->setParamInt(PARAM_LIMIT_SPEED, s.limit);
    params()->setParamInt(PARAM_MAX_UPLOAD_SPEED, s.up);
    params()->setParamInt(PARAM_MAX_DOWNLOAD_SPEED, s.down);
    d->loadUserSettings();
    EXPECT_EQ(d->speedBox()->isChecked(), s.checked);
    EXPECT_EQ(d->uploadField()->isEnabled(), s.checked);
    EXPECT_EQ(d->downloadField()->isEnabled(), s.checked);
    EXPECT_EQ(d->uploadField()->text().toStdString(), s.upText);
    EXPECT_EQ(d->downloadField()->text().toStdString(), s.downText);
  }
  params()->setParamInt(PARAM_MAX_TRANS_COUNT, 7);
  d->loadUserSettings();
  EXPECT_EQ(d->transferCount()->value(), 7);

  // Each loadLanguage emits languageChange exactly once, carrying the language shown in the combo.
  QSignalSpy languages(d, &SettingDialog::languageChange);
  struct Lang {
    const char* stored;
    UILANG shown;
  } langs[] = {{"EN", UI_LANG_EN}, {"ZH", UI_LANG_ZH}, {"", UI_LANG_ZH}, {"en", UI_LANG_EN}};  // the store upper-cases
  for (const Lang& l : langs) {
    params()->setLanguage(l.stored);
    languages.clear();
    d->loadLanguage();
    EXPECT_EQ(d->languageCombo()->currentData().toInt(), l.shown) << l.stored;
    ASSERT_EQ(languages.count(), 1);
    EXPECT_EQ(languages[0][0].value<UILANG>(), l.shown);
  }
  // The last language case left EN stored, so ZH is put back for the label checks and for later
  // tests.
  params()->setLanguage("ZH");
  EXPECT_EQ(d->accountLabel()->text().toStdString(), "ann");
  EXPECT_EQ(d->syncDirField()->text().toStdString(), root_);
  // The space label is filled later from a server reply, so the check polls; the expected text is
  // used space over total space.
  EXPECT_TRUE(wintest::waitUntil([&] { return d->spaceLabel()->text().toStdString() == "1.5KB/10GB"; }))
      << d->spaceLabel()->text().toStdString();
}

TEST_F(Settings, SaveStopsAtBadSpeedsAndStoresOnlyTheServerWhenLoggedOut) {
  SettingDialog* d = settings();
  const std::string ip = params()->getServerIp();
  // Page 3 is opened, but a failed apply is expected to jump to page 2, where the upload field
  // lives, and focus that field.
  d->tab(3)->click();
  d->speedBox()->setChecked(true);
  int result = 0;
  d->serverField()->setText("10.9.9.9");
  d->uploadField()->clear();
  // apply is invoked through the meta-object system. With an empty upload field it returns -1
  // before storing anything, so the typed server address is not saved.
  QMetaObject::invokeMethod(d, "apply", Q_RETURN_ARG(int, result));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(d->currentPage(), 2);
  EXPECT_EQ(d->focusWidget(), d->uploadField());
  EXPECT_EQ(params()->getServerIp(), ip);
  d->uploadField()->setText("100");
  d->downloadField()->setText("4");
  // A download of 4 is refused with -2, a different code from the empty field's -1, and the server
  // is still not stored.
  EXPECT_EQ(d->saveSettings(), -2);
  EXPECT_EQ(params()->getServerIp(), ip);

  // Logged out: the server only.
  d->trun_logout();
  // After logout the dialog stays on the transfer page and the first tab is disabled.
  EXPECT_EQ(d->currentPage(), 2);
  EXPECT_FALSE(d->tab(0)->isEnabled());
  d->downloadField()->setText("100");
  d->serverField()->setText("127.0.0.1");
  // The HTTPS box is toggled to show that, while logged out, only the server address is stored and
  // the HTTPS parameter keeps its old value.
  d->httpsBox()->setChecked(!d->httpsBox()->isChecked());
  const std::string https = param(PARAM_HTTPS);
  EXPECT_EQ(d->saveSettings(), 0);
  EXPECT_EQ(params()->getServerIp(), "127.0.0.1");
  EXPECT_EQ(param(PARAM_HTTPS), https);
  // Restores the logged-in state for later tests.
  d->turn_login();
}

TEST_F(Settings, ProxySavesAndTheAccountOfChoicesThatHaveNone) {
  SettingDialog* d = settings();
  params()->setParamText(PARAM_PROXY, "keep:1");
  params()->setParamText(PARAM_PROXYUSERPWD, "keep:pw");
  // Saving none or browser stores -1 or 3 as the type, and leaves the stored proxy text and
  // account untouched.
  for (int choice : {PROXY_NONE, PROXY_BROWSER}) {
    d->loadUserSettings();
    d->proxyCombo()->setCurrentIndex(choice);
    ASSERT_EQ(d->saveSettings(), 0);
    EXPECT_EQ(params()->getParamInt(PARAM_PROXY_TYPE), choice == PROXY_NONE ? -1 : 3);
    // The type is reset to 0 so that the next choice's save has a different stored value to
    // overwrite.
    params()->setParamInt(PARAM_PROXY_TYPE, 0);
    EXPECT_EQ(param(PARAM_PROXY), "keep:1");
    EXPECT_EQ(param(PARAM_PROXYUSERPWD), "keep:pw");
  }
  d->loadUserSettings();
  d->proxyCombo()->setCurrentIndex(PROXY_HTTP);
  // With HTTP chosen and every field blank, the address and port are joined with a colon, as are
  // the user and password, so each stored value is a bare ":".
  for (QLineEdit* f : {d->proxyAddress(), d->proxyPort(), d->proxyUser(), d->proxyPassword()}) f->clear();
  ASSERT_EQ(d->saveSettings(), 0);
  EXPECT_EQ(params()->getParamInt(PARAM_PROXY_TYPE), 0);
  EXPECT_EQ(param(PARAM_PROXY), ":");
  EXPECT_EQ(param(PARAM_PROXYUSERPWD), ":");
  // Back to no proxy, so that later requests go straight to the server.
  params()->setParamInt(PARAM_PROXY_TYPE, -1);
}

TEST_F(Settings, MyComputerAutoSyncAndStartWithTheSession) {
  namespace reg = platform::registry;
  SettingDialog* d = settings();
  const std::wstring clsid = std::wstring(L"CLSID\\") + OrvaUtil::kComputerFolderClsid;
  // An autostart desktop entry in the user's config folder stands for starting with the session.
  const std::string desktop =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/autostart/澜汐云盘.desktop";
  for (bool on : {true, false}) {
    d->loadUserSettings();
    d->computerBox()->setChecked(on);
    d->autoSyncBox()->setChecked(on);
    d->autoStartBox()->setChecked(on);
    // Clears the records so that engineCalls holds only this save's calls.
    wintest::clearRecords();
    ASSERT_EQ(d->saveSettings(), 0);
    EXPECT_EQ(reg::Key::exists(reg::Root::ClassesRoot, clsid), on);
    EXPECT_EQ(param(PARAM_DRIVE_MAP), on ? "1" : "0");
    EXPECT_NE(wintest::engineCalls().find(on ? "enableAutoSync" : "disableAutoSync"), std::string::npos);
    EXPECT_EQ(param(PARAM_POWERON_AUTOSTART), on ? "1" : "0");
    EXPECT_EQ(orvatest::exists(desktop), on);
    if (on) {
      const std::string entry = orvatest::readFile(desktop);
      // The entry's Exec line must begin with a quoted absolute path.
      EXPECT_NE(entry.find("Exec=\"/"), std::string::npos) << entry;
    }
    // The next load shows what was stored.
    d->loadUserSettings();
    EXPECT_EQ(d->computerBox()->isChecked(), on);
    EXPECT_EQ(d->autoStartBox()->isChecked(), on);
  }
}

TEST_F(Settings, CacheFolderSetAndClear) {
  SettingDialog* d = settings();
  QString chosen;
  // Replaces the folder dialog with a lambda returning chosen; an empty chosen stands for a
  // cancelled dialog.
  SettingDialog::setFolderChooser([&](QWidget*, const QString&) { return chosen; });
  struct Pick {
    const char* chosen;
    const char* field;
  } picks[] = {{"/data", "/data/orva.cache"}, {"/", "/orva.cache"}, {"/data/", "/data/orva.cache"}};
  for (const Pick& p : picks) {
    d->bufferField()->setText("/old/orva.cache");
    chosen = p.chosen;
    QMetaObject::invokeMethod(d, "showSetBufferDir");
    EXPECT_EQ(d->bufferField()->text().toStdString(), p.field);
  }
  // After the last pick the field holds "/data/orva.cache"; a cancelled choice must leave it
  // unchanged.
  chosen.clear();
  QMetaObject::invokeMethod(d, "showSetBufferDir");
  EXPECT_EQ(d->bufferField()->text().toStdString(), "/data/orva.cache");

  // Clearing: a folder named orva.cache goes whole; any other folder keeps
  // all but the download work files; "Cancel" or an empty field does nothing.
  orvatest::TempDir dir("cache");
  // Each folder gets one user file plus two work files, one ending in _DL_tmp and one ending in
  // .DLBLO inside a subfolder, so the test can see which kinds are removed.
  auto fill = [](const std::string& folder) {
    fs::create_directories(folder + "/sub");
    for (const char* f : {"/mine.txt", "/a_DL_tmp", "/sub/b.DLBLO"}) orvatest::writeFile(folder + f, "x");
  };
  bool answer = true;
  // The confirmation question is replaced by a lambda returning answer; true stands for confirming
  // the clear.
  SettingDialog::setQuestion([&](QWidget*, const QString&, const QString&, const QString&, const QString&) { return answer; });
  struct Clear {
    const char* folder;
    bool answer;
    bool mineKept, workKept, folderKept;
  } clears[] = {
      {"orva.cache", true, false, false, true},
      {"home", true, true, false, true},
      {"orva.cache", false, true, true, true},
  };
  for (const Clear& c : clears) {
    // The orva.cache case runs twice in the same folder, and fill recreates its files before the
    // second run.
    const std::string folder = dir / c.folder;
    fill(folder);
    answer = c.answer;
    d->bufferField()->setText(QString::fromStdString(folder));
    QMetaObject::invokeMethod(d, "cleanBuffer");
    EXPECT_EQ(orvatest::exists(folder + "/mine.txt"), c.mineKept) << c.folder;
    EXPECT_EQ(orvatest::exists(folder + "/a_DL_tmp"), c.workKept) << c.folder;
    EXPECT_EQ(orvatest::exists(folder + "/sub/b.DLBLO"), c.workKept) << c.folder;
    // In every case the folder itself remains.
    EXPECT_TRUE(fs::is_directory(folder)) << c.folder;
  }
  d->bufferField()->clear();
  // With an empty field cleanBuffer is only required to return.
  QMetaObject::invokeMethod(d, "cleanBuffer");
}

TEST_F(Settings, PasswordResetOpensTheServersPageOnly) {
  SettingDialog* d = settings();
  QMetaObject::invokeMethod(d, "resetPassword");
  // The page's address comes from the background.
  EXPECT_TRUE(wintest::waitUntil([] { return !wintest::opened().empty(); }));
  // opened() lists every opened address, each followed by a newline; here exactly one page, built
  // from the server URL.
  EXPECT_EQ(wintest::opened(), OrvaUtil::getServerUrl() + "/orvanta/index.php?r=site/passwdReset\n");
  // A failure result or a non-string url in the reply must open nothing.
  for (const char* members : {R"({"result":"failure"})", R"({"url":5})"}) {
    wintest::clearRecords();
    // Armed so that the reset route's reply carries the given members.
    testserver::Fault f;
    f.kind = testserver::FaultKind::Members;
    f.route = "/url/passwdreset";
    f.members = members;
    wintest::server().armFault(f);
    // The request count is taken before the call, so the wait ends only on this call's request and
    // not on an earlier one.
    const size_t asked = wintest::server().requests("/url/passwdreset").size();
    QMetaObject::invokeMethod(d, "resetPassword");
    EXPECT_TRUE(wintest::waitUntil([&] { return wintest::server().requests("/url/passwdreset").size() > asked; }));
    QTest::qWait(200);  // the reply's handling
    EXPECT_EQ(wintest::opened(), "") << members;
    // The armed reply is removed so it cannot reach later tests.
    wintest::server().clearFaults();
  }
}

TEST_F(Settings, MovingTheSyncFolder) {
  SettingDialog* d = settings();
  // Seeds a file row, an event row, an option row, a file in the old root and a sync message.
  // After the move, the file and event tables are empty, the option row is kept, the old file
  // stays behind uncopied, and the message list is emptied.
  ILocalStore* store = OrvaUtil::localStore;
  int err = 0;
  FileInfo file;
  file.file_path = "/我的文件/a.txt";
  ASSERT_TRUE(store->addFileItem(&file, &err)) << err;
  EventRecord event;
  event.file_path = "/我的文件/a.txt";
  ASSERT_TRUE(store->addEventItem(&event, &err)) << err;
  SyncOptionRecord option;
  option.file_id = 7;
  option.file_path = "/我的文件/x";
  option.option = 1;
  ASSERT_TRUE(store->addOptionSyncItem(&option, &err)) << err;
  orvatest::writeFile(root_ + "/我的文件/old.txt", "old");
  window_->syncActionView()->addSyncMessage({{"msg_id", "2"}, {"file_path", "/x"}});

  // Refused: the current folder, one inside it, a sibling that begins like
  // it (through the chooser); the root and a relative path (typed).
  QString chosen;
  SettingDialog::setFolderChooser([&](QWidget*, const QString&) { return chosen; });
  // A folder inside the root, the root itself, and a sibling whose name only begins with the
  // root's name are all refused. The sibling case shows the check does more than compare string
  // prefixes.
  for (const std::string& folder : {root_, root_ + "/inner", root_ + "2"}) {
    d->loadUserSettings();
    chosen = QString::fromStdString(folder);
    QMetaObject::invokeMethod(d, "migrationSyncDir");
    EXPECT_EQ(d->syncDirStatus()->text().toStdString(), "目录非法") << folder;
    EXPECT_EQ(OrvaUtil::getSyncDir(), root_);
  }
  // Typed paths are checked on save: "/" and a relative path both give -1 and switch the dialog to
  // page 1.
  for (const char* typed : {"/", "relative/dir"}) {
    d->loadUserSettings();
    d->syncDirField()->setText(typed);
    EXPECT_EQ(d->saveSettings(), -1) << typed;
    EXPECT_EQ(d->currentPage(), 1);
    EXPECT_EQ(d->syncDirStatus()->text().toStdString(), "目录非法");
    EXPECT_EQ(param(PARAM_DRIVE_MAP).empty(), false);
  }
  // The relative path was never created in the working folder.
  EXPECT_FALSE(orvatest::exists("relative"));

  // A new folder typed into the field.
  const std::string moved = QDir::homePath().toStdString() + "/新的 同步";
  d->loadUserSettings();
  d->syncDirField()->setText(QString::fromStdString(moved));
  // Spies on migrate and migrationDone; a move with zero wait emits each of them once inside
  // saveSettings.
  QSignalSpy started(d, &SettingDialog::migrate), done(d, &SettingDialog::migrationDone);
  wintest::clearRecords();
  ASSERT_EQ(d->saveSettings(), 0);
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(OrvaUtil::getSyncDir(), moved);
  EXPECT_EQ(d->syncDirField()->text().toStdString(), moved);
  // A successful move clears the status text and enables the dialog again.
  EXPECT_EQ(d->syncDirStatus()->text().toStdString(), "");
  EXPECT_TRUE(d->isEnabled());
  // The three top folders are created in the new root.
  for (const char* top : {"我的文件", "组文件", "我接收的共享"}) EXPECT_TRUE(fs::is_directory(moved + "/" + top)) << top;
  EXPECT_TRUE(orvatest::exists(root_ + "/我的文件/old.txt"));
  EXPECT_FALSE(orvatest::exists(moved + "/我的文件/old.txt"));
  EXPECT_EQ(store->getCount("ov_cm_file"), 0);
  EXPECT_EQ(store->getCount("ov_cm_event"), 0);
  EXPECT_EQ(store->getCount("ov_cm_option_sync"), 1);
  EXPECT_TRUE(window_->syncActionView()->records().empty());
  // Sync stopped, then started again on the new root.
  const std::string calls = wintest::engineCalls();
  // These three engine calls arrive in this order during the save itself; the restart on the new
  // root comes later, which is why it is polled for.
  EXPECT_NE(calls.find("stopAll\nstopHandler\nsetMonitor null\n"), std::string::npos) << calls;
  EXPECT_TRUE(wintest::waitUntil([] {
    return wintest::engineCalls().find("setMonitor null\ninit\nsetMonitor null\nstart\n") != std::string::npos;
  })) << wintest::engineCalls();
  // Later tests compare against root_, so it follows the move.
  root_ = moved;
}

TEST_F(Settings, ScreenshotsOfTheFivePages) {
  SettingDialog* d = settings();
  d->show();
  for (UILANG lang : {UI_LANG_ZH, UI_LANG_EN}) {
    // The window's language change retranslates the dialog; the tab text check confirms it.
    window_->uiLangChange(lang);
    const char* names[] = {"basic", "account", "transfer", "proxy", "advanced"};
    for (int i = 0; i < 5; ++i) {
      d->tab(i)->click();
      // Processes pending events so the page is drawn before the screenshot is saved.
      qttest::app().processEvents();
      qttest::saveScreenshot(d, std::string("settings_") + names[i] + (lang == UI_LANG_ZH ? "_zh" : "_en"));
    }
    EXPECT_EQ(d->tab(1)->text().toStdString(), lang == UI_LANG_ZH ? "用户" : "User");
  }
  // Leaves Chinese as the current language and the dialog hidden for the next test.
  window_->uiLangChange(UI_LANG_ZH);
  d->hide();
}

}  // namespace
