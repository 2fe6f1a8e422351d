// The update question and the about window, offscreen, in both languages.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "client/about_dialog.h"
#include "client/check_update_dialog.h"
#include "client/image_buttons.h"
#include "client/orva_util.h"
#include "client_fixture.h"
#include "qt_support.h"

namespace {

// Makes sure the one process-wide QApplication exists before any dialog is built.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { qttest::app(); }
};

// Presses and releases the left button at (3, 3) with synthetic events, so the button reacts
// through its mouse handlers rather than through QAbstractButton::click().
void clickStatusButton(StatusButton* b) {
  qttest::mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, {3, 3}, b->mapToGlobal(QPoint(3, 3)));
  qttest::mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {3, 3}, b->mapToGlobal(QPoint(3, 3)));
}

// Each answer is given from inside exec()'s own loop. The log must hold exactly the expected
// number of ignoreVersion emissions, and all of them must come before "returned", which means the
// signal is emitted before exec() returns.
TEST_F(DialogTest, OnlyOkAcceptsAndIgnoreSignalsOnceBeforeTheRunEnds) {
  struct Case {
    const char* answer;
    std::function<void(CheckUpdateDialog&)> act;
    int result;
    int ignoreSignals;
  };
  const std::vector<Case> cases = {
      {"ok", [](CheckUpdateDialog& d) { d.okButton()->click(); }, QDialog::Accepted, 0},
      {"cancel", [](CheckUpdateDialog& d) { d.cancelButton()->click(); }, QDialog::Rejected, 0},
      {"close", [](CheckUpdateDialog& d) { clickStatusButton(d.closeButton()); }, QDialog::Rejected, 0},
      {"ignore", [](CheckUpdateDialog& d) { d.ignoreButton()->click(); }, QDialog::Rejected, 1},
      {"escape",
       [](CheckUpdateDialog& d) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&d, &esc);
       },
       QDialog::Rejected, 0},
  };
  CheckUpdateDialog dialog;  // one instance, asked again and again
  std::vector<std::string> order;
  QObject::connect(&dialog, &CheckUpdateDialog::ignoreVersion, [&] { order.push_back("ignoreVersion"); });
  for (const Case& c : cases) {
    order.clear();
    // A zero-delay timer fires only after exec() has started its event loop, so the answer reaches
    // a shown, modal dialog. The reference to `c` stays valid because exec() blocks until the
    // lambda has run.
    QTimer::singleShot(0, [&] { c.act(dialog); });
    const int result = dialog.exec();
    order.push_back("returned");
    EXPECT_EQ(result, c.result) << c.answer;
    // Every entry except the trailing "returned" is an ignoreVersion emission. For example, the
    // ignore case logs {"ignoreVersion", "returned"}: size 2, minus 1, gives 1.
    EXPECT_EQ(static_cast<int>(order.size()) - 1, c.ignoreSignals) << c.answer;
    EXPECT_EQ(order.back(), "returned");
    // Reusing one instance checks that every way out hides the dialog, so the next exec() starts
    // from a hidden dialog.
    EXPECT_FALSE(dialog.isVisible());
  }
}

// The dialog is built while Chinese is installed. That translator is removed at the end of the
// block, English is installed, and a LanguageChange is sent by hand, yet every text must still be
// the one chosen at construction.
TEST_F(DialogTest, UpdateQuestionKeepsTheLanguageItWasBuiltIn) {
  std::unique_ptr<CheckUpdateDialog> dialog;
  {
    qttest::Language zh("zh");
    ASSERT_TRUE(zh.loaded());
    dialog = std::make_unique<CheckUpdateDialog>();
    qttest::saveScreenshot(dialog.get(), "update_question_zh");
  }
  qttest::Language en("en");
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(dialog.get(), &change);
  EXPECT_EQ(dialog->findChild<QLabel*>("labelOne")->text(), "  标题");
  EXPECT_EQ(dialog->okButton()->text(), "是");
  EXPECT_EQ(dialog->ignoreButton()->text(), "忽略");
  EXPECT_EQ(dialog->closeButton()->toolTip(), "关闭");

  // A dialog built after English is installed takes the English texts.
  CheckUpdateDialog english;
  qttest::saveScreenshot(&english, "update_question_en");
  EXPECT_EQ(english.findChild<QLabel*>("labelOne")->text(), "  title");
  EXPECT_EQ(english.cancelButton()->text(), "cancel");
  // Three QPushButtons share the object name pushButtonTwo, and findChildren returns every child
  // with that name.
  EXPECT_EQ(english.findChildren<QPushButton*>("pushButtonTwo").size(), 3);
}

TEST_F(DialogTest, UpdateQuestionMovesOnlyWithALeftDrag) {
  CheckUpdateDialog dialog;
  dialog.move(300, 200);
  dialog.show();
  // A right-button drag by (40, 30) must leave the dialog where it is. The same left-button drag
  // moves it from (300, 200) to (340, 230).
  qttest::drag(&dialog, Qt::RightButton, {50, 60}, dialog.mapToGlobal(QPoint(50, 60)) + QPoint(40, 30));
  EXPECT_EQ(dialog.pos(), QPoint(300, 200));
  qttest::drag(&dialog, Qt::LeftButton, {50, 60}, dialog.mapToGlobal(QPoint(50, 60)) + QPoint(40, 30));
  EXPECT_EQ(dialog.pos(), QPoint(340, 230));
  dialog.hide();
}

// --- about ------------------------------------------------------------------------

class AboutTest : public DialogTest {
 protected:
  // The real settings library gives the installed version (version.ini of the program folder).
  void SetUp() override {
    DialogTest::SetUp();
    // Loads the client's modules from the fixture's program folder, which holds the settings
    // library.
    OrvaUtil::loadModules();
  }
  void TearDown() override { OrvaUtil::unloadModules(); }
  QString text(AboutDialog& d, const char* label) { return d.findChild<QLabel*>(label)->text(); }

  // Members are built with the fixture, before SetUp runs, so the program folder and its library
  // exist by the time loadModules is called.
  clienttest::ProgramFolder program_{orvatest::binDir(), {"libOV_SysConfig.so"}};
};

TEST_F(AboutTest, ShowsNameEditionAndTheInstalledVersionInBothLanguages) {
  // The version texts below need the version manager that loadModules sets up.
  ASSERT_NE(OrvaUtil::versionManager, nullptr);
  {
    qttest::Language zh("zh");
    AboutDialog about;
    EXPECT_EQ(text(about, "versionLabel"), "澜汐企业云盘版本：2.0.0.0");  // no version.ini
    EXPECT_EQ(text(about, "editionLabel"), "同步版");
    EXPECT_EQ(text(about, "productLabel"), "澜汐企业云盘");
    EXPECT_EQ(about.okButton()->text(), "确定");
    qttest::saveScreenshot(&about, "about_zh");

    // A new version and a language change while shown: every text at once.
    orvatest::writeFile(program_.path() + "/version.ini", "[version]\nversion=2.1.7.3\n");
    about.show();
    qttest::Language en("en");
    // reTranslateUi rereads the version as well as the language. One call therefore brings both
    // the version written to version.ini and the English texts.
    about.reTranslateUi();
    EXPECT_EQ(text(about, "versionLabel"), "Halvern Orvanta Version2.1.7.3");
    EXPECT_EQ(text(about, "editionLabel"), "Sync");
    EXPECT_EQ(text(about, "titleLabel"), "Halvern Orvanta");
    EXPECT_EQ(about.closeButton()->toolTip(), "Close");
    qttest::saveScreenshot(&about, "about_en");

    about.okButton()->click();
    EXPECT_FALSE(about.isVisible());
    about.show();
    clickStatusButton(about.closeButton());
    EXPECT_FALSE(about.isVisible());
    // Hiding through either button does not reset the version text.
    EXPECT_EQ(text(about, "versionLabel"), "Halvern Orvanta Version2.1.7.3");
  }
  // Without the settings library: the label alone.
  OrvaUtil::unloadModules();
  // With the modules unloaded, the label shows its translated prefix with no version after it.
  qttest::Language zh("zh");
  AboutDialog bare;
  EXPECT_EQ(text(bare, "versionLabel"), "澜汐企业云盘版本：");
}

}  // namespace
