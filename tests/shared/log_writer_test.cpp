/*
 * Checks the named log writer: its line layout, that only the error and fatal levels are written,
 * how a log stream appends or ignores input, that two writers of one name share one output, and
 * that concurrent writers never mix their lines.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "shared/log_writer.h"
#include "support/test_env.h"

namespace {
// Splits on newlines and drops any text after the last newline, so only finished entries are
// counted.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t b = 0, e;
  while ((e = text.find('\n', b)) != std::string::npos) {
    out.push_back(text.substr(b, e - b));
    b = e + 1;
  }
  return out;
}
}  // namespace

// The log folder is $XDG_STATE_HOME/orvanta/log, which the test main points
// at a fresh folder.
TEST(LogWriter, WritesErrorsInTheLayoutAndDropsLowerLevels) {
  LogWriter w("layout_test");
  LogStream m;
  m << "abc";
  // Warn and info are below the enabled levels and leave no line.
  w.warn(m, 7, "warn.cpp");
  w.info(m, 7, "info.cpp");
  w.error(m, 42, "src/file_folder_util.cpp");
  LogStream wide;
  // Wide text is converted to narrow bytes, and a bool prints as 1.
  wide << std::wstring(L"\u8DEF\u5F84") << 5 << ' ' << true;
  EXPECT_EQ(wide.str(), "\xE8\xB7\xAF\xE5\xBE\x84" "5 1");
  w.fatal(wide, 9, "x.cpp");
  LogStream empty;
  // An empty message writes no line; the count of two below relies on this.
  w.error(empty, 1, "empty.cpp");

  const auto l = lines(orvatest::readFile(orvatest::logFile("layout_test")));
  ASSERT_EQ(l.size(), 2u);
  // The layout is the level in brackets, then date and time separated by colons, then the caller's
  // file and line, then the text.
  const std::regex layout(R"(\[ERROR\]\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}\[src/file_folder_util\.cpp:42\]:abc)");
  EXPECT_TRUE(std::regex_match(l[0], layout)) << l[0];
  EXPECT_NE(l[1].find("[FATAL]"), std::string::npos);
  EXPECT_NE(l[1].find("[x.cpp:9]:\xE8\xB7\xAF\xE5\xBE\x84" "5 1"), std::string::npos) << l[1];
  EXPECT_FALSE(w.isWarnEnabled());
  EXPECT_TRUE(w.isErrorEnabled());
  EXPECT_TRUE(w.isFatalEnabled());
  EXPECT_FALSE(w.isTraceEnabled());
}

TEST(LogStream, NullEmptyAndInactiveAppendsNothing) {
  LogStream s;
  s << "a" << static_cast<const char*>(nullptr) << "" << static_cast<const wchar_t*>(nullptr) << std::string();
  EXPECT_EQ(s.str(), "a");
  // While the stream is inactive, both appending and setText are ignored.
  s.setActive(false);
  s << "b" << 1;
  s.setText("replaced");
  EXPECT_EQ(s.str(), "a");
  s.setActive(true);
  s.setText("z");
  s << 2;
  EXPECT_EQ(s.str(), "z2");
}

TEST(LogWriter, SecondLoggerOfOneNameAddsNoSecondAppender) {
  LogWriter a("twice");
  LogWriter b("twice");
  LogStream m;
  m << "once";
  a.error(m, 1, "a.cpp");
  // A single line shows the second writer added no second output for the same name.
  EXPECT_EQ(lines(orvatest::readFile(orvatest::logFile("twice"))).size(), 1u);
}

TEST(LogWriter, TwoThreadsWriteWholeEntriesWithTheirOwnLocation) {
  LogWriter w("threads");
  auto run = [&w](const char* file, int line, const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      LogStream m;
      m << text << i;
      w.error(m, line, file);
    }
  };
  std::thread t1(run, "one.cpp", 11, std::string(200, 'a'));
  std::thread t2(run, "two.cpp", 22, std::string(200, 'b'));
  t1.join();
  t2.join();
  const auto l = lines(orvatest::readFile(orvatest::logFile("threads")));
  // Each of the 600 lines must match one thread's pattern whole, so entries are neither
  // interleaved nor given the other thread's file and line.
  ASSERT_EQ(l.size(), 600u);
  const std::regex one(R"(\[ERROR\][0-9: ]{19}\[one\.cpp:11\]:a{200}\d+)");
  const std::regex two(R"(\[ERROR\][0-9: ]{19}\[two\.cpp:22\]:b{200}\d+)");
  for (const auto& line : l) EXPECT_TRUE(std::regex_match(line, one) || std::regex_match(line, two)) << line;
}
