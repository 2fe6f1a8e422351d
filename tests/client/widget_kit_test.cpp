// The frameless window base, the image buttons, the spinner and the tip line,
// offscreen, read back from what they draw.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QTimerEvent>
#include <QStyle>
#include <QToolButton>

#include "client/error_widget.h"
#include "client/image_buttons.h"
#include "client/modern_widget.h"
#include "client/orva_util.h"
#include "client/progress_indicator.h"
#include "qt_support.h"
#include "support/test_env.h"

using qttest::distance;
using qttest::shot;

namespace {

class WidgetTest : public ::testing::Test {
 protected:
  // Every widget test needs the one process-wide QApplication first.
  void SetUp() override { qttest::app(); }

  // A picture of one colour per frame, side by side, saved as a PNG file.
  QString strip(const std::vector<QColor>& frames, int w, int h) {
    // The image is one frame wide per colour. For example, four 16 px frames make a 64 x 16 image,
    // with frame i starting at x = i * 16.
    QImage img(w * static_cast<int>(frames.size()), h, QImage::Format_ARGB32);
    QPainter p(&img);
    for (size_t i = 0; i < frames.size(); ++i) p.fillRect(static_cast<int>(i) * w, 0, w, h, frames[i]);
    p.end();
    // The counter gives each picture its own name (p0.png, p1.png, ...), so several strips in one
    // test do not overwrite each other.
    const QString path = QString::fromStdString(dir_ / ("p" + std::to_string(counter_++) + ".png"));
    img.save(path);
    return path;
  }

  // Holds the strip pictures for the life of the fixture.
  orvatest::TempDir dir_{"pictures"};
  int counter_ = 0;
};

// --- ModernWidget ---------------------------------------------------------------

TEST_F(WidgetTest, AnyButtonDragsTheWindowButNotFromTheFirstColumnOrRow) {
  struct Case {
    Qt::MouseButton button;
    QPoint press;
    bool moves;
  };
  // Presses at (10, 12) drag the window by the move's (30, 40) with either button. Presses on
  // column 0 or row 0 move nothing, although the pointer is still confined.
  for (const Case& c : {Case{Qt::LeftButton, {10, 12}, true}, Case{Qt::RightButton, {10, 12}, true},
                        Case{Qt::LeftButton, {0, 12}, false}, Case{Qt::RightButton, {10, 0}, false}}) {
    // A fresh widget per case, so one case's position or press state cannot leak into the next.
    ModernWidget w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setGeometry(200, 150, 220, 160);
    w.show();
    const QPoint start = w.pos();
    const QPoint from = w.mapToGlobal(c.press);
    qttest::mouse(&w, QEvent::MouseButtonPress, c.button, c.press, from);
    EXPECT_TRUE(OrvaUtil::isCursorClipped());  // confined even when it does not drag
    qttest::mouse(&w, QEvent::MouseMove, c.button, c.press + QPoint(30, 40), from + QPoint(30, 40));
    EXPECT_EQ(w.pos(), c.moves ? start + QPoint(30, 40) : start) << c.press.x() << "," << c.press.y();
    qttest::mouse(&w, QEvent::MouseButtonRelease, c.button, c.press, from + QPoint(30, 40));
    EXPECT_FALSE(OrvaUtil::isCursorClipped());
    // With no button held (mouse tracking) a move moves nothing.
    const QPoint after = w.pos();
    // A move reported with no held button must leave the window where the release left it.
    qttest::mouse(&w, QEvent::MouseMove, Qt::NoButton, QPoint(50, 50), w.mapToGlobal(QPoint(90, 90)));
    EXPECT_EQ(w.pos(), after);
  }
}

// --- PushButton -------------------------------------------------------------------

TEST_F(WidgetTest, PushButtonDrawsItsFrameAndClicksOnlyAfterALeftPress) {
  // Red, green and blue are the frames read back at rest, under the pointer and while pressed;
  // yellow is never seen in this test.
  const std::vector<QColor> frames = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  PushButton b;
  b.loadPixmap(strip(frames, 16, 16));
  // The button takes the size of one frame: the 64 x 16 strip of four frames gives 16 x 16.
  EXPECT_EQ(b.size(), QSize(16, 16));
  int clicks = 0;
  bool lastChecked = true;
  // lastChecked starts at true, so reading false afterwards proves the signal carried checked =
  // false.
  QObject::connect(&b, &QPushButton::clicked, [&](bool checked) {
    ++clicks;
    lastChecked = checked;
  });
  auto frame = [&] { return shot(&b).pixel(8, 8); };
  EXPECT_EQ(distance(frame(), QColor(Qt::red).rgb()), 0);
  qttest::enter(&b);
  EXPECT_EQ(distance(frame(), QColor(Qt::green).rgb()), 0);
  // A right press and release neither clicks nor leaves the hover frame.
  qttest::mouse(&b, QEvent::MouseButtonPress, Qt::RightButton, {8, 8}, b.mapToGlobal(QPoint(8, 8)));
  qttest::mouse(&b, QEvent::MouseButtonRelease, Qt::RightButton, {8, 8}, b.mapToGlobal(QPoint(8, 8)));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(distance(frame(), QColor(Qt::green).rgb()), 0);
  qttest::mouse(&b, QEvent::MouseButtonPress, Qt::LeftButton, {8, 8}, b.mapToGlobal(QPoint(8, 8)));
  EXPECT_EQ(distance(frame(), QColor(Qt::blue).rgb()), 0);
  // Released far outside the button: still a click, back in the hover frame.
  qttest::mouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton, {300, 300}, b.mapToGlobal(QPoint(300, 300)));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(lastChecked);
  EXPECT_EQ(distance(frame(), QColor(Qt::green).rgb()), 0);
  qttest::leave(&b);
  EXPECT_EQ(distance(frame(), QColor(Qt::red).rgb()), 0);
}

// --- StatusButton -------------------------------------------------------------------

TEST_F(WidgetTest, StatusButtonReturnsToItsNormalImageOnReleaseAndTakesItsSize) {
  // Three single-colour 30 x 10 pictures for states 0, 1 and 2: red, green and blue.
  const QString normal = strip({Qt::red}, 30, 10), hover = strip({Qt::green}, 30, 10),
                pressed = strip({Qt::blue}, 30, 10);
  StatusButton b({{0, normal}, {1, hover}, {2, pressed}});
  b.resize(80, 40);
  // The button only takes its picture's size when it paints, so a grab is needed before the size
  // is read.
  shot(&b);  // the first paint takes the picture's size
  EXPECT_EQ(b.size(), QSize(30, 10));
  int clicks = 0;
  QObject::connect(&b, &QPushButton::clicked, [&] { ++clicks; });
  qttest::enter(&b);
  EXPECT_EQ(distance(shot(&b).pixel(5, 5), QColor(Qt::green).rgb()), 0);
  // Unlike PushButton, a right press draws the pressed picture. Its release at (200, 5), well
  // outside the button, still counts as a click and goes back to the normal picture rather than
  // the hover one.
  qttest::mouse(&b, QEvent::MouseButtonPress, Qt::RightButton, {5, 5}, b.mapToGlobal(QPoint(5, 5)));
  EXPECT_EQ(distance(shot(&b).pixel(5, 5), QColor(Qt::blue).rgb()), 0);
  qttest::mouse(&b, QEvent::MouseButtonRelease, Qt::RightButton, {200, 5}, b.mapToGlobal(QPoint(200, 5)));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(distance(shot(&b).pixel(5, 5), QColor(Qt::red).rgb()), 0);

  // The client's own close set: 47 x 22.
  StatusButton close({{0, ":/Orva/Resources/image/close_button_normal.png"},
                      {1, ":/Orva/Resources/image/close_button_enter.png"}});
  shot(&close);
  EXPECT_EQ(close.size(), QSize(47, 22));
  EXPECT_EQ(close.sizeHint(), QSize(47, 22));
  // A state without a picture draws nothing and keeps the size.
  qttest::mouse(&close, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5}, close.mapToGlobal(QPoint(5, 5)));
  shot(&close);
  EXPECT_EQ(close.size(), QSize(47, 22));
}

// --- ToolButton ---------------------------------------------------------------------

TEST_F(WidgetTest, ToolButtonGradientsFollowTheStateAndACurrentTabKeepsItsOwn) {
  // A tab on a white window, read back at its top and bottom rows.
  QWidget window;
  // An opaque white window gives every blended pixel a known background to be compared against.
  window.resize(100, 100);
  QPalette white = window.palette();
  white.setColor(QPalette::Window, Qt::white);
  window.setPalette(white);
  window.setAutoFillBackground(true);
  ToolButton tab({{0, ":/Orva/Resources/image/basic.png"}}, &window);
  tab.setText("Basic");
  // The tab is 80 x 96 at (10, 2). The samples are its rows 2 and 93, at x 2, which are window
  // rows 4 and 95.
  tab.setGeometry(10, 2, 80, 96);
  const QPoint top = tab.geometry().topLeft() + QPoint(2, 2);
  const QPoint bottom = tab.geometry().topLeft() + QPoint(2, 93);
  const QRgb under = QColor(Qt::white).rgb();
  auto pixels = [&] {
    const QImage img = shot(&window);
    return std::make_pair(img.pixel(top), img.pixel(bottom));
  };
  EXPECT_EQ(pixels(), std::make_pair(under, under)) << "a tab that is not current has no background";

  // The current gradient runs from alpha 0 through 100 to 150, top to bottom.
  const auto alphaAt = [](int y) {
    // Uses the centre of row y over 95 rows. For y = 2: t = 2.5 / 95 ≈ 0.026, so alpha ≈ 5. For y
    // = 93: t ≈ 0.984, so alpha = 100 + 50 * 0.968 ≈ 148.
    const double t = (y + 0.5) / 95.0;
    return static_cast<int>(t < 0.5 ? 100 * t * 2 : 100 + 50 * (t - 0.5) * 2);
  };
  struct Look {
    const char* name;
    std::function<void()> arrange;
    QColor colour;
    int topAlpha;
    int bottomAlpha;
  };
  auto press = [&] { qttest::mouse(&tab, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5}, tab.mapToGlobal(QPoint(5, 5))); };
  // Each step builds on the state the previous one left: hover, then a press that is never
  // released, then current. Once the tab is current, hovering and pressing must not change its
  // gradient.
  const std::vector<Look> looks = {
      {"hover", [&] { qttest::enter(&tab); }, QColor(90, 150, 240), 200, 200},
      {"pressed", press, QColor(20, 100, 200), 200, 200},
      {"current", [&] { tab.setCurrent(true); }, QColor(20, 100, 200), alphaAt(2), alphaAt(93)},
      {"current under the pointer", [&] { qttest::enter(&tab); }, QColor(20, 100, 200), alphaAt(2), alphaAt(93)},
      {"current pressed", press, QColor(20, 100, 200), alphaAt(2), alphaAt(93)},
  };
  for (const Look& l : looks) {
    l.arrange();
    const auto got = pixels();
    // A tolerance of 4 per channel absorbs rounding between the painter's gradient and blend().
    EXPECT_LE(distance(got.first, qttest::blend(l.colour, l.topAlpha, under)), 4) << l.name;
    EXPECT_LE(distance(got.second, qttest::blend(l.colour, l.bottomAlpha, under)), 4) << l.name;
  }
  tab.setCurrent(false);
  qttest::leave(&tab);
  // With current cleared and the pointer gone, both rows are plain white again.
  EXPECT_EQ(pixels(), std::make_pair(under, under));
  // 75 is QFont::Bold on Qt 5's weight scale.
  EXPECT_EQ(tab.font().weight(), 75);
  EXPECT_EQ(tab.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

// --- QProgressIndicator ---------------------------------------------------------------

// How far a pixel is from the background, 0 (background) to 255 (black).
int ink(const QImage& img, int x, int y, QRgb background) { return qRed(background) - qRed(img.pixel(x, y)); }

TEST_F(WidgetTest, SpinnerCapsulesLieWhereTheirGeometrySaysAndFadeBehindTheFirst) {
  struct Probe {
    int side;
    QPoint inTop;       // inside the opaque (top) capsule
    QPoint besideTop;   // just beside it (the capsule is narrower)
    QPoint insideRing;  // between the centre and the capsules
    QPoint left, bottom, right;
  };
  // 22 px: centre (10,10), capsules 2 x 6 from 4 to 10 px off the centre.
  // 40 px: centre (19,19), capsules 3 x 12 from 7 to 19 px off the centre.
  for (const Probe& p : {Probe{22, {10, 2}, {7, 2}, {10, 8}, {2, 10}, {10, 17}, {17, 10}},
                         Probe{40, {19, 4}, {16, 4}, {19, 14}, {4, 19}, {19, 34}, {34, 19}}}) {
    QProgressIndicator spinner;
    spinner.resize(p.side, p.side);
    const QImage stopped = shot(&spinner);
    // The centre is inside the ring, where nothing is drawn, so its pixel is the background.
    const QRgb bg = stopped.pixel(p.side / 2, p.side / 2);
    EXPECT_EQ(ink(stopped, p.inTop.x(), p.inTop.y(), bg), 0) << "a stopped spinner draws nothing";

    spinner.startAnimation();
    const QImage img = shot(&spinner);
    spinner.stopAnimation();
    const int top = ink(img, p.inTop.x(), p.inTop.y(), bg);
    // The first capsule is near full ink, and the capsule 3 steps behind it must be lighter still.
    EXPECT_GT(top, 150) << p.side;
    // Up to 10 is allowed for antialiasing at the capsule's edge.
    EXPECT_LE(ink(img, p.besideTop.x(), p.besideTop.y(), bg), 10) << p.side;
    EXPECT_EQ(ink(img, p.insideRing.x(), p.insideRing.y(), bg), 0) << p.side;
    const int left = ink(img, p.left.x(), p.left.y(), bg);     // 3 behind: 3/4
    const int bottom = ink(img, p.bottom.x(), p.bottom.y(), bg);  // 6 behind: 1/2
    const int right = ink(img, p.right.x(), p.right.y(), bg);   // 9 behind: 1/4
    // The ink must fall strictly from capsule to capsule around the ring, and even the faintest
    // one must still be drawn.
    EXPECT_GT(top, left);
    EXPECT_GT(left, bottom);
    EXPECT_GT(bottom, right);
    EXPECT_GT(right, 0);

    // Asked after stopAnimation, the stopped spinner draws again with its first capsule opaque.
    spinner.setDisplayWhenStop(true);
    EXPECT_GT(ink(shot(&spinner), p.inTop.x(), p.inTop.y(), bg), 150) << "shown while stopped when asked";
  }
}

// Counts the spinner's timer ticks by timer id.
class TickCounter : public QObject {
 public:
  // Holds the distinct timer ids seen; the size is 1 when a single timer drives every tick.
  QSet<int> ids;
  int ticks = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Timer) {
      ids.insert(static_cast<QTimerEvent*>(e)->timerId());
      ++ticks;
    }
    // Returning false passes every event on, so the spinner still receives its ticks and keeps
    // turning.
    return false;
  }
};

TEST_F(WidgetTest, SpinnerRestartKeepsOneTimerAndADelayWaitsForTheNextStart) {
  QProgressIndicator spinner;
  spinner.resize(22, 22);
  // A 10 ms delay makes five ticks arrive well within waitFor's 3 s.
  spinner.setAnimationDelay(10);
  EXPECT_FALSE(spinner.isAnimated());
  spinner.startAnimation();
  // Waits until the angle has moved, so the restart below replaces a timer that is running.
  ASSERT_TRUE(qttest::waitFor([&] { return spinner.angle() != 0; }));
  TickCounter counter;
  // Installed just before the restart, so only ticks after it are counted. A single id shows that
  // restarting did not leave a second timer running.
  spinner.installEventFilter(&counter);
  spinner.startAnimation();  // a restart puts the opaque capsule back up
  EXPECT_EQ(spinner.angle(), 0);
  ASSERT_TRUE(qttest::waitFor([&] { return counter.ticks >= 5; }));
  EXPECT_EQ(counter.ids.size(), 1);
  EXPECT_EQ(spinner.animationDelay(), 10);
  spinner.stopAnimation();
  EXPECT_FALSE(spinner.isAnimated());
}

// --- ErrorWidget ----------------------------------------------------------------------

class TipLineTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The owner must be shown, because the tip's isVisible() below needs its parent to be visible.
    owner_.resize(455, 355);
    owner_.show();
    tip_ = new ErrorWidget(&owner_);
    // Hidden and retranslated before each test, so every test starts from the hidden state with
    // texts in the current language.
    tip_->hide();
    tip_->reTranslateUi();
  }
  QLabel* label(const char* name) { return tip_->findChild<QLabel*>(name); }
  QProgressIndicator* spinner() { return tip_->findChild<QProgressIndicator*>("spinner"); }
  QTimer* dotTimer() { return tip_->findChild<QTimer*>("dotTimer"); }
  bool waitText(const QString& text) {
    return qttest::waitFor([&] { return label("loadingLabel")->text() == text; });
  }

  QWidget owner_;
  ErrorWidget* tip_ = nullptr;
};

TEST_F(TipLineTest, LoadingDotsGrowThroughTheDotTimerAndShowTipStopsBothTimers) {
  // The tip line is 453 x 28 inside its 455 x 355 owner.
  EXPECT_EQ(tip_->size(), QSize(453, 28));
  tip_->startLoading();
  EXPECT_TRUE(tip_->isVisible());
  EXPECT_TRUE(spinner()->isAnimated());
  EXPECT_FALSE(label("tipLabel")->isVisibleTo(tip_));
  // The dots grow from one to three and wrap back to one, each step waited for for up to 3 s.
  for (const char* text : {"Loading.", "Loading..", "Loading...", "Loading."}) EXPECT_TRUE(waitText(text)) << text;
  // Starting again restarts the dots from one, with the same timer: the label
  // keeps its text until the next tick, which shows one dot again (not two).
  int ticks = 0;
  // From here on, ticks counts the dot timer's timeouts, so the check below can wait for exactly
  // one.
  QObject::connect(dotTimer(), &QTimer::timeout, [&] { ++ticks; });
  tip_->startLoading();
  // Still one QTimer child: starting again reuses the dot timer rather than adding one.
  EXPECT_EQ(tip_->findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(label("loadingLabel")->text(), "Loading.");
  ASSERT_TRUE(qttest::waitFor([&] { return ticks == 1; }));
  EXPECT_EQ(label("loadingLabel")->text(), "Loading.");

  // showTip stops the spinner and the dot timer and swaps the loading label for the icon and the
  // tip text.
  tip_->showTip("服务器连接失败");
  EXPECT_FALSE(spinner()->isAnimated());
  EXPECT_FALSE(dotTimer()->isActive());
  EXPECT_TRUE(label("tipLabel")->isVisibleTo(tip_));
  EXPECT_TRUE(label("iconLabel")->isVisibleTo(tip_));
  EXPECT_FALSE(label("loadingLabel")->isVisibleTo(tip_));
  EXPECT_EQ(label("tipLabel")->text(), "服务器连接失败");
}

TEST_F(TipLineTest, ClosingWhileLoadingHidesButKeepsBothTimers) {
  tip_->startLoading();
  auto* close = tip_->findChild<PushButton*>("closeButton");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->size(), QSize(16, 16));
  qttest::mouse(close, QEvent::MouseButtonPress, Qt::LeftButton, {4, 4}, close->mapToGlobal(QPoint(4, 4)));
  qttest::mouse(close, QEvent::MouseButtonRelease, Qt::LeftButton, {4, 4}, close->mapToGlobal(QPoint(4, 4)));
  // Closing only hides the tip line; the spinner and the dot timer keep running until showTip
  // stops them.
  EXPECT_FALSE(tip_->isVisible());
  EXPECT_TRUE(spinner()->isAnimated());
  EXPECT_TRUE(dotTimer()->isActive());
  tip_->showTip("x");
  EXPECT_FALSE(spinner()->isAnimated());
  EXPECT_FALSE(dotTimer()->isActive());
}

TEST_F(TipLineTest, ScreenshotsOfEachStateInBothLanguages) {
  for (const char* lang : {"zh", "en"}) {
    qttest::Language language(lang);
    ASSERT_TRUE(language.loaded()) << lang;
    tip_->reTranslateUi();
    tip_->startLoading();
    // Waiting for exactly two dots gives every screenshot the same dot count.
    const QString loading = std::string(lang) == "zh" ? "加载中.." : "Loading..";
    ASSERT_TRUE(waitText(loading)) << label("loadingLabel")->text().toStdString();
    qttest::saveScreenshot(tip_, std::string("tipline_loading_") + lang);
    tip_->showTip(std::string(lang) == "zh" ? "用户名或密码错误" : "Wrong user name or password");
    qttest::saveScreenshot(tip_, std::string("tipline_error_") + lang);
  }
}

}  // namespace
