/*
 * Checks the log from the text of one line up to the loggers that write through a shared log file.
 * The line format is tested without a file; the LogFile tests then drive a log of their own in a
 * temporary folder, and the Logger tests go through the process-wide one. Results are read back
 * from disk, cut at CR LF and matched against one pattern for stamp, thread id and text. A log
 * needs both a file name and the enabled switch before a line is written, and it opens its file at
 * the first such line.
 */
#include "core/LogFile.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "unit/core/CoreTestSupport.h"
#include "core/Cp1251.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/untLogger.h"

namespace {

// Cuts at CR LF pairs; a lone CR or LF stays inside its line. A rest without a line end is still
// returned but clears allTerminated: "a\r\nb" gives "a" and "b" with false. Empty text gives no
// lines and true.
std::vector<std::string> SplitCrLf(const std::string& text, bool& allTerminated) {
  std::vector<std::string> lines;
  allTerminated = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      allTerminated = false;
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over both bytes of the line end. When the text ends with CR LF, start reaches its size
    // and the loop stops without adding an empty last line.
    start = end + 2;
  }
  return lines;
}

// "[dd.mm.yyyy hh:mm:ss.mmm] [tttttttt] text"
const std::regex kLine(R"(\[(\d{2})\.(\d{2})\.(\d{4}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})\] \[(\d{8,})\] (.*))");

// The first part compares with printf over a grid of times and ids, the second with literal bytes,
// so a mistake common to both ways of formatting would still show.
TEST(LogLine, FormatHasFixedWidthsAndCrLf) {
  // The printf formats of the line are the reference for the stamp built by hand.
  const platform::LocalDateTime cases[] = {
      {2024, 3, 5, 7, 8, 9, 12}, {1999, 12, 31, 23, 59, 59, 999}, {2026, 1, 1, 0, 0, 0, 0}, {10000, 10, 10, 10, 10, 10, 100}};
  // Four times by six ids. The widths are minimums, not limits: id 7 becomes 00000007, 4294967295
  // keeps its ten digits, and the year 10000 keeps five.
  for (const auto& t : cases)
    for (uint32_t id : {0u, 7u, 1234u, 12345678u, 123456789u, 4294967295u})
      EXPECT_EQ(TLogFile::FormatLine(t, id, {"[DEBUG] ", "x"}),
                Format("[%.2d.%.2d.%.4d %.2d:%.2d:%.2d.%.3d] [%.8u] [DEBUG] x\r\n", t.Day, t.Month, t.Year,
                       t.Hour, t.Minute, t.Second, t.Millisecond, id));
  platform::LocalDateTime t{2024, 3, 5, 7, 8, 9, 12};
  // More than eight digits are kept whole.
  EXPECT_EQ(TLogFile::FormatLine(t, 123456789, {"y"}), "[05.03.2024 07:08:09.012] [123456789] y\r\n");
  // The parts in order, each in CP1251; an empty one adds nothing.
  EXPECT_EQ(TLogFile::FormatLine(t, 1, {"[ERROR] ", "TA", " ", "Ошибка", " (", "", ")"}),
            "[05.03.2024 07:08:09.012] [00000001] [ERROR] TA \xCE\xF8\xE8\xE1\xEA\xE0 ()\r\n");
  // One part changes from ASCII to Cyrillic and the next back again, so text on both sides of a
  // switch must survive. The letter ё is 0xB8, outside the run of its neighbours. The expected
  // literal is split after \xE7 because a hex escape would otherwise take in the digits that
  // follow.
  EXPECT_EQ(TLogFile::FormatLine(t, 1, {"long ascii run past eight bytes: ", "абвгдеёжз", "0123456789abcdef"}),
            "[05.03.2024 07:08:09.012] [00000001] long ascii run past eight bytes: "
            "\xE0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7" "0123456789abcdef\r\n");
}

// Members are built in the order declared, so Home must stand before Path, which asks it for a
// name. Destruction runs backwards, so Log is gone before Home.
class LogFile : public testing::Test {
 protected:
  TTempHome Home;
  TLogFile Log;
  std::string Path = Home.File("test.log");
};

// Three ways to lose a line without an exception: the switch is off, the name is empty, or the
// file cannot be opened. Logging must not disturb the program that calls it.
TEST_F(LogFile, NothingIsWrittenUntilEnabledAndNamed) {
  Log.Debug("dropped: not enabled");
  Log.SetFileName(Path);
  Log.Debug("dropped: still not enabled");
  // Setting the name alone must not create an empty file.
  EXPECT_FALSE(Exists(Path));
  EXPECT_FALSE(Log.IsOpen());

  Log.SetFileName("");
  Log.SetEnabled(true);
  Log.Debug("dropped: no file name");  // nothing reported, nothing raised
  EXPECT_FALSE(Log.IsOpen());

  Log.SetFileName(Home.File("no-such-folder/x.log"));
  Log.Error("dropped: folder missing");
  EXPECT_FALSE(Log.IsOpen());
}

// The file starts with a line of its own, so truncating on open would show as two lines instead of
// three.
TEST_F(LogFile, LevelMarksAndLazyOpenAppendingToWhatIsThere) {
  WriteBytes(Path, "old line\r\n");
  Log.SetFileName(Path);
  Log.SetEnabled(true);
  EXPECT_FALSE(Log.IsOpen());  // opened by the first line, not before
  Log.Debug("one");
  EXPECT_TRUE(Log.IsOpen());
  Log.Error("two");
  bool terminated;
  // Log is still open here, so each line must be readable from the file as soon as the call that
  // wrote it has returned.
  auto lines = SplitCrLf(testfile::ReadAll(Path), terminated);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(terminated);
  EXPECT_EQ(lines[0], "old line");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, kLine));
  EXPECT_EQ(m[9].str(), "[DEBUG] one");
  // Group 8 of the pattern is the zero-padded thread id and group 9 the text. stoul reads in base
  // ten, so the leading zeros do not matter.
  EXPECT_EQ(std::stoul(m[8].str()), platform::CurrentThreadId());
  ASSERT_TRUE(std::regex_match(lines[2], m, kLine));
  EXPECT_EQ(m[9].str(), "[ERROR] two");
}

// Closing is seen at once through IsOpen, while reopening waits for the next line. Line c must
// follow b, so reopening after the switch appends too.
TEST_F(LogFile, ChangingNameOrSwitchClosesAndTheNextLineReopens) {
  std::string second = Home.File("second.log");
  Log.SetFileName(Path);
  Log.SetEnabled(true);
  Log.Debug("a");
  Log.SetFileName(second);
  EXPECT_FALSE(Log.IsOpen());
  Log.Debug("b");  // creates the new file
  Log.SetEnabled(false);
  EXPECT_FALSE(Log.IsOpen());
  Log.Debug("dropped while off");
  Log.SetEnabled(true);
  Log.Debug("c");  // appended after b
  bool terminated;
  // Just "a" went to the first file; a change of name that took effect late would leave "b" here
  // as well.
  EXPECT_EQ(SplitCrLf(testfile::ReadAll(Path), terminated).size(), 1u);
  auto lines = SplitCrLf(testfile::ReadAll(second), terminated);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[DEBUG] b"), std::string::npos);
  EXPECT_NE(lines[1].find("[DEBUG] c"), std::string::npos);
  // Setting the same values again keeps the file open.
  Log.SetFileName(second);
  // A setter that closed without comparing values would make IsOpen false here, since no line is
  // written afterwards to reopen the file.
  Log.SetEnabled(true);
  EXPECT_TRUE(Log.IsOpen());
}

// The raw bytes are compared, without converting back, so an error made alike in both directions
// of the conversion cannot hide.
TEST_F(LogFile, RussianTextReachesTheFileAsCp1251) {
  Log.SetFileName(Path);
  Log.SetEnabled(true);
  Log.Error("Операция отменена");
  std::string bytes = testfile::ReadAll(Path);
  EXPECT_NE(bytes.find("[ERROR] \xCE\xEF\xE5\xF0\xE0\xF6\xE8\xFF \xEE\xF2\xEC\xE5\xED\xE5\xED\xE0\r\n"),
            std::string::npos);
}

// Order is checked within each thread only; lines of different threads may mix freely. Each line
// carries its thread number, a running count and 200 copies of a letter of that thread, which lets
// any line be checked by itself.
TEST_F(LogFile, ThreadsWriteWholeLinesEachInItsOrder) {
  Log.SetFileName(Path);
  Log.SetEnabled(true);
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  // The loop variable is captured by value because it changes while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      // Long enough that a torn write would show; Cyrillic to cross the code page.
      std::string padding(200, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) Log.Debug(Format("поток %d строка %d %s", t, i, padding.c_str()));
    });
  // Every writer must have ended before the file is read, or lines would be missing from the
  // count.
  for (auto& thread : threads) thread.join();

  bool terminated;
  // Converted back to UTF-8 because the pattern below holds Cyrillic in the encoding of this
  // source.
  auto lines = SplitCrLf(Cp1251ToUtf8(testfile::ReadAll(Path)), terminated);
  EXPECT_TRUE(terminated);
  // 8 threads by 2000 lines is 16000. A lost line or two lines run together would change the
  // number.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::map<int, int> nextOf;
  std::map<int, std::string> threadIdOf;
  const std::regex text(R"(\[DEBUG\] поток (\d) строка (\d+) ([a-h]{200}))");
  for (const std::string& line : lines) {
    std::smatch m, t;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    std::string body = m[9].str();
    ASSERT_TRUE(std::regex_match(body, t, text)) << line;
    int thread = std::stoi(t[1].str());
    // A thread not seen yet starts at 0 in the map, and each line moves the expected count on by
    // one, so a gap, a repeat or a swap within a thread fails.
    EXPECT_EQ(std::stoi(t[2].str()), nextOf[thread]++);
    // The letter must belong to the thread named in the same line: thread 2 writes c. Another
    // letter would mean that two lines were mixed.
    EXPECT_EQ(t[3].str(), std::string(200, static_cast<char>('a' + thread)));
    // One thread, one id on all its lines.
    auto [it, added] = threadIdOf.emplace(thread, m[8].str());
    // emplace leaves an existing entry alone, so the id from the first line of the thread is what
    // later lines are compared with.
    if (!added) {
      EXPECT_EQ(it->second, m[8].str());
    }
  }
}

// These loggers write to the log returned by GetLogFile, which outlives a single test, so the
// fixture has to set it up and put it back.
class Logger : public testing::Test {
 protected:
  void SetUp() override {
    GetLogFile().SetFileName(Path);
    GetLogFile().SetEnabled(true);
  }
  // TearDown runs before the members are destroyed, so the shared log is reset while the temporary
  // folder still exists.
  void TearDown() override { ResetLogFile(); }
  // Drops stamp and thread id, which differ from run to run, and joins the rest with "|". A line
  // that does not fit the pattern is left out, so a malformed one shows up as missing text in the
  // comparison.
  std::string Text() {
    bool terminated;
    auto lines = SplitCrLf(testfile::ReadAll(Path), terminated);
    std::string out;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, kLine)) out += m[9].str() + "|";
    }
    return out;
  }
  TTempHome Home;
  std::string Path = Home.File("logger.log");
};

// The brackets depend on whether an exception is passed, not on its text: no pointer gives none,
// and an exception with an empty message still gives " ()".
TEST_F(Logger, PrefixesTheNameAndTheExceptionMessage) {
  TLogger logger("TAppManager");
  logger.Debug("started");
  logger.Error("no port");
  Exception withText("Порт занят");
  logger.Error("open", &withText);
  Exception empty("");
  logger.Error("empty", &empty);
  EXPECT_EQ(Cp1251ToUtf8(Text()),
            "[DEBUG] TAppManager started|[ERROR] TAppManager no port|"
            "[ERROR] TAppManager open (Порт занят)|[ERROR] TAppManager empty ()|");
}

TEST_F(Logger, HolderCreatesOneLoggerOnFirstUse) {
  TLoggerHolder holder("TAppParams");
  TLogger& first = holder.Get();
  // Comparing addresses proves that the second call returns the same logger and not an equal one
  // made anew.
  EXPECT_EQ(&first, &holder.Get());
  EXPECT_EQ(first.GetName(), "TAppParams");
}

}  // namespace
