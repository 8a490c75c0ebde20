// The operator settings file as the boot handles it: load, check, defaults, save, and
// the copy into the game data.
#include "cabinet/operator_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "engine/game_data.h"
#include "tests/support/temp_dir.h"

namespace {

class OperatorSettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return root_.path() / "D" / "saved.dat"; }
  void WriteFile(const std::vector<uint32_t>& words) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream out(File(), std::ios::binary);
    for (uint32_t w : words) {
      const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                             static_cast<char>(w >> 24)};
      out.write(bytes, 4);
    }
  }
  std::vector<uint32_t> ReadFile() const {
    std::ifstream in(File(), std::ios::binary);
    std::vector<uint32_t> words;
    unsigned char b[4];
    while (in.read(reinterpret_cast<char*>(b), 4)) {
      words.push_back(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    return words;
  }
  static void Boot() { LoadCheckedSettings(); }

  testsupport::TempRoot root_;
};

TEST_F(OperatorSettingsFile, MissingOrForeignFileGivesTheDefaultsSaved) {
  for (const std::vector<uint32_t>& content : {std::vector<uint32_t>{}, std::vector<uint32_t>{0x12345678, 5}}) {
    if (!content.empty()) WriteFile(content);
    g_OperatorSettings.words[20] = 99;
    Boot();
    const std::vector<uint32_t> saved = ReadFile();
    ASSERT_EQ(saved.size(), 92u);
    const uint32_t head[17] = {kSettingsMagic, 70, 70, 70, 0, 1, 0, 1, 0, 0, 8, 0, 0, 0, 10, 2, 5};
    for (int w = 0; w < 17; ++w) EXPECT_EQ(saved[w], head[w]) << "word " << w;
    EXPECT_EQ(saved[20], 0u);  // bookkeeping cleared
    // Every daily row reads {0, 1, 1, 0, 0}.
    for (int row = 0; row < 14; ++row) EXPECT_EQ(saved[22 + 5 * row + 1], 1u);
    EXPECT_EQ(std::memcmp(&g_OperatorSettings, &g_OperatorSettingsSaved, sizeof(OperatorSettings)), 0);
  }
}

TEST_F(OperatorSettingsFile, ShortFileIsCompletedWordByWord) {
  WriteFile({kSettingsMagic, 50, 60});
  Boot();
  const std::vector<uint32_t> saved = ReadFile();
  ASSERT_EQ(saved.size(), 92u);
  EXPECT_EQ(saved[1], 50u);
  EXPECT_EQ(saved[2], 60u);
  EXPECT_EQ(saved[3], 0u);   // 0 is in range: kept
  EXPECT_EQ(saved[7], 1u);   // FEE for CONTINUE PLAY
  EXPECT_EQ(saved[15], 2u);  // VS ROUND MATCH
  EXPECT_EQ(saved[16], 5u);  // FREE MODE STAGES
}

TEST_F(OperatorSettingsFile, OutOfRangeWordsAreCorrectedAndValidOnesKept) {
  std::vector<uint32_t> words(92, 0);
  words[0] = kSettingsMagic;
  words[1] = 101;                            // SE VOLUME
  words[4] = static_cast<uint32_t>(-100);    // BALANCE at its limit: kept
  words[5] = 3;                              // EVENT MODE
  words[7] = 4;
  words[15] = 6;                             // VS ROUND MATCH
  words[16] = 10;
  words[17] = 0xDEADBEEF;                    // reserved: never checked
  words[20] = 1234;                          // bookkeeping kept
  WriteFile(words);
  Boot();
  const std::vector<uint32_t> saved = ReadFile();
  EXPECT_EQ(saved[1], 70u);
  EXPECT_EQ(saved[4], static_cast<uint32_t>(-100));
  EXPECT_EQ(saved[5], 3u);
  EXPECT_EQ(saved[15], 2u);
  EXPECT_EQ(saved[16], 10u);
  EXPECT_EQ(saved[17], 0xDEADBEEFu);
  EXPECT_EQ(saved[20], 1234u);
}

TEST_F(OperatorSettingsFile, ValidFileIsCommittedWithoutRewriting) {
  std::vector<uint32_t> words(92, 0);
  SetDefaultSettings(g_OperatorSettings);
  std::memcpy(words.data(), g_OperatorSettings.words, sizeof(OperatorSettings));
  words[2] = 33;
  WriteFile(words);
  const auto before = std::filesystem::last_write_time(File());
  g_OperatorSettingsSaved = {};
  Boot();
  EXPECT_EQ(std::filesystem::last_write_time(File()), before);
  EXPECT_EQ(g_OperatorSettingsSaved.words[2], 33u);
}

TEST_F(OperatorSettingsFile, ApplyCopiesIntoTheGameData) {
  SetDefaultSettings(g_OperatorSettings);
  g_OperatorSettings.words[kSetCoinSetting] = kCoinIndividual;  // no board: not two units
  g_OperatorSettings.words[kSetCoin] = 3;
  g_OperatorSettings.words[kSetAttractSound] = 1;
  ApplySettings();
  const SettingsCopy& copy = GetGameData().settings;
  EXPECT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinCommon);
  EXPECT_EQ(copy.coinMode, 0);
  EXPECT_EQ(copy.coinsPerCredit, 3);
  EXPECT_EQ(copy.continueFee, 1);
  EXPECT_EQ(copy.attractSoundOff, 1);
  EXPECT_EQ(copy.continueOff, 0);
  EXPECT_EQ(copy.openHour, 8);
  EXPECT_EQ(copy.closeAnnounceMinutes, 10);

  g_OperatorSettings.words[kSetCoinSetting] = kCoinEventMode;
  ApplySettings();
  EXPECT_EQ(GetGameData().gameKind, 6);
}

}  // namespace
