// The operator settings file as the boot handles it: load, check, defaults, save, and
// the copy into the game data.
#include "cabinet/operator_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "tests/support/kill_trials.h"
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

// Every name in the file's folder other than saved.dat itself.
std::vector<std::string> OtherFiles(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() != "saved.dat") names.push_back(entry.path().filename().string());
  }
  return names;
}

// Two blocks that differ in settings and bookkeeping words; a kill during a save must
// leave one of them whole.
OperatorSettings Block(uint32_t variant) {
  OperatorSettings block;
  SetDefaultSettings(block);
  block.words[kSetSeVolume] = variant == 0 ? 10 : 90;
  block.words[kSetPlayCredits] = variant == 0 ? 111 : 222;
  block.words[kSettingsWords - 1] = variant == 0 ? 0xAAAAAAAA : 0x55555555;
  return block;
}

TEST_F(OperatorSettingsFile, KilledDuringSavesLeavesTheOldOrTheNewBlockAndOneTemporaryFile) {
  const OperatorSettings oldBlock = Block(0), newBlock = Block(1);
  g_OperatorSettings = oldBlock;
  ASSERT_TRUE(SaveSettingsFile());
  const std::filesystem::path dir = File().parent_path();
  int newSeen = 0;
  testsupport::RunKillTrials(
      1000, 13, 2000,
      [](uint32_t i) {
        g_OperatorSettings = Block((i + 1) % 2);
        SaveSettingsFile();
      },
      [&](int trial) {
        const bool loaded = LoadSettingsFile();
        const bool old = std::memcmp(&g_OperatorSettings, &oldBlock, sizeof(OperatorSettings)) == 0;
        const bool fresh = std::memcmp(&g_OperatorSettings, &newBlock, sizeof(OperatorSettings)) == 0;
        newSeen += fresh;
        const std::vector<std::string> others = OtherFiles(dir);
        EXPECT_TRUE(loaded && (old || fresh)) << "trial " << trial;
        EXPECT_LE(others.size(), 1u) << "trial " << trial << ": temporary files pile up";
        // Each trial starts again from the old block.
        g_OperatorSettings = oldBlock;
        EXPECT_TRUE(SaveSettingsFile());
        return !::testing::Test::HasFailure();
      });
  EXPECT_GT(newSeen, 0) << "no kill fell after a finished save of the new block";
}

TEST_F(OperatorSettingsFile, AFailedSaveKeepsTheOldFileRemovesItsTemporaryFileAndSaysSo) {
  const OperatorSettings oldBlock = Block(0);
  g_OperatorSettings = oldBlock;
  ASSERT_TRUE(SaveSettingsFile());
  const std::filesystem::path dir = File().parent_path();
  // The rename cannot replace a folder that is not empty: the save fails after its
  // temporary file was written.
  std::filesystem::remove(File());
  std::filesystem::create_directories(File() / "inside");
  g_OperatorSettings = Block(1);
  std::string log;
  plat::CaptureDebugLog(&log);
  EXPECT_FALSE(SaveSettingsFile());
  plat::CaptureDebugLog(nullptr);
  EXPECT_TRUE(OtherFiles(dir).empty());
  EXPECT_NE(log.find("Failed to save the operator settings"), std::string::npos) << log;
  EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &oldBlock, sizeof(OperatorSettings)), 0)
      << "nothing was committed";
}

TEST_F(OperatorSettingsFile, AFileThatIsNotAFileGivesTheDefaultsWithoutBlocking) {
  std::filesystem::create_directories(File().parent_path());
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  EXPECT_FALSE(LoadSettingsFile());  // would wait for a writer if it opened the FIFO plainly
  std::filesystem::remove(File());
  std::filesystem::create_directories(File());
  EXPECT_FALSE(LoadSettingsFile());
}

}  // namespace
