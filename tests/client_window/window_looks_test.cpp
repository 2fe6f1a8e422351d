// What the user sees in the dialogs, rendered offscreen in both languages:
// button texts that fit their buttons, a long cache path elided in the
// middle, texts that read at 4.5:1 or better against what is behind them,
// the activity list's title and columns, and the update question's margins.
// The screenshots go to the test's temporary root.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <memory>

#include "client/check_update_dialog.h"
#include "client/image_buttons.h"
#include "client/login_dialog.h"
#include "client/orva_app.h"
#include "client/orva_util.h"
#include "client/path_field.h"
#include "client/qt_support.h"
#include "client/setting_dialog.h"
#include "client/sync_action_view.h"
#include "client/sync_dir_widget.h"
#include "support/test_env.h"

namespace {

QApplication& styledApp() {
  static QApplication& app = [] () -> QApplication& {
    QApplication& a = qttest::app();
    orvaapp::applyAppSettings(a);
    return a;
  }();
  return app;
}

class Looks : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    styledApp();
    language_ = std::make_unique<qttest::Language>(GetParam());
    ASSERT_TRUE(language_->loaded());
  }
  void settle(QWidget* w) {
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (w->layout()) w->layout()->activate();
  }
  // Kept with ORVA_KEEP_TEST_ROOT=1, for a look by eye.
  void save(QWidget* w, const std::string& name) {
    const std::string dir = orvatest::processRoot() + "/screenshots";
    QDir().mkpath(QString::fromStdString(dir));
    const std::string path = dir + "/" + name + "_" + GetParam() + ".png";
    EXPECT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
  }
  std::string lang() const { return GetParam(); }
  std::unique_ptr<qttest::Language> language_;
};

void expectTextFits(QPushButton* b, const std::string& where) {
  const QRect room = qttest::buttonTextRoom(b);
  const QFontMetrics fm = b->fontMetrics();
  const std::string name = where + " [" + b->text().toStdString() + "]";
  EXPECT_LE(fm.height(), room.height()) << name << " is cut at the top and bottom (room " << room.height() << ")";
  EXPECT_LE(fm.horizontalAdvance(b->text()), room.width()) << name << " is cut at the sides";
}

// The text colour of a label or check box as its palette (after its style
// sheets) gives it, against the colour most of the pixels behind it have.
double textContrast(QWidget* w) {
  w->ensurePolished();
  const QColor text = w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled, w->foregroundRole());
  QWidget* top = w->window();
  const QImage behind = top->grab(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).toImage();
  return qttest::contrast(text, QColor(qttest::commonColour(behind)));
}

void expectReadableTexts(QWidget* window, const std::string& where) {
  QList<QWidget*> texts;
  for (QLabel* l : window->findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts << l;
  for (QCheckBox* b : window->findChildren<QCheckBox*>()) texts << b;
  for (QWidget* w : texts) {
    if (!w->isVisible()) continue;
    const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QCheckBox*>(w)->text();
    EXPECT_GE(textContrast(w), 4.5) << where << " [" << text.toStdString() << "]";
  }
}

TEST_P(Looks, SettingsButtonsFitAndTextsReadAndTheCachePathShowsBothEnds) {
  OrvaUtil::setUserName("ann");
  SettingDialog d;
  d.turn_login();
  const QString cache = "/root/.local/share/orvanta-desktop/cache/orva.cache";
  d.bufferField()->setText(cache);
  d.show();
  for (int page = 0; page < 5; ++page) {
    d.tab(page)->click();
    settle(&d);
    save(&d, "settings_page" + std::to_string(page));
    const std::string where = "settings " + lang() + " page " + std::to_string(page);
    for (QPushButton* b : d.page(page)->findChildren<QPushButton*>())
      if (b->isVisible()) expectTextFits(b, where);
    expectReadableTexts(d.page(page), where);
  }

  // The cache path: both ends in sight, the whole of it in the tooltip.
  auto* field = qobject_cast<PathField*>(d.bufferField());
  ASSERT_NE(field, nullptr);
  d.tab(1)->click();
  settle(&d);
  const QString shown = field->shownText();
  EXPECT_TRUE(shown.startsWith("/root")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("orva.cache")) << shown.toStdString();
  EXPECT_LT(shown.size(), cache.size()) << shown.toStdString();
  EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width());
  EXPECT_EQ(field->toolTip(), cache);
  EXPECT_EQ(field->text(), cache);
  // The elided path starts where the field draws a path that fits.
  auto firstInk = [&] {
    const QImage image = qttest::shot(field);
    const int y = image.height() / 2;
    const QRgb face = image.pixel(image.width() - 6, y);
    for (int x = 4; x < image.width(); ++x)
      for (int dy = -4; dy <= 4; ++dy)
        if (qttest::distance(image.pixel(x, y + dy), face) > 100) return x;
    return -1;
  };
  const int elidedStart = firstInk();
  field->setText("/root");
  EXPECT_EQ(elidedStart, firstInk());
  d.hide();
  OrvaUtil::setUserName("");
}

TEST_P(Looks, LoginTextsRead) {
  LoginDialog d;
  d.show();
  settle(&d);
  save(&d, "login");
  expectReadableTexts(&d, "login " + lang());
  // The server page, on its own picture.
  QMetaObject::invokeMethod(&d, "trunWidget");
  settle(&d);
  save(&d, "login_server");
  expectReadableTexts(&d, "login server page " + lang());
  d.hide();
}

SyncActionRecord record(int id, int n) {
  return {{"msg_id", QString::number(id)},
          {"file_path", QString::fromUtf8("/home/ann/澜汐云盘/我的文件/项目/报告-%1.docx").arg(n)},
          {"file_size", n % 3 ? "1.5MB" : "12B"},
          {"action_time", "2026-12-16 01:02:03"}};
}

TEST_P(Looks, ActivityListHasATitleAndSteadyColumnsBesideTheScrollBar) {
  CSyncActionView view;
  view.initTable();
  // A few rows, then, while the list is shown, more than it shows at once
  // (the scroll bar comes); each filter has some.
  const int ids[] = {2, 4, 6, 38, 5, 7, 3, 39};
  for (int n = 0; n < 3; ++n) view.addSyncMessage(record(ids[n % 8], n));
  view.show();
  settle(&view);
  for (int n = 3; n < 40; ++n) view.addSyncMessage(record(ids[n % 8], n));
  settle(&view);

  QLabel* title = nullptr;
  for (QLabel* l : view.findChildren<QLabel*>())
    if (l->isVisible() && !l->text().isEmpty()) title = l;
  EXPECT_NE(title, nullptr) << "no title";
  if (title) {
    EXPECT_EQ(title->text().toStdString(), lang() == "zh" ? "同步信息" : "Sync Information");
    EXPECT_EQ(view.windowTitle(), title->text());
    EXPECT_GE(textContrast(title), 4.5);
  }

  QTableWidget* t = view.table();
  QHeaderView* header = t->horizontalHeader();
  std::vector<std::vector<int>> widths;
  const char* names[] = {"all", "completed", "syncing", "failed"};
  for (int f : {0, 1, 2, 3}) {
    view.filterButton(f)->click();
    settle(&view);
    save(&view, std::string("activity_") + names[f]);
    std::vector<int> w;
    for (int c = 0; c < 4; ++c) w.push_back(header->sectionSize(c));
    widths.push_back(w);
    // The time column ends left of the scroll bar, its text whole.
    const int timeRight = t->viewport()->mapTo(&view, QPoint(header->sectionViewportPosition(3) + w[3], 0)).x();
    QScrollBar* bar = t->verticalScrollBar();
    if (bar->isVisible()) {
      EXPECT_LE(timeRight, bar->mapTo(&view, QPoint(0, 0)).x()) << names[f];
    }
    EXPECT_LE(header->length(), t->viewport()->width()) << names[f];
    // Every cell of the size and time columns whole (the view's own measure).
    for (int c = 2; c < 4; ++c)
      EXPECT_GE(w[c], static_cast<QAbstractItemView*>(t)->sizeHintForColumn(c)) << names[f] << " column " << c;
  }
  EXPECT_TRUE(t->verticalScrollBar()->isVisible() || t->rowCount() < 10);
  for (size_t i = 1; i < widths.size(); ++i) EXPECT_EQ(widths[i], widths[0]) << names[i] << " differs from all";
  view.hide();
}

TEST_P(Looks, UpdateQuestionKeepsItsTextsOffTheEdge) {
  CheckUpdateDialog d;
  d.show();
  settle(&d);
  save(&d, "update_question");
  // The frame's pen lies 3 pixels deep on the window; the ink of every
  // text keeps a margin of 8 pixels or more inside it.
  const QImage shot = qttest::shot(&d);
  const int frame = 3, margin = 8;
  const QRect inside = d.rect().adjusted(frame, frame, -frame, -frame);
  for (QLabel* l : d.findChildren<QLabel*>()) {
    const QRect box = QRect(l->mapTo(&d, QPoint(0, 0)), l->size()) & inside;
    const QRgb behind = qttest::commonColour(shot.copy(box));
    int left = box.right(), right = box.left();
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (qttest::distance(shot.pixel(x, y), behind) > 80) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    ASSERT_LE(left, right) << l->text().toStdString() << " shows no text";
    EXPECT_GE(left, inside.left() + margin) << l->text().toStdString();
    EXPECT_LE(right, inside.right() - margin) << l->text().toStdString();
  }
  expectReadableTexts(&d, "update question " + lang());
  d.hide();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Looks, ::testing::Values("zh", "en"));

}  // namespace
