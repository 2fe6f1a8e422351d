// The sync folder dialog: OK makes the folder the sync root, opens the user's
// database and writes the tree's selection; every refusal clears the stored
// folder; Escape and the close question.
#include <gtest/gtest.h>

#include "client/qt_support.h"
#include <json/json.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <filesystem>

#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "client/sync_dialog.h"
#include "client/sync_dir_thread.h"
#include "client/sync_dir_widget.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/text.h"
#include "support/test_env.h"
#include "sync_fixture.h"

namespace {

// The sync folder as stored by the parameter manager. The refusal checks compare it separately
// from OrvaUtil::getSyncDir, which holds the client's own copy.
std::string storedSyncDir() { return OrvaUtil::paramManager->getSyncDir(); }

// Waits until the tree reports loaded and its loader thread has stopped, then runs the events the
// loader queued so their results reach the tree.
void waitLoaded(SyncDialog& d) {
  ASSERT_TRUE(synctest::waitUntil(
      [&] { return d.folderTree()->isLoaded() && !d.folderTree()->loader()->isRunning(); }));
  QCoreApplication::processEvents();
}

// The option table as "path=option" lines, in row order.
std::string optionRows() {
  Json::Value* all = nullptr;
  int err = 0;
  std::string out;
  if (OrvaUtil::localStore->getAllItems("ov_cm_option_sync", &all, &err) && all)
    for (const Json::Value& r : *all) out += r["file_path"].asString() + "=" + r["option"].asString() + "\n";
  OrvaUtil::localStore->freeResult(&all);
  return out;
}

// Clicks the button with the text in the next modal message box.
void answerNextQuestion(const QString& button) {
  // A zero timer runs the lambda from the message box's own modal loop, so the box is the active
  // modal widget by then.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == button) b->click();
  });
}

// Before any OK, the field proposes a folder under the user's documents and the dialog is not
// accepted.
TEST(SyncDialog, StartsWithTheDocumentsFolder) {
  SyncDialog d;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(d.folderField()->text(), docs + "/澜汐云盘");
  EXPECT_FALSE(d.isAccepted());
}

TEST(SyncDialog, OkMakesTheFolderTheRootAndWritesTheSelection) {
  synctest::clearSelectionRows();
  orvatest::TempDir base("dialog");
  const std::string folder = base / "deep/er/澜汐云盘";
  SyncDialog d;
  d.show();
  waitLoaded(d);
  // Leave photos out.
  QTreeWidgetItem* photos = synctest::child(d.folderTree()->ownRoot(), "photos");
  ASSERT_NE(photos, nullptr);
  // Unchecking photos makes the own root partly checked, so it is stored with option 2, while
  // photos and its child are stored with 0.
  photos->setCheckState(0, Qt::Unchecked);

  d.folderField()->setText(QString::fromStdString(folder));
  QTest::mouseClick(d.okButton(), Qt::LeftButton);
  EXPECT_TRUE(d.isAccepted());
  EXPECT_FALSE(d.isVisible());
  // Acceptance hides the dialog and empties both the field and the message.
  EXPECT_TRUE(d.folderField()->text().isEmpty());
  EXPECT_TRUE(d.messageLabel()->text().isEmpty());
  // The folder is created together with its missing parents and the three top folders below it.
  for (const char* top : {"", "/我的文件", "/我接收的共享", "/组文件"})
    EXPECT_TRUE(std::filesystem::is_directory(folder + top)) << top;
  EXPECT_EQ(storedSyncDir(), folder);
  EXPECT_EQ(OrvaUtil::getSyncDir(), folder);
  EXPECT_TRUE(OrvaUtil::localStore->isOpen());
  const std::string rows = optionRows();
  for (const char* line : {"/我的文件=2\n", "/我的文件/photos=0\n", "/我的文件/photos/new=0\n", "/我的文件/docs/reports/q1=1\n",
                           "/我接收的共享/carol/proj=1\n", "/组文件/dev/design/ui=1\n"})
    EXPECT_NE(rows.find(line), std::string::npos) << line << rows;
  // Clears the selection rows so later tests start from an empty table.
  synctest::clearSelectionRows();
}

TEST(SyncDialog, EveryRefusalClearsTheStoredFolder) {
  orvatest::TempDir base("refused");
  orvatest::writeFile(base / "file", "x");
  const synctest::Accounts& a = synctest::accounts();
  struct Case {
    std::string field;
    QString message;
    bool unopenableDb;
  };
  const std::vector<Case> cases = {
      {"", "directory field is blank.", false},
      {"/", "the directory is error.", false},
      {"relative/folder", "the directory is error.", false},
      {base / "file/sub", "invalid directory.", false},
      {base / "root4", "open database error.", true},
  };
  // Each case uses a fresh dialog, and its message is checked against the expected English text.
  for (const Case& c : cases) {
    SyncDialog d;
    d.show();
    waitLoaded(d);
    // For the database case, switches to another user and puts a directory where that user's
    // database file would be, so opening it cannot succeed.
    if (c.unopenableDb) {
      // Another user whose database file cannot be opened.
      ASSERT_TRUE(OrvaUtil::closeDb());
      ASSERT_TRUE(OrvaUtil::paramManager->setUserId(a.dave));
      OrvaUtil::setUserId(std::to_string(a.dave));
      std::wstring dir;
      OrvaUtil::paramManager->getUserDirW(dir);
      std::filesystem::create_directories(platform::wideToUtf8(dir) + "/" + std::to_string(a.dave) + ".db/x");
    }
    // A folder is stored before each click so the test can see every refusal clear it.
    ASSERT_TRUE(OrvaUtil::paramManager->setSyncDir(base / "before"));
    d.folderField()->setText(QString::fromStdString(c.field));
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    EXPECT_EQ(d.messageLabel()->text(), c.message) << c.field;
    EXPECT_EQ(storedSyncDir(), "") << c.field;
    EXPECT_FALSE(d.isAccepted()) << c.field;
    EXPECT_TRUE(d.isVisible()) << c.field;
    // This refusal comes after the folder was set up, so the client's folder and the open store
    // are dropped as well. The test then switches back to ann and reopens her database for the
    // following tests.
    if (c.unopenableDb) {
      // The folder had been set up already; the client forgets it too.
      EXPECT_TRUE(d.folderField()->text().isEmpty());
      EXPECT_EQ(OrvaUtil::getSyncDir(), "");
      EXPECT_FALSE(OrvaUtil::localStore->isOpen());
      ASSERT_TRUE(OrvaUtil::paramManager->setUserId(a.ann));
      OrvaUtil::setUserId(std::to_string(a.ann));
      ASSERT_TRUE(OrvaUtil::openDb());
    } else {
      // Earlier refusals keep the typed text in the field.
      EXPECT_EQ(d.folderField()->text().toStdString(), c.field);
    }
  }
  // The relative folder was never created in the working folder.
  EXPECT_FALSE(orvatest::exists("relative"));
}

TEST(SyncDialog, EscapeEndsAModalRunWithoutConfigError) {
  SyncDialog d;
  QSignalSpy configError(&d, &SyncDialog::configError);
  d.resetAccepted();
  // The zero timer fires inside exec's modal loop, so Escape reaches the running dialog and ends
  // exec.
  QTimer::singleShot(0, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
  d.exec();
  EXPECT_FALSE(d.isAccepted());
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(configError.count(), 0);
  // The loader thread must stop before the dialog is destroyed.
  ASSERT_TRUE(synctest::waitUntil([&] { return !d.folderTree()->loader()->isRunning(); }));
}

TEST(SyncDialog, TheCloseQuestionsFirstButtonEmitsConfigErrorOnce) {
  SyncDialog d;
  QSignalSpy configError(&d, &SyncDialog::configError);
  d.show();
  // Cancel in the close question keeps the dialog open with no signal; OK then hides it and emits
  // configError once.
  answerNextQuestion("Cancel");
  d.closeButton()->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(configError.count(), 0);

  answerNextQuestion("OK");
  d.closeButton()->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(d.isAccepted());
  EXPECT_EQ(configError.count(), 1);
  // A close event only hides: the dialog can be shown again.
  d.show();
  d.close();
  EXPECT_FALSE(d.isVisible());
  ASSERT_TRUE(synctest::waitUntil([&] { return !d.folderTree()->loader()->isRunning(); }));
}

TEST(SyncDialog, ScreenshotsWithALoadedTree) {
  for (const char* lang : {"zh", "en"}) {
    QTranslator translator;
    // Each language's translator is loaded from resources and removed after its screenshot, so the
    // next language starts clean; the OK button's text shows which translation applied.
    ASSERT_TRUE(translator.load(QString(":/Orva/orva_%1.qm").arg(lang)));
    QCoreApplication::installTranslator(&translator);
    SyncDialog d;
    d.show();
    waitLoaded(d);
    d.folderTree()->tree()->expandAll();
    qttest::saveScreenshot(&d, std::string("sync_dialog_") + lang);
    EXPECT_EQ(d.okButton()->text(), std::string(lang) == "zh" ? "确定" : "OK");
    QCoreApplication::removeTranslator(&translator);
  }
}

}  // namespace
