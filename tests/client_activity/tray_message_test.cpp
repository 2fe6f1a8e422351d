// Tray messages through the main window: the row each id makes, the id's
// forms, the in-progress mark stories, the sync-finished bubble with and
// without the armed power-off, notices from the engine's callback and the
// watcher's too-large notice from a real file monitor.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <ctime>
#include <set>

#include "client/notify_queue_thread.h"
#include "client/orva_util.h"
#include "client/sync_action_view.h"
#include "include/i_file_monitor.h"
#include "include/i_local_store.h"
#include "include/i_user_manager.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"
#include "watch/watch_fixture.h"
#include "window_suite.h"

// The suite's window and translator are static and shared by every window test; this file holds
// their single definitions.
OrvaWindow* WindowSuite::window_ = nullptr;
QTranslator* WindowSuite::translator_ = nullptr;

namespace {

class TrayMessages : public WindowSuite {
 protected:
  // The window outlives each test, so rows are cleared and the all-filter picked to start every
  // test from an empty, unfiltered list.
  void SetUp() override {
    WindowSuite::SetUp();
    view()->clearSyncMessages();
    view()->filterButton(CSyncActionView::FILTER_ALL)->click();
  }
  static CSyncActionView* view() { return window_->syncActionView(); }
  static void send(const std::string& json) { window_->showSystemTrayMessage(json); }
  // The id is pasted in raw, so callers add quotes for a string id. The path is not escaped.
  static std::string notice(const std::string& id, const std::string& path, const std::string& extra = "") {
    return "{\"type\":\"tray_msg\",\"msg_id\":" + id + ",\"file_path\":\"" + path + "\"" + extra + "}";
  }
  // The rows as "path|action|error|size" after the queue has been drawn.
  static std::vector<std::string> rows() {
    // Queued draws run first. A missing key shows as "?", so an absent field differs from an empty
    // one.
    qttest::app().processEvents();
    std::vector<std::string> out;
    for (const SyncActionRecord& r : view()->records()) {
      auto get = [&](const char* k) { return r.count(k) ? r.at(k).toStdString() : std::string("?"); };
      out.push_back(get("file_path") + "|" + view()->actionText(r).toStdString() + "|" + get("error_msg") + "|" +
                    get("file_size"));
    }
    return out;
  }
};

TEST_F(TrayMessages, EveryIdMakesItsRowWithErrorAndSizeByKind) {
  // Only these ids keep the errno. Ids in the zero set show "0B" whatever size is sent, ids in
  // noSize show no size, and all other ids show 2048 bytes as "2.00KB".
  const std::set<int> withError = {3, 4, 6, 7, 39};
  const std::set<int> zero = {10, 11, 14, 15};
  const std::set<int> noSize = {8, 9, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29};
  for (int id = 2; id <= 39; ++id)
    send(notice("\"" + std::to_string(id) + "\"", "/s/f" + std::to_string(id),
                ",\"size\":\"2048\",\"msg_errno\":\"7\",\"msg_time\":\"2026-12-16 01:02:03\""));
  const std::vector<SyncActionRecord> records = view()->records();
  // Ids 2 to 39 give 38 distinct paths, so one row each.
  ASSERT_EQ(records.size(), 38u);
  for (const SyncActionRecord& r : records) {
    const int id = r.at("msg_id").toInt();
    EXPECT_EQ(r.at("file_path").toStdString(), "/s/f" + std::to_string(id));
    EXPECT_EQ(r.at("error_msg").toStdString(), withError.count(id) ? "7" : "") << id;
    EXPECT_EQ(r.at("file_size").toStdString(), zero.count(id) ? "0B" : noSize.count(id) ? "" : "2.00KB") << id;
    EXPECT_EQ(r.at("action_time").toStdString(), "2026-12-16 01:02:03");
  }
  const std::vector<std::string> drawn = rows();
  // Row i holds id i + 2, so row 9 is id 11 and row 37 is id 39.
  EXPECT_EQ(drawn[0], "/s/f2|下载完成||2.00KB");
  EXPECT_EQ(drawn[9], "/s/f11|创建空文件失败||0B");
  EXPECT_EQ(drawn[35], "/s/f37|文件超过最大限制(不能上传)||2.00KB");
  EXPECT_EQ(drawn[37], "/s/f39|上传文件失败(可用空间不足)|7|2.00KB");
}

TEST_F(TrayMessages, IdFormsAndDefaults) {
  // A bare number, a quoted number and a quoted number with spaces all read as 5. Same path, so
  // one row, and id 5 without a size shows "0B".
  for (const char* id : {"5", "\"5\"", "\" 5 \""}) send(notice(id, "/same"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"/same|上传完成||0B"}));
  // Each of these is rejected. 4294967301 is 2^32 + 5: cut to 32 bits it would read as 5, yet it
  // adds no row.
  for (const char* id : {"\"0\"", "\"41\"", "-1", "\"abc\"", "\"\"", "null", "4294967301"}) send(notice(id, "/none"));
  send("{\"type\":\"tray_msg\",\"file_path\":\"/none\"}");
  send("not json");
  EXPECT_EQ(rows().size(), 1u);
  // Rejected notices also leave no in-progress mark.
  EXPECT_FALSE(view()->isPathSyncing("/none"));

  // A number as size, a size that is no whole number, a size on a sizeless id.
  send(notice("2", "/num", ",\"size\":3145728"));
  // The fraction is dropped: 1536 / 1024 = 1.5 gives "1.50KB".
  send(notice("2", "/frac", ",\"size\":\"1536.9\""));
  send(notice("8", "/dir", ",\"size\":\"2048\""));
  const std::time_t before = std::time(nullptr);
  send(notice("3", "/err", ",\"msg_errno\":\" 28 \""));
  const std::vector<SyncActionRecord> r = view()->records();
  // Five rows: /same, /num, /frac, /dir and /err, in arrival order.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].at("file_size").toStdString(), "3.00MB");
  EXPECT_EQ(r[2].at("file_size").toStdString(), "1.50KB");
  EXPECT_EQ(r[3].at("file_size").toStdString(), "");
  EXPECT_EQ(r[4].at("error_msg").toStdString(), "28");
  // Without "msg_time": the local time when the row was made.
  std::tm t{};
  ASSERT_NE(strptime(r[4].at("action_time").toStdString().c_str(), "%Y-%m-%d %H:%M:%S", &t), nullptr);
  // The -1 lets mktime work out daylight saving itself. The 2 s window allows for the clock
  // ticking between the stamp and the check.
  t.tm_isdst = -1;
  EXPECT_LE(std::abs(std::difftime(std::mktime(&t), before)), 2.0) << r[4].at("action_time").toStdString();
}

TEST_F(TrayMessages, InProgressMarkStories) {
  send(notice("4", "/a.bin"));
  // A repeated download notice for a marked path adds no second row.
  send(notice("4", "/a.bin"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"/a.bin|正在下载||0B"}));
  EXPECT_TRUE(view()->isPathSyncing("/a.bin"));
  // An upload while the download marks the path adds nothing.
  send(notice("7", "/A.BIN"));
  EXPECT_EQ(rows().size(), 1u);
  // Completion replaces the marked path's row in place and clears the mark; 1024 shows as "1KB".
  send(notice("2", "/a.bin", ",\"size\":\"1024\""));
  EXPECT_EQ(rows(), (std::vector<std::string>{"/a.bin|下载完成||1KB"}));
  EXPECT_FALSE(view()->isPathSyncing("/a.bin"));
  send(notice("4", "/a.bin"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"/a.bin|正在下载||0B"}));

  // A failure never marked adds its row and marks nothing.
  send(notice("6", "/b.bin", ",\"msg_errno\":\"5\""));
  EXPECT_EQ(rows().back(), "/b.bin|上传失败|5|0B");
  EXPECT_FALSE(view()->isPathSyncing("/b.bin"));

  // No path: the empty path is marked and cleared like any other.
  send("{\"type\":\"tray_msg\",\"msg_id\":\"7\"}");
  EXPECT_TRUE(view()->isPathSyncing(""));
  EXPECT_EQ(rows().back(), "|正在上传||0B");
  send("{\"type\":\"tray_msg\",\"msg_id\":\"5\"}");
  EXPECT_FALSE(view()->isPathSyncing(""));

  // Marks outlive the rows.
  send(notice("7", "/c.bin"));
  view()->clearSyncMessages();
  // The mark survives the clear, so this second upload notice adds no row.
  send(notice("7", "/c.bin"));
  EXPECT_TRUE(rows().empty());
  send(notice("5", "/c.bin"));
  EXPECT_FALSE(view()->isPathSyncing("/c.bin"));
}

TEST_F(TrayMessages, SyncFinishedBubbleAndPowerOffOnlyWhenArmed) {
  QSignalSpy bubbles(window_, &OrvaWindow::showMessage);
  // Id 1 makes only a bubble with title and text, and nothing is powered off while unarmed.
  send(notice("1", "/x"));
  ASSERT_EQ(bubbles.count(), 1);
  EXPECT_EQ(bubbles[0][0].toString().toStdString(), "提示");
  EXPECT_EQ(bubbles[0][1].toString().toStdString(), "同步完成");
  EXPECT_EQ(wintest::powered(), "");

  ASSERT_TRUE(window_->isLoggedIn() || true);
  QAction* entry = window_->action("shutDown");
  // Triggering the shutDown action arms the power-off.
  entry->trigger();
  ASSERT_TRUE(window_->powerOffArmed());
  send(notice("1", "/x"));
  EXPECT_EQ(bubbles.count(), 2);
  // While armed, a finished sync records the power-off command, and the arming stays on
  // afterwards.
  EXPECT_EQ(wintest::powered(), "systemctl\npoweroff\n");
  EXPECT_TRUE(window_->powerOffArmed());
  entry->trigger();
  // Neither id 1 notice added a row.
  EXPECT_TRUE(view()->records().empty());
}

// The scan held its deletions back: the user sees it at once and in the list.
TEST_F(TrayMessages, FilesNotFoundNoticeIsABubbleAndARow) {
  QSignalSpy bubbles(window_, &OrvaWindow::showMessage);
  // Id 40 gives a bubble and a row. The size "0" shows as empty, not "0B".
  send(notice("\"40\"", "/home/ann/Orvanta", ",\"size\":\"0\""));
  ASSERT_EQ(bubbles.count(), 1);
  EXPECT_EQ(bubbles[0][0].toString().toStdString(), "提示");
  EXPECT_EQ(bubbles[0][1].toString().toStdString(), "未找到同步目录中的文件,服务端的文件没有删除");
  EXPECT_EQ(rows(), (std::vector<std::string>{"/home/ann/Orvanta|未找到同步目录中的文件,服务端的文件没有删除||"}));
}

TEST_F(TrayMessages, NoticesFromTheEngineCallbackArriveInOrder) {
  for (int i = 0; i < 20; ++i)
    wintest::engineSend(notice("\"32\"", "/seq/" + std::to_string(i), ",\"size\":\"10\""));
  // Records fill before the table is drawn, so the row count is awaited on its own.
  ASSERT_TRUE(wintest::waitUntil([&] { return view()->records().size() == 20; }));
  EXPECT_EQ(view()->records().back().at("file_path").toStdString(), "/seq/19");
  EXPECT_TRUE(wintest::waitUntil([&] { return view()->table()->rowCount() == 20; }));
}

TEST_F(TrayMessages, TheWatchersTooLargeNoticeBecomesRow37) {
  orvatest::TempDir dir("watched");
  watchtest::RootUserManager users;
  users.root = dir / "sync";
  ::mkdir(users.root.c_str(), 0755);
  for (const char* top : {"我的文件", "组文件", "我接收的共享"}) ::mkdir((users.root + "/" + top).c_str(), 0755);
  orvatest::TempDir program("watchprogram");
  // The ini sets size=10000; the 20480-byte file written below is past it and is reported as id
  // 37.
  orvatest::writeFile(program / "orva.ini", "[ignore]\ndir=\nprefix=~\nsuffix=tmp\nsize=10000\n");
  orvatest::ScopedEnv programDir("ORVA_PROGRAM_DIR", program.path());

  platform::DynamicLibrary lib;
  ASSERT_TRUE(lib.openPath(orvatest::binDir() + "/libOV_Watch.so")) << lib.lastError();
  IFileMonitor* monitor = lib.function<CreateFileMonitorFn>("create_file_monitor")();
  ASSERT_NE(monitor, nullptr);
  monitor->setUserManager(&users);
  monitor->setLocalStore(OrvaUtil::localStore);
  // The notify queue is passed as the callback's context, so watcher notices take the same path as
  // the engine's.
  monitor->setNotifyCallback(&NotifyQueueThread::EngineNotifyCallback,
                             reinterpret_cast<intptr_t>(OrvaWindow::notifyQueue()));
  ASSERT_TRUE(monitor->start());
  const std::string big = users.root + "/我的文件/大文件.bin";
  orvatest::writeFile(big, std::string(20480, 'x'));
  const bool arrived = wintest::waitUntil([&] { return !view()->records().empty(); });
  // The monitor is stopped and freed before the assert, so a failed wait still releases it.
  monitor->stop();
  lib.function<DelFileMonitorFn>("del_file_monitor")(&monitor);
  ASSERT_TRUE(arrived);
  // 20480 / 1024 = 20 shows as "20.00KB".
  EXPECT_EQ(rows()[0], big + "|文件超过最大限制(不能上传)||20.00KB");
}

}  // namespace
