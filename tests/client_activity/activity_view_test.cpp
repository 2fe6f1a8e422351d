// The activity list on its own: the newest 1000 rows, one row a path (case
// blind), the in-progress keys, the filters grouped by id, redraws, and the
// screenshots of every filter in both languages.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <thread>

#include <QFontMetrics>
#include <QHeaderView>

#include "client/orva_util.h"
#include "client/qt_support.h"
#include "client/sync_action_view.h"

namespace {

SyncActionRecord row(int id, const QString& path, const QString& size = QString()) {
  return {{"msg_id", QString::number(id)}, {"file_path", path}, {"file_size", size},
          {"action_time", "2026-12-16 01:02:03"}, {"error_msg", QString()}};
}

class ActivityView : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.reset(new CSyncActionView());
    view_->initTable();
  }
  // Table column `col` top to bottom, with the event loop run first (rows
  // added on another thread are drawn through the queue).
  std::vector<std::string> column(int col) {
    qttest::app().processEvents();
    std::vector<std::string> out;
    QTableWidget* t = view_->table();
    for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, col) ? t->item(r, col)->text().toStdString() : "");
    return out;
  }
  std::unique_ptr<CSyncActionView> view_;
};

// Paths show below the sync folder, elided in the middle (the file name
// stays in sight) with the whole path as tooltip; the action, size and time
// columns fit their texts and the table needs no sideways scrolling.
TEST_F(ActivityView, PathsBelowTheSyncFolderAndColumnsThatFit) {
  const QString root = QString::fromUtf8("/home/ann/澜汐云盘");
  OrvaUtil::setSyncDirW(root.toStdWString());
  const QString deep = root + QString::fromUtf8("/我的文件/项目/二〇二六年/第三季度/报告/定稿/季度总结-最终版.docx");
  view_->addSyncMessage(row(38, deep, "1.5GB"));
  view_->addSyncMessage(row(3, "/elsewhere/a.txt", "12B"));
  view_->addSyncMessage(row(2, root, "0B"));
  view_->show();
  qttest::app().processEvents();
  QTableWidget* t = view_->table();
  EXPECT_EQ(column(0), (std::vector<std::string>{"我的文件/项目/二〇二六年/第三季度/报告/定稿/季度总结-最终版.docx",
                                                  "/elsewhere/a.txt", root.toStdString()}));
  EXPECT_EQ(t->item(0, 0)->toolTip(), deep);
  EXPECT_EQ(t->textElideMode(), Qt::ElideMiddle);
  QHeaderView* header = t->horizontalHeader();
  EXPECT_LE(header->length(), t->viewport()->width())
      << header->sectionSize(0) << " " << header->sectionSize(1) << " " << header->sectionSize(2) << " "
      << header->sectionSize(3);
  const QFontMetrics fm(t->font());
  for (int r = 0; r < t->rowCount(); ++r)
    for (int c = 2; c < 4; ++c)
      EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(t->item(r, c)->text())) << r << "," << c;
  // A long action gives way to the path, and says itself in its tooltip.
  EXPECT_GE(header->sectionSize(0), header->sectionSize(1));
  EXPECT_EQ(t->item(0, 1)->toolTip(), t->item(0, 1)->text());
  OrvaUtil::setSyncDirW(std::wstring());
}

TEST_F(ActivityView, KeepsTheNewest1000AndOneRowAPathWithoutRegardToCase) {
  for (int i = 0; i <= 1000; ++i) view_->addSyncMessage(row(2, QString("/Sync/f%1").arg(i)));
  std::vector<std::string> paths = column(0);
  ASSERT_EQ(paths.size(), 1000u);
  EXPECT_EQ(paths.front(), "/Sync/f1");
  EXPECT_EQ(paths.back(), "/Sync/f1000");

  view_->clearSyncMessages();
  EXPECT_EQ(view_->table()->rowCount(), 0);
  view_->addSyncMessage(row(4, "/sync/a.TXT"));
  view_->addSyncMessage(row(8, "/Sync/b"));
  view_->addSyncMessage(row(2, "/Sync/A.txt"));
  // Backslash is part of a Linux name: two rows.
  view_->addSyncMessage(row(8, "a/b"));
  view_->addSyncMessage(row(8, "a\\b"));
  // A record without an id is dropped; one without a path replaces nothing.
  view_->addSyncMessage({{"file_path", "/Sync/b"}});
  view_->addSyncMessage({{"msg_id", "9"}});
  view_->addSyncMessage({{"msg_id", "x"}, {"file_path", "/odd"}});
  paths = column(0);
  EXPECT_EQ(paths, (std::vector<std::string>{"/Sync/b", "/Sync/A.txt", "a/b", "a\\b", "", "/odd"}));
  const std::vector<std::string> actions = column(1);
  EXPECT_EQ(actions[1], "download completed");
  EXPECT_EQ(actions[5], "");  // no number: no action text
}

TEST_F(ActivityView, InProgressKeysIgnoreCaseLineEndsAndTrailingSeparators) {
  view_->addSyncingPath("/sync/a.txt");
  struct Case {
    const char* path;
    bool marked;
  } cases[] = {
      {"/SYNC/a.txt", true}, {"/Sync/A.TXT/", true}, {"\r\n/sync/a.txt\n", true}, {"sync/a.txt", false},
      {"/sync/a.txt ", false}, {"/sync\\a.txt", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(view_->isPathSyncing(c.path), c.marked) << c.path;
  view_->addSyncingPath("/Ünïcode/Ä.txt");
  EXPECT_TRUE(view_->isPathSyncing("/ünïcode/ä.TXT"));
  view_->addSyncingPath("");
  EXPECT_TRUE(view_->isPathSyncing(""));
  view_->removeSyncingPath("/SYNC/A.txt/");
  EXPECT_FALSE(view_->isPathSyncing("/sync/a.txt"));
  // Clearing the rows keeps the marks.
  view_->clearSyncMessages();
  EXPECT_TRUE(view_->isPathSyncing(""));
}

TEST_F(ActivityView, FiltersGroupByIdInTheirOrderAndRedrawOnlyOnChange) {
  const int ids[] = {6, 5, 39, 2, 9, 3, 7, 38, 5, 4, 37, 2};
  int n = 0;
  for (int id : ids) view_->addSyncMessage(row(id, QString("/p%1").arg(n++)));
  struct Case {
    int filter;
    std::vector<std::string> paths;
  } cases[] = {
      {CSyncActionView::FILTER_COMPLETED, {"/p3", "/p11", "/p1", "/p8"}},
      {CSyncActionView::FILTER_SYNCING, {"/p9", "/p6"}},
      {CSyncActionView::FILTER_FAILED, {"/p5", "/p0", "/p10", "/p7", "/p2"}},
      {CSyncActionView::FILTER_ALL, {"/p0", "/p1", "/p2", "/p3", "/p4", "/p5", "/p6", "/p7", "/p8", "/p9", "/p10", "/p11"}},
  };
  for (const Case& c : cases) {
    view_->filterButton(c.filter)->click();
    EXPECT_EQ(view_->filter(), c.filter);
    EXPECT_EQ(column(0), c.paths) << c.filter;
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(view_->filterButton(f)->styleSheet().toStdString(), f == c.filter ? "background:white;" : "background:0xE7D114");
  }
  // The active filter clicked again draws nothing anew; hiding and showing does.
  view_->table()->item(0, 0)->setText("stale");
  view_->filterButton(CSyncActionView::FILTER_ALL)->click();
  EXPECT_EQ(column(0)[0], "stale");
  view_->show();
  EXPECT_EQ(column(0)[0], "/p0");
  view_->close();
  EXPECT_FALSE(view_->isVisible());
  view_->table()->item(0, 0)->setText("stale");
  view_->show();
  EXPECT_EQ(column(0)[0], "/p0");
  view_->hide();
}

TEST_F(ActivityView, RowsAddedOnAnotherThreadAreDrawnOnTheInterfaceThread) {
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) view_->addSyncMessage(row(5, QString("/t%1").arg(i)));
  });
  worker.join();
  EXPECT_TRUE(qttest::waitFor([&] { return column(0).size() == 50; }));
  EXPECT_EQ(column(0).back(), "/t49");
}

TEST_F(ActivityView, ScreenshotsOfEveryFilterInBothLanguages) {
  const int ids[] = {2, 5, 4, 7, 3, 6, 37, 38, 39, 8, 26, 10};
  for (int i = 0; i < 30; ++i) {
    SyncActionRecord r = row(ids[i % 12], QString("/home/ann/澜汐云盘/我的文件/报告%1.docx").arg(i), "2.00KB");
    view_->addSyncMessage(r);
  }
  const char* names[] = {"all", "completed", "syncing", "failed"};
  for (const char* lang : {"zh", "en"}) {
    qttest::Language language(lang);
    ASSERT_TRUE(language.loaded());
    view_->reTranslateUi();
    for (int f : {1, 2, 3, 0}) {
      view_->filterButton(f)->click();
      qttest::app().processEvents();
      qttest::saveScreenshot(view_.get(), std::string("activity_") + names[f] + "_" + lang);
    }
    const bool zh = std::string(lang) == "zh";
    EXPECT_EQ(view_->filterButton(3)->text().toStdString(), zh ? "同步失败" : "Sync Failed");
    EXPECT_EQ(view_->table()->horizontalHeaderItem(3)->text().toStdString(), zh ? "操作时间" : "Actiontime");
    EXPECT_EQ(column(1)[0], zh ? "下载完成" : "download completed");
  }
}

}  // namespace
