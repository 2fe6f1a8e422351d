// The sync information window: its texts from the engine's progress values
// in both languages, what it ignores, the reset on every show, the link to
// the activity list and a screenshot during a sync.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTranslator>

#include "client/sync_action_view.h"
#include "client/sync_info_dialog.h"
#include "window_suite.h"

namespace {

class SyncInfo : public WindowSuite {
 protected:
  static CSyncInfoDialog* info() { return window_->syncInfoDialog(); }
  // Runs the event loop before reading, so an update queued from another thread reaches the label
  // before the text is returned.
  static std::string text() {
    qttest::app().processEvents();
    return info()->infoText().toStdString();
  }
  // Writes a sentinel text straight into the dialog, so a notice the dialog ignores leaves that
  // sentinel in place.
  static void set(const std::string& t) { info()->showSyncInfo(QString::fromStdString(t)); }
};

TEST_F(SyncInfo, TextsFromTheProgressValues) {
  // The state is upper case here yet still yields a progress text, so the state compare ignores
  // case. 2048 bytes shows as "2.00KB" but 1024 as "1KB".
  const std::string progress =
      R"({"result":"success","sync_state":"SYNCING","all_sync_filesize":"2048","completed_sync_filesize":"1024"})";
  struct Case {
    const char* msgVal;
    // The first four cases show the formats. 5000000 / 1048576 = 4.768 shows as "4.76MB", so the
    // value is cut, not rounded. A missing completed size shows "0B". A total of "0", a missing
    // total, a failed result, a missing field, an unknown state or text that is not JSON leaves
    // the text alone.
    const char* expected;  // null: the text stays "before"
  } cases[] = {
      {R"({"result":"success","sync_state":"completed"})", "同步完成"},
      {progress.c_str(), "同步文件:2.00KB\r\n已完成同步:1KB\r\n"},
      {R"({"result":"success","sync_state":"syncing","all_sync_filesize":"5000000"})", "同步文件:4.76MB\r\n已完成同步:0B\r\n"},
      {R"({"result":"success","sync_state":"syncing","all_sync_filesize":"0","completed_sync_filesize":"5"})", nullptr},
      {R"({"result":"success","sync_state":"syncing"})", nullptr},
      {R"({"result":"failure","sync_state":"completed"})", nullptr},
      {R"({"sync_state":"completed"})", nullptr},
      {R"({"result":"success"})", nullptr},
      {R"({"result":"success","sync_state":"paused"})", nullptr},
      {"not json", nullptr},
  };
  for (const Case& c : cases) {
    set("before");
    info()->showSyncState(c.msgVal);
    EXPECT_EQ(text(), c.expected ? c.expected : "before") << c.msgVal;
  }
  // From the worker thread, through the window's dispatch.
  set("before");
  // Event id "3" carries the same progress as a JSON string in msg_val. It reaches the dialog
  // through the worker thread, so the check polls until the text lands.
  Json::Value event;
  event["type"] = "ui_event";
  event["event_id"] = "3";
  event["msg_val"] = progress;
  wintest::engineSend(Json::FastWriter().write(event));
  EXPECT_TRUE(wintest::waitUntil([&] { return text() == "同步文件:2.00KB\r\n已完成同步:1KB\r\n"; }));
}

TEST_F(SyncInfo, EnglishAndTheLanguageSwitch) {
  info()->showSyncState(R"({"result":"success","sync_state":"completed"})");
  EXPECT_EQ(text(), "同步完成");
  // The completed text is translated again at once on a language change.
  window_->uiLangChange(UI_LANG_EN);
  EXPECT_EQ(text(), "sync completed");
  EXPECT_NE(info()->linkLabel()->text().indexOf("sync information"), -1);
  info()->showSyncState(R"({"result":"success","sync_state":"syncing","all_sync_filesize":"2048"})");
  EXPECT_EQ(text(), "all sync size:2.00KB\r\ncompleted sync size:0B\r\n");
  // A progress text waits for the next notice.
  window_->uiLangChange(UI_LANG_ZH);
  EXPECT_EQ(text(), "all sync size:2.00KB\r\ncompleted sync size:0B\r\n");
  EXPECT_NE(info()->linkLabel()->text().indexOf("详细同步信息"), -1);
}

TEST_F(SyncInfo, EveryShowResetsAndTheLinkPlacesTheListAbove) {
  info()->showSyncState(
      R"({"result":"success","sync_state":"syncing","all_sync_filesize":"3072","completed_sync_filesize":"1024"})");
  EXPECT_EQ(text(), "同步文件:3.00KB\r\n已完成同步:1KB\r\n");
  // Showing the dialog replaces any progress text with the completed text.
  info()->show();
  qttest::saveScreenshot(info(), "sync_info_zh_reset");
  EXPECT_EQ(text(), "同步完成");
  // During a sync, in both languages.
  for (UILANG lang : {UI_LANG_ZH, UI_LANG_EN}) {
    window_->uiLangChange(lang);
    info()->showSyncState(
        R"({"result":"success","sync_state":"syncing","all_sync_filesize":"1073741824","completed_sync_filesize":"402653184"})");
    qttest::app().processEvents();
    qttest::saveScreenshot(info(), lang == UI_LANG_ZH ? "sync_info_syncing_zh" : "sync_info_syncing_en");
  }
  window_->uiLangChange(UI_LANG_ZH);

  CSyncActionView* view = window_->syncActionView();
  view->hide();
  const QRect desk = QGuiApplication::primaryScreen()->geometry();
  // The expected corner subtracts a 300 by 100 size plus margins of 20 and 40 from the primary
  // screen's size.
  EXPECT_EQ(info()->pos(), QPoint(desk.width() - 300 - 20, desk.height() - 100 - 40));
  // The link's argument is not checked; any activation shows the activity list.
  emit info()->linkLabel()->linkActivated("bank");
  EXPECT_TRUE(view->isVisible());
  // The list sits 100 px higher than the dialog's bottom margin, right above it.
  EXPECT_EQ(view->pos(), QPoint(desk.width() - view->width() - 20, desk.height() - view->height() - 40 - 100));
  view->hide();
  info()->closeDialog();
  EXPECT_FALSE(info()->isVisible());
}

}  // namespace
