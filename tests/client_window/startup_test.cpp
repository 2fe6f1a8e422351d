// Start-up: one Orva a user (real processes), a name left by a killed
// instance, the language of the stored value and the 13 px font.
#include <gtest/gtest.h>

#include "client/qt_support.h"
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include "client/orva_app.h"
#include "support/test_env.h"
#include "window_fixture.h"

namespace {

class Orva {
 public:
  explicit Orva(const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    process_.start(QString::fromUtf8(ORVA_PROGRAM), QStringList());
  }
  ~Orva() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  QProcess& p() { return process_; }
  std::string err() {
    err_ += process_.readAllStandardError().toStdString();
    return err_;
  }

 private:
  QProcess process_;
  std::string err_;
};

TEST(Startup, ASecondStartEndsAtOnceAndTheFirstAnswers) {
  // Making the runtime directory private with chmod 0700 (the line below) is required because Qt
  // may refuse to use an XDG_RUNTIME_DIR that others can read. The instance name "orva_identify"
  // lives inside this directory.
  orvatest::TempDir runtime("runtime");
  ::chmod(runtime.path().c_str(), 0700);
  orvatest::TempDir program("orvaprogram");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  env.insert("ORVA_PROGRAM_DIR", QString::fromStdString(program.path()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ORVA_DEBUG_OUTPUT", "1");
  const std::string name = runtime / "orva_identify";

  auto first = std::make_unique<Orva>(env);
  // This waits until the first process has created its name, so that the second start finds a
  // running instance rather than racing to become the first itself.
  ASSERT_TRUE(wintest::waitUntil([&] { return orvatest::exists(name); }, 20000)) << first->err();

  // The timer covers the whole second start, which must take under 3 s even though the wait below
  // allows up to 10 s.
  QElapsedTimer t;
  t.start();
  {
    // The scope destroys the second process before the elapsed time is checked. Exit code 255 with
    // a normal exit is what a refused second start gives.
    Orva second(env);
    ASSERT_TRUE(second.p().waitForFinished(10000));
    EXPECT_EQ(second.p().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.p().exitCode(), 255);
  }
  EXPECT_LT(t.elapsed(), 3000);
  // The first instance must report the second start on its own standard error, so err() is polled
  // until the text appears there.
  EXPECT_TRUE(wintest::waitUntil(
      [&] { return first->err().find("已经有一个程序实例在运行；Orva尚未登录。") != std::string::npos; }))
      << first->err();
  EXPECT_EQ(first->p().state(), QProcess::Running);

  // Killed, the first leaves its name behind; it does not block the next start.
  ::kill(static_cast<pid_t>(first->p().processId()), SIGKILL);
  first->p().waitForFinished(5000);
  // The process is already dead after waitForFinished, so the destructor called by reset() finds
  // it NotRunning and kills nothing.
  first.reset();
  // SIGKILL gives the first no chance to clean up, so its name is still present.
  ASSERT_TRUE(orvatest::exists(name));
  Orva third(env);
  ASSERT_TRUE(third.p().waitForStarted(10000));
  // The third removes the stale name and listens on it again.
  ASSERT_TRUE(wintest::waitUntil([&] {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(name));
    return socket.waitForConnected(100);
  }, 20000)) << third.err();
  {
    // A probe that exits with 255 shows the third instance now answers as the running one.
    Orva probe(env);
    ASSERT_TRUE(probe.p().waitForFinished(10000));
    EXPECT_EQ(probe.p().exitCode(), 255);
  }
  EXPECT_EQ(third.p().state(), QProcess::Running) << third.err();
}

// Only the exact string "EN" selects the English file. Lower case, a trailing blank and an empty
// value all fall back to the Chinese file.
TEST(Startup, OnlyExactlyEnGivesEnglish) {
  struct Case {
    const char* stored;
    const char* file;
  };
  for (const Case& c : {Case{"EN", ":/Orva/orva_en.qm"}, Case{"ZH", ":/Orva/orva_zh.qm"},
                        Case{"", ":/Orva/orva_zh.qm"}, Case{"en", ":/Orva/orva_zh.qm"},
                        Case{"EN ", ":/Orva/orva_zh.qm"}})
    EXPECT_EQ(orvaapp::translationForStored(c.stored).toStdString(), c.file) << "[" << c.stored << "]";
}

TEST(Startup, TheClientsTextWidgetsUseA13PixelFont) {
  QLabel label("x");
  QPushButton button("x");
  for (QWidget* w : std::initializer_list<QWidget*>{&label, &button}) {
    // ensurePolished applies the application's style before the font is read. Without it, the
    // widget could still report its unpolished default font.
    w->ensurePolished();
    EXPECT_EQ(w->font().pixelSize(), 13);
  }
}

}  // namespace
