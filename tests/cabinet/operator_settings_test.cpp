// The operator settings file as the boot handles it (load, check, defaults, save, the
// copy into the game data), the committed copy, the resets, the bookkeeping on a
// scripted calendar, the attract sound's check and the game's registry values.
#include "cabinet/operator_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "platform/win/registry.h"
#include "platform/win/time.h"
#include "tests/cabinet/fake_board.h"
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
  // A file of the defaults but INDIVIDUAL, booted and applied on a cabinet without two
  // units (no board).
  void BootIndividualOnOneUnit() {
    std::vector<uint32_t> words(92, 0);
    SetDefaultSettings(g_OperatorSettings);
    std::memcpy(words.data(), g_OperatorSettings.words, sizeof(OperatorSettings));
    words[kSetCoinSetting] = kCoinIndividual;
    WriteFile(words);
    Boot();
    ApplySettings();
  }
  // A test that left an unreadable file behind must not keep the next test's saves
  // from the file: the next load over a missing file clears that.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(File(), ignored);
    LoadSettingsFile();
  }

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
  words[1] = 101;                          // SE VOLUME
  words[4] = static_cast<uint32_t>(-100);  // BALANCE at its limit: kept
  words[5] = 3;                            // EVENT MODE
  words[7] = 4;
  words[15] = 6;  // VS ROUND MATCH
  words[16] = 10;
  words[17] = 0xDEADBEEF;  // reserved: never checked
  words[20] = 1234;        // bookkeeping kept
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
      testsupport::TrialCount(150, 2000), 13, 2000,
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
  EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &oldBlock, sizeof(OperatorSettings)), 0) << "nothing was committed";
  // The block stays in memory; once the file can be written the next save writes it.
  EXPECT_TRUE(AreSettingsChanged());
  std::filesystem::remove_all(File());
  EXPECT_TRUE(SaveSettingsFile());
  EXPECT_EQ(ReadFile()[kSetPlayCredits], 222u);
  EXPECT_FALSE(AreSettingsChanged());
}

TEST_F(OperatorSettingsFile, AFileThatIsNotAFileGivesTheDefaultsWithoutBlocking) {
  std::filesystem::create_directories(File().parent_path());
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  EXPECT_FALSE(LoadSettingsFile());  // would wait for a writer if it opened the FIFO plainly
  std::filesystem::remove(File());
  std::filesystem::create_directories(File());
  EXPECT_FALSE(LoadSettingsFile());
}

// What lies at a path, as far as a test can tell it apart: its type and mode, a
// link's target, a regular file's bytes.
std::string Describe(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  std::string text = "mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid);
  if (S_ISLNK(st.st_mode)) text += " -> " + std::filesystem::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    text += " bytes " + std::string(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

// Runs the process as another user (effective ids only) for the life of the guard; a
// test that runs as root uses it to meet a file it may not read.
class ScopedEffectiveUser {
 public:
  explicit ScopedEffectiveUser(uid_t uid) { active_ = ::setegid(uid) == 0 && ::seteuid(uid) == 0; }
  ~ScopedEffectiveUser() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  bool Active() const { return active_; }
  ScopedEffectiveUser(const ScopedEffectiveUser&) = delete;
  ScopedEffectiveUser& operator=(const ScopedEffectiveUser&) = delete;

 private:
  bool active_ = false;
};

// A saved.dat that is there but cannot be read may hold the only record of the
// bookkeeping: the boot runs on the defaults in memory and says so in the diagnostic
// log, naming the file and the error, and neither the boot nor a booked coin writes
// anything over it. Run as root, the file with mode 000 is met as another user (the
// effective user and group switched to 65534 around the boot and the coin, the folder
// given to that user so that a save could replace the file); otherwise as ourselves.
TEST_F(OperatorSettingsFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  const std::filesystem::path dir = File().parent_path();
  // The bookkeeping the file holds: play time 123456, credits 777, continues 55, a
  // coin row of 999.
  std::vector<uint32_t> words(92, 0);
  SetDefaultSettings(g_OperatorSettings);
  std::memcpy(words.data(), g_OperatorSettings.words, sizeof(OperatorSettings));
  words[kSetPlayTimeLow] = 123456;
  words[kSetPlayCredits] = 777;
  words[kSetContinueNum] = 55;
  words[static_cast<size_t>(kSetDailyRows) + kRowCoins] = 999;
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;
    bool asAnotherUser;
  };
  const Case cases[] = {
      {"mode 000",
       [&] {
         WriteFile(words);
         std::filesystem::permissions(File(), std::filesystem::perms::none);
         if (root) {
           ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
         }
       },
       "Permission denied", root},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0); }, "not a regular file", false},
      {"a loop of links",
       [&] {
         std::filesystem::create_symlink("loop", File());
         std::filesystem::create_symlink("saved.dat", dir / "loop");
       },
       "Too many levels of symbolic links", false},
      {"a folder", [&] { std::filesystem::create_directories(File()); }, "not a regular file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Anyone may pass through the root to the folder.
    std::filesystem::permissions(root_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
    ASSERT_NO_FATAL_FAILURE(c.make());
    const std::string before = Describe(File());
    std::vector<std::string> othersBefore = OtherFiles(dir);
    std::string log;
    plat::CaptureDebugLog(&log);
    // The boot, then a booked coin as the coin update books it, each as the user that
    // cannot read the file; the file is looked at as ourselves.
    const auto asTheCase = [&](const std::function<void()>& step) {
      std::optional<ScopedEffectiveUser> user;
      if (c.asAnotherUser) {
        user.emplace(kNobody);
        ASSERT_TRUE(user->Active());
      }
      step();
    };
    asTheCase([] { Boot(); });
    EXPECT_EQ(Describe(File()), before) << "after the boot";
    EXPECT_FALSE(AreSettingsChanged()) << "the defaults in memory are committed";
    asTheCase([] {
      AddDailyCoins(1);
      EXPECT_FALSE(SaveSettingsFile());
    });
    plat::CaptureDebugLog(nullptr);
    EXPECT_EQ(Describe(File()), before) << "after a booked coin";
    EXPECT_EQ(OtherFiles(dir), othersBefore) << "no temporary file left";
    // The game runs on the defaults, and counts in memory.
    EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], 0u);
    EXPECT_EQ(g_OperatorSettings.Row(0)[kRowCoins], 1u);
    EXPECT_NE(log.find(File().string()), std::string::npos) << log;
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
  }
  // Once the file can be read again, the next boot takes it as it was.
  std::filesystem::remove_all(dir);
  WriteFile(words);
  Boot();
  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], 777u);
  AddDailyCoins(1);
  EXPECT_TRUE(SaveSettingsFile());
}

// INDIVIDUAL runs as COMMON on a cabinet without two units, for the run only: the
// saves that follow (a booked coin saves the whole block) keep the operator's
// INDIVIDUAL in the file, until the operator chooses a coin setting.
TEST_F(OperatorSettingsFile, IndividualForcedToCommonIsNeverSaved) {
  struct Case {
    const char* what;
    void (*change)();
    uint32_t onFile;
  };
  const Case cases[] = {
      {"a booked coin", [] { AddDailyCoins(1); }, kCoinIndividual},
      {"a volume edited in the menu", [] { g_OperatorSettings.words[kSetSeVolume] = 40; }, kCoinIndividual},
      {"the operator chooses COMMON", [] { ChooseCoinSetting(kCoinCommon); }, kCoinCommon},
      {"the operator chooses FREE PLAY", [] { ChooseCoinSetting(kCoinFreePlay); }, kCoinFreePlay},
      {"the operator goes to INDIVIDUAL and back",
       [] {
         ChooseCoinSetting(kCoinIndividual);
         ChooseCoinSetting(kCoinCommon);
       },
       kCoinCommon},
      {"the system page's DEFAULT", [] { ResetSystemSettings(); }, kCoinIndividual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootIndividualOnOneUnit();
    ASSERT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinCommon);
    EXPECT_EQ(GetGameData().settings.coinMode, 0);
    c.change();
    ASSERT_TRUE(SaveSettingsFile());
    EXPECT_EQ(ReadFile()[kSetCoinSetting], c.onFile);
    // A second save writes the same.
    ASSERT_TRUE(SaveSettingsFile());
    EXPECT_EQ(ReadFile()[kSetCoinSetting], c.onFile);
  }
}

// ---------------------------------------------------------------------------------
// Committed copy and resets
// ---------------------------------------------------------------------------------

// INDIVIDUAL on a cabinet without two units runs as COMMON: the current block says so,
// the committed copy and the file do not, so the menu sees a change before any edit;
// reverting brings INDIVIDUAL back into the current block.
TEST_F(OperatorSettingsFile, IndividualOnOneUnitRunsAsCommonAndShowsAsAnEdit) {
  BootIndividualOnOneUnit();
  EXPECT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinCommon);
  EXPECT_EQ(g_OperatorSettingsSaved.words[kSetCoinSetting], kCoinIndividual);
  EXPECT_EQ(ReadFile()[kSetCoinSetting], kCoinIndividual);
  EXPECT_TRUE(AreSettingsChanged());
  RevertSettings();
  EXPECT_FALSE(AreSettingsChanged());
  EXPECT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinIndividual);
}

// Each reset puts its default words back and leaves every other word alone.
TEST(OperatorSettingsResets, EachResetTouchesItsWordsOnly) {
  // A block in which every word differs from the default table.
  OperatorSettings edited;
  for (int w = 0; w < kSettingsWords; ++w) edited.words[w] = g_OperatorSettingsDefaults.words[w] + 1;
  struct Case {
    const char* name;
    void (*reset)();
    std::vector<int> defaultWords;  // settings words the reset restores
    bool clearsIncome;
  } cases[] = {
      {"sound", ResetSoundSettings, {1, 2, 3, 4}, false},
      {"system", ResetSystemSettings, {5, 6, 7, 8, 9}, false},
      {"network", ResetNetworkSettings, {10, 11, 12, 13, 14}, false},
      {"game", ResetGameSettings, {15, 16}, false},
      {"factory setting", ResetAllSettings, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
      {"resetting income", ResetIncome, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_OperatorSettings = edited;
    c.reset();
    for (int w = 0; w < kSettingsWords; ++w) {
      const bool restored = std::find(c.defaultWords.begin(), c.defaultWords.end(), w) != c.defaultWords.end();
      uint32_t expected = restored ? g_OperatorSettingsDefaults.words[w] : edited.words[w];
      if (c.clearsIncome && w >= kSetPlayTimeLow) {
        const int rowWord = (w - kSetDailyRows) % kDailyRowWords;
        const bool dateOne = w >= kSetDailyRows && (rowWord == kRowMonth || rowWord == kRowDay);
        expected = dateOne ? 1u : 0u;
      }
      EXPECT_EQ(g_OperatorSettings.words[w], expected) << "word " << w;
    }
  }
}

// ---------------------------------------------------------------------------------
// Bookkeeping on a scripted calendar
// ---------------------------------------------------------------------------------

int64_t g_Now = 0;
int64_t ScriptedNow() { return g_Now; }

class Bookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_.emplace("TZ", "UTC");
    ::tzset();
    plat::SetCalendarClock(ScriptedNow);
    SetDefaultSettings(g_OperatorSettings);
  }
  void TearDown() override {
    plat::SetCalendarClock(nullptr);
    tz_.reset();
    ::tzset();
  }
  static constexpr int64_t kDay = 86'400;
  static constexpr int64_t kMarch10 = 1'710'072'000;  // 2024-03-10 12:00 UTC

  std::optional<testsupport::ScopedEnv> tz_;
};

TEST_F(Bookkeeping, DailyRowsFollowTheCalendar) {
  struct Step {
    const char* what;
    int64_t day;  // days after 2024-03-10
    uint32_t coins, service;
    uint32_t row0[5];
    int rowsInUse;       // rows whose year is not 0
    uint32_t oldestDay;  // day of the last row in use
  } steps[] = {
      {"the first coin", 0, 2, 0, {2024, 3, 10, 2, 0}, 1, 10},
      {"the same day adds to the row", 0, 1, 1, {2024, 3, 10, 3, 1}, 1, 10},
      {"a new day shifts the rows", 1, 1, 0, {2024, 3, 11, 1, 0}, 2, 10},
      {"across the month", 22, 0, 1, {2024, 4, 1, 0, 1}, 3, 10},
      {"the clock set back a day starts a row", 21, 1, 0, {2024, 3, 31, 1, 0}, 4, 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_Now = kMarch10 + step.day * kDay;
    if (step.coins > 0) AddDailyCoins(step.coins);
    if (step.service > 0) AddDailyService(step.service);
    for (int w = 0; w < kDailyRowWords; ++w) EXPECT_EQ(g_OperatorSettings.Row(0)[w], step.row0[w]) << w;
    int inUse = 0;
    while (inUse < kDailyRows && g_OperatorSettings.Row(inUse)[kRowYear] != 0) ++inUse;
    EXPECT_EQ(inUse, step.rowsInUse);
    EXPECT_EQ(g_OperatorSettings.Row(inUse - 1)[kRowDay], step.oldestDay);
  }
  // Fourteen distinct days fill the rows; the fifteenth drops the oldest.
  SetDefaultSettings(g_OperatorSettings);
  for (int day = 0; day < 15; ++day) {
    g_Now = kMarch10 + day * kDay;
    AddDailyCoins(static_cast<uint32_t>(day + 1));
  }
  EXPECT_EQ(g_OperatorSettings.Row(0)[kRowDay], 24u);
  EXPECT_EQ(g_OperatorSettings.Row(0)[kRowCoins], 15u);
  EXPECT_EQ(g_OperatorSettings.Row(13)[kRowDay], 11u) << "the tenth was the oldest, and is gone";
  EXPECT_EQ(g_OperatorSettings.Row(13)[kRowCoins], 2u);
}

TEST_F(Bookkeeping, PlayTimeCountsFromTheStartAndNeverBackwards) {
  struct Case {
    const char* what;
    uint64_t before;  // PLAY TIME
    int64_t start, now;
    uint64_t after;
  } cases[] = {
      {"ten minutes", 5, kMarch10, kMarch10 + 600, 605},
      {"into the high word", 0xFFFFFFF0ull, kMarch10, kMarch10 + 0x20, 0x100000010ull},
      {"no time", 7, kMarch10, kMarch10, 7},
      {"the clock went back", 7, kMarch10, kMarch10 - 60, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_OperatorSettings.words[kSetPlayTimeLow] = static_cast<uint32_t>(c.before);
    g_OperatorSettings.words[kSetPlayTimeHigh] = static_cast<uint32_t>(c.before >> 32);
    g_PlayStartTime = static_cast<uint64_t>(c.start);
    g_Now = c.now;
    AddPlayTime();
    const uint64_t after = static_cast<uint64_t>(g_OperatorSettings.words[kSetPlayTimeHigh]) << 32 |
                           g_OperatorSettings.words[kSetPlayTimeLow];
    EXPECT_EQ(after, c.after);
  }
  g_PlayStartTime = 0;
}

// ---------------------------------------------------------------------------------
// Attract sound
// ---------------------------------------------------------------------------------

TEST(AttractSound, SilentOnlyOnAnIdleCabinetWithTheSoundOff) {
  GameData& data = GetGameData();
  GAMEJVS_CCreditTask credit;
  GAME_CCreditTask* creditField = &credit;
  int32_t lastCoins = 0, lastCredits = 0;
  struct Case {
    const char* what;
    uint32_t attractSound, coinSetting;
    int32_t slotState;
    int coins, credits, lastCoins, lastCredits;
    bool creditTask;
    bool on;
  } cases[] = {
      {"idle, sound off", 1, kCoinCommon, 0, 0, 0, 0, 0, true, false},
      {"sound on", 0, kCoinCommon, 0, 0, 0, 0, 0, true, true},
      {"free play", 1, kCoinFreePlay, 0, 0, 0, 0, 0, true, true},
      {"event mode", 1, kCoinEventMode, 0, 0, 0, 0, 0, true, true},
      {"a player entering", 1, kCoinCommon, kSlotEntering, 0, 0, 0, 0, true, true},
      {"a player playing", 1, kCoinCommon, kSlotPlaying, 0, 0, 0, 0, true, false},
      {"a coin", 1, kCoinCommon, 0, 1, 0, 0, 0, true, true},
      {"a credit", 1, kCoinCommon, 0, 0, 1, 0, 0, true, true},
      {"coins last frame", 1, kCoinCommon, 0, 0, 0, 1, 0, true, true},
      {"the frame the last credit is used", 1, kCoinCommon, 0, 0, 0, 0, 1, true, true},
      {"no credit task: no money", 1, kCoinCommon, 0, 1, 1, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDefaultSettings(g_OperatorSettings);
    g_OperatorSettings.words[kSetAttractSound] = c.attractSound;
    g_OperatorSettings.words[kSetCoinSetting] = c.coinSetting;
    data.players[0].state = c.slotState;
    GetCoinCreditState().Clear();
    GetCoinCreditState().serviceCoins[0] = c.coins;
    GetCoinCreditState().credits[0] = c.credits;
    lastCoins = c.lastCoins;
    lastCredits = c.lastCredits;
    CabinetLinks links;
    links.creditTask = c.creditTask ? &creditField : nullptr;
    links.lastCoins = &lastCoins;
    links.lastCredits = &lastCredits;
    SetCabinetLinks(links);
    EXPECT_EQ(IsAttractSoundOn(), c.on);
  }
  SetCabinetLinks(CabinetLinks{});
  GetCoinCreditState().Clear();
  data.players[0].state = 0;
}

// ---------------------------------------------------------------------------------
// Registry values
// ---------------------------------------------------------------------------------

constexpr const char* kGameKey = "SOFTWARE\\VELDOR\\Quorelink";

class GameRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    CabinetLinks links;
    links.coinCredit = &coinCredit_;
    links.userSelectEnable = &userSelect_;
    SetCabinetLinks(links);
  }
  void TearDown() override {
    GetCabinetIo().Close();
    SetCabinetLinks(CabinetLinks{});
  }
  void OpenUnits(int units) {
    GetCabinetIo().Close();
    std::destroy_at(&GetCabinetIo());  // forget the unit count of the last board
    std::construct_at(&GetCabinetIo());
    if (units == 0) return;
    ASSERT_TRUE(GetCabinetIo().Open(KtoIoPtr(new cabtest::FakeBoard(units)), kBoardKindJvs));
    GetCabinetIo().Poll();
  }

  testsupport::TempRoot root_;
  uint32_t coinCredit_ = 99;
  uint32_t userSelect_ = 99;
};

TEST_F(GameRegistry, ReadValuesWithTheirDefaults) {
  struct Case {
    const char* what;
    const char* coinCredit;  // "dword:N", "sz:TEXT", or null for absent
    uint32_t expected;
  } cases[] = {
      {"absent", nullptr, 1},
      {"three", "dword:3", 3},
      {"zero is kept", "dword:0", 0},
      {"the largest count", "dword:16383", 16383},
      {"beyond any counter", "dword:16384", 1},
      {"a string", "sz:2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::registry::DeleteValue(kGameKey, "CoinCredit");
    if (c.coinCredit != nullptr) {
      const std::string value = c.coinCredit;
      if (value.rfind("dword:", 0) == 0) {
        ASSERT_TRUE(plat::registry::WriteDword(kGameKey, "CoinCredit", std::stoul(value.substr(6))));
      } else {
        ASSERT_TRUE(plat::registry::WriteString(kGameKey, "CoinCredit", value.substr(3)));
      }
    }
    ReadGameRegistryValues();
    EXPECT_EQ(coinCredit_, c.expected);
  }
  EXPECT_EQ(userSelect_, 0u);
  ASSERT_TRUE(plat::registry::WriteString(kGameKey, "UserSelectEnable", "1"));
  ReadGameRegistryValues();
  EXPECT_EQ(userSelect_, 0u) << "a string is not the DWORD";
  ASSERT_TRUE(plat::registry::WriteDword(kGameKey, "UserSelectEnable", 1));
  ReadGameRegistryValues();
  EXPECT_EQ(userSelect_, 1u);
}

TEST_F(GameRegistry, GameResultNumbersThePlayerAsTheLauncherDoes) {
  struct Case {
    int units, player;
    uint32_t written;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 2}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " units, player " + std::to_string(c.player));
    ASSERT_NO_FATAL_FAILURE(OpenUnits(c.units));
    plat::registry::WriteDword(kGameKey, "GameResult", 77);
    EXPECT_EQ(WriteGameResult(c.player), 1);
    EXPECT_EQ(plat::registry::QueryDword(kGameKey, "GameResult"), c.written);
  }
}

// A registry file that cannot be written (here a folder in its place, which no user,
// root included, can replace by a file) fails the write, and says so.
TEST_F(GameRegistry, AGameResultThatCannotBeWrittenAnswersZero) {
  std::filesystem::create_directories(plat::registry::FilePath() / "in-the-way");
  EXPECT_EQ(WriteGameResult(0), 0);
}

}  // namespace
