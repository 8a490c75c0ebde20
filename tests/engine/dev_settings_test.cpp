/*
 * Checks how the developer settings are read, from a single line up to a whole file. Expected
 * results are built by taking a default DevSettings and changing only the fields a line should
 * affect, so the first test fixes those defaults as plain numbers and the others rely on them. The
 * table test feeds lines straight to ApplyDevSettingsLine, while the last three go through
 * ReadDevSettings and a temporary folder, where the returned bool tells a file that was read from
 * one that was not.
 */
#include "engine/dev_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

// Floats are compared exactly, so a NaN that got stored would make the result unequal and fail the
// case. A setting left out here would go unchecked in each test that uses this helper.
bool Same(const DevSettings& a, const DevSettings& b) {
  return a.windowed == b.windowed && a.comUsesAi == b.comUsesAi && a.oneStageFlag == b.oneStageFlag &&
         a.jammerRate == b.jammerRate && a.jammerRateChangeFrames == b.jammerRateChangeFrames &&
         a.jammerRateDecInterval == b.jammerRateDecInterval && a.jammerRateDecRatio == b.jammerRateDecRatio &&
         a.obstacleDropRows == b.obstacleDropRows &&
         std::equal(std::begin(a.jammerThresholds), std::end(a.jammerThresholds), std::begin(b.jammerThresholds)) &&
         a.soundBooster == b.soundBooster;
}

TEST(DevSettingsTest, DefaultsBeforeAnyFile) {
  const DevSettings d;
  EXPECT_EQ(d.windowed, 1);
  EXPECT_EQ(d.comUsesAi, 1);
  EXPECT_EQ(d.oneStageFlag, 0);
  EXPECT_EQ(d.jammerRate, 10.0f);
  EXPECT_EQ(d.jammerRateChangeFrames, 9000);
  EXPECT_EQ(d.jammerRateDecInterval, 900);
  // The nearest float to 2/3, written in hex so that the exact comparison does not depend on
  // decimal rounding.
  const float ratio = 0x1.555556p-1f;  // bits 0x3F2AAAAB
  EXPECT_EQ(d.jammerRateDecRatio, ratio);
  EXPECT_EQ(d.obstacleDropRows, 2);
  EXPECT_EQ(d.soundBooster, 3.0f);
  const int32_t thresholds[6] = {12, 10, 8, 6, 4, 2};
  EXPECT_TRUE(std::equal(std::begin(thresholds), std::end(thresholds), std::begin(d.jammerThresholds)));
}

// Each case: the lines applied in order to the defaults, and what must differ from them.
TEST(DevSettingsTest, LinesTable) {
  struct Case {
    std::vector<const char*> lines;
    std::function<void(DevSettings&)> expect;  // applied to the defaults
  };
  // An empty lambda means the defaults must remain, either because the line is refused or because
  // it yields the default: COM_USES_AI=5 is stored as 1. Times are given in seconds and kept as
  // frames, 60 to the second, so 200 becomes 12000, while 40000000 would give 2400000000, above
  // the int32 maximum of 2147483647. 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits;
  // 4294967296 would become 0, yet as a flag it must still count as set.
  const Case cases[] = {
      {{"FULLSCREEN=1 // go full screen"}, [](DevSettings& s) { s.windowed = 0; }},
      {{"FULLSCREEN=0"}, [](DevSettings&) {}},
      {{"COM_USES_AI=5"}, [](DevSettings&) {}},
      {{"COM_USES_AI=0"}, [](DevSettings& s) { s.comUsesAi = 0; }},
      {{"1STAGE=3"}, [](DevSettings& s) { s.oneStageFlag = 1; }},
      {{"VQM_JAMMER_RATE=-3.5"}, [](DevSettings&) {}},
      {{"VQM_JAMMER_RATE=0"}, [](DevSettings&) {}},
      {{"VQM_JAMMER_RATE=12.5"}, [](DevSettings& s) { s.jammerRate = 12.5f; }},
      {{"VQM_TIME_THRS_JAMMER_RATE_CHANGE=200"}, [](DevSettings& s) { s.jammerRateChangeFrames = 12000; }},
      {{"VQM_TIME_THRS_JAMMER_RATE_CHANGE=0"}, [](DevSettings&) {}},
      {{"VQM_TIME_THRS_JAMMER_RATE_CHANGE=-4"}, [](DevSettings&) {}},
      // Seconds whose frames would not fit the word are out of range.
      {{"VQM_TIME_THRS_JAMMER_RATE_CHANGE=40000000"}, [](DevSettings&) {}},
      {{"VQM_TIME_INTERVAL_JAMMER_RATE_DEC=3"}, [](DevSettings& s) { s.jammerRateDecInterval = 180; }},
      {{"VQM_DEC_RATIO_JAMMER_RATE=0.5"}, [](DevSettings& s) { s.jammerRateDecRatio = 0.5f; }},
      {{"VQM_OBSTACLE_DROP_ROWS_AT_ONCE=4"}, [](DevSettings& s) { s.obstacleDropRows = 4; }},
      {{"VQM_OBSTACLE_DROP_ROWS_AT_ONCE=0"}, [](DevSettings&) {}},
      {{"THRS_JAMMER=9 7"},
       [](DevSettings& s) {
         // Two numbers replace only the first two thresholds; the other four stay 8, 6, 4 and 2.
         s.jammerThresholds[0] = 9;
         s.jammerThresholds[1] = 7;
       }},
      // The thresholds are stored as they stand, without a range check.
      {{"THRS_JAMMER=1 2 3 4 5 -6"},
       [](DevSettings& s) {
         const int32_t t[6] = {1, 2, 3, 4, 5, -6};
         std::copy(std::begin(t), std::end(t), s.jammerThresholds);
       }},
      {{"SOUND_BOOSTER=2.0", "SOUND_BOOSTER=4.0"}, [](DevSettings& s) { s.soundBooster = 4.0f; }},
      {{"SOUND_BOOSTER=4.0", "SOUND_BOOSTER=-1"}, [](DevSettings& s) { s.soundBooster = 4.0f; }},
      // Comments, blanks, case and unknown keys.
      {{"// FULLSCREEN=1"}, [](DevSettings&) {}},
      {{" FULLSCREEN=1"}, [](DevSettings&) {}},
      {{"fullscreen=1"}, [](DevSettings&) {}},
      {{"FULLSCREEN = 1"}, [](DevSettings&) {}},
      {{"FULLSCREEN=x"}, [](DevSettings&) {}},
      {{"", "NO_SUCH_KEY=1", "=", "FULLSCREEN="}, [](DevSettings&) {}},
      {{"FULLSCREEN=1\r"}, [](DevSettings& s) { s.windowed = 0; }},
      {{"SOUND_BOOSTER=5//=9"}, [](DevSettings& s) { s.soundBooster = 5.0f; }},
      // Values that are not finite or absurdly large are out of range like negative
      // ones; integers that do not fit 32 bits are not wrapped into range.
      {{"SOUND_BOOSTER=inf", "SOUND_BOOSTER=nan", "SOUND_BOOSTER=1e39", "SOUND_BOOSTER=1e30"}, [](DevSettings&) {}},
      {{"VQM_JAMMER_RATE=INFINITY", "VQM_JAMMER_RATE=-nan", "VQM_JAMMER_RATE=1000001"}, [](DevSettings&) {}},
      {{"VQM_DEC_RATIO_JAMMER_RATE=1e20"}, [](DevSettings&) {}},
      {{"VQM_JAMMER_RATE=1000000"}, [](DevSettings& s) { s.jammerRate = 1.0e6f; }},
      {{"VQM_OBSTACLE_DROP_ROWS_AT_ONCE=4294967297", "VQM_OBSTACLE_DROP_ROWS_AT_ONCE=2000000"}, [](DevSettings&) {}},
      {{"VQM_TIME_INTERVAL_JAMMER_RATE_DEC=1000001", "VQM_TIME_INTERVAL_JAMMER_RATE_DEC=4294967297"},
       [](DevSettings&) {}},
      {{"VQM_TIME_INTERVAL_JAMMER_RATE_DEC=1000000"}, [](DevSettings& s) { s.jammerRateDecInterval = 60000000; }},
      {{"FULLSCREEN=4294967296"}, [](DevSettings& s) { s.windowed = 0; }},
      {{"COM_USES_AI=4294967296"}, [](DevSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    // One object takes all lines of a case, so a refused line must keep the value set before it:
    // 4.0 followed by -1 leaves 4.0, not the default 3.0.
    DevSettings got;
    for (const char* line : c.lines) ApplyDevSettingsLine(line, got);
    DevSettings want;
    c.expect(want);
    EXPECT_TRUE(Same(got, want));
  }
}

TEST(DevSettingsTest, FileIsReadLineByLine) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "settings.ini";
  {
    // Binary mode writes the mixed line ends unchanged, and the inner block closes the stream so
    // that its contents are on disk before the read.
    std::ofstream out(file, std::ios::binary);
    out << "// developer settings\n"
        << "FULLSCREEN=1\n"
        << "\n"
        << "VQM_JAMMER_RATE=20.0 // harder\r\n"
        << "SOUND_BOOSTER=2.5";  // the last line has no line feed
  }
  DevSettings got;
  ASSERT_TRUE(ReadDevSettings(file, got));
  DevSettings want;
  want.windowed = 0;
  want.jammerRate = 20.0f;
  want.soundBooster = 2.5f;
  EXPECT_TRUE(Same(got, want));
}

TEST(DevSettingsTest, MissingFileKeepsEveryDefault) {
  testsupport::TempDir dir;
  DevSettings got;
  EXPECT_FALSE(ReadDevSettings(dir.path() / "settings.ini", got));
  EXPECT_TRUE(Same(got, DevSettings{}));
}

TEST(DevSettingsTest, AFolderOrFifoOfThatNameKeepsEveryDefaultWithoutBlocking) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "settings.ini";
  // Must stop the test on failure: with no FIFO there, the read would return false just as for a
  // missing file, and the check would prove nothing.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  DevSettings got;
  EXPECT_FALSE(ReadDevSettings(file, got));  // a plain open would wait for a writer
  // The name has to be free before a folder can take it.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_FALSE(ReadDevSettings(file, got));
  // The same object went through both refused reads, so this one comparison covers the FIFO and
  // the folder.
  EXPECT_TRUE(Same(got, DevSettings{}));
}

}  // namespace
