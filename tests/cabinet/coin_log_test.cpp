// The coin log on a data root of the test's own: its lines (the calendar clock's local
// time, then the text on one line), the same text in the diagnostic log, the bound
// with its one older file, and lines from two threads at once landing whole.
#include "cabinet/coin_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "tests/support/temp_dir.h"

namespace {

int64_t FixedSecond() { return 1'700'000'000; }

std::filesystem::path LogPath() { return plat::MapWindowsPath("D:coin.log"); }

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CoinLogFile : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetCalendarClock(FixedSecond); }
  void TearDown() override {
    plat::CaptureDebugLog(nullptr);
    plat::SetCalendarClock(nullptr);
  }
  testsupport::TempRoot root_;
};

TEST_F(CoinLogFile, ALineIsTheLocalTimeAndTheTextAlsoInTheDiagnosticLog) {
  std::string debug;
  plat::CaptureDebugLog(&debug);
  CoinLog("jvs: bus error %d: %s\n", -3, "no answer");
  CoinLog("two\nlines");
  // The stamp, from the C library's own local time of the clock's second.
  const time_t second = FixedSecond();
  tm local{};
  localtime_r(&second, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(ReadText(LogPath()), std::string(stamp) + " jvs: bus error -3: no answer\n" + stamp + " two lines\n");
  EXPECT_EQ(debug, "jvs: bus error -3: no answer\ntwo\nlines");
}

// Past its bound the log moves to coin.log.1 (one older file, replaced each time); no
// line is cut between the two, and the newest line is in coin.log.
TEST_F(CoinLogFile, TheLogIsBoundedByOneOlderFile) {
  const std::string text(100, 'x');
  const int lines = static_cast<int>(3 * kCoinLogLimit / (text.size() + 21));  // three files' worth
  for (int i = 0; i < lines; ++i) CoinLog("%06d %s\n", i, text.c_str());
  const std::string now = ReadText(LogPath());
  const std::string older = ReadText(LogPath().string() + ".1");
  EXPECT_LE(now.size(), kCoinLogLimit);
  EXPECT_LE(older.size(), kCoinLogLimit);
  EXPECT_GT(older.size(), kCoinLogLimit - 200) << "the older file is a whole log";
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{6} x{100}");
  int last = -1;
  for (const std::string* file : {&older, &now}) {
    ASSERT_EQ(file->back(), '\n');
    for (const std::string& l : Lines(*file)) {
      ASSERT_TRUE(std::regex_match(l, line)) << l;
      const int n = std::stoi(l.substr(20, 6));
      if (last >= 0) {
        EXPECT_EQ(n, last + 1) << "a line was lost between the files";
      }
      last = n;
    }
  }
  EXPECT_EQ(last, lines - 1);
}

TEST_F(CoinLogFile, LinesFromTwoThreadsLandWhole) {
  constexpr int kEach = 300;
  auto write = [](char mark) {
    for (int i = 0; i < kEach; ++i) CoinLog("%c %04d\n", mark, i);
  };
  std::thread other(write, 'b');
  write('a');
  other.join();
  const std::vector<std::string> lines = Lines(ReadText(LogPath()));
  ASSERT_EQ(lines.size(), 2u * kEach);
  const std::regex whole("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [ab] \\d{4}");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, whole)) << l;
}

}  // namespace
