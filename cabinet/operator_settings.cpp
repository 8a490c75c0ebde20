// The operator settings block and its file; see operator_settings.h.
//
// Index
//   default table and byte order
//   file and copies
//   resets
//   bookkeeping and the attract sound
//   registry
#include "cabinet/operator_settings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "engine/game_data.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "platform/win/time.h"

// =================================================================================
// Default table and byte order
// =================================================================================

namespace {

constexpr const char* kSettingsFile = "D:saved.dat";
constexpr const char* kRegistryKey = "SOFTWARE\\VELDOR\\Quorelink";
// A coins-per-credit count the coin counters could never reach reads as 1.
constexpr uint32_t kMaxCoinCredit = 0x3FFF;

struct Range {
  int32_t low;
  int32_t high;
  uint32_t fallback;
};
// Words 1 to 16, in word order.
constexpr Range kRanges[] = {
    {0, 100, 70}, {0, 100, 70}, {0, 100, 70}, {-100, 100, 0},  // volumes, balance
    {0, 3, 1},    {0, 4, 0},    {1, 4, 1},    {0, 1, 0},       // coin setting .. continue
    {0, 1, 0},    {0, 23, 8},   {0, 59, 0},   {0, 23, 0},      // attract, open, close
    {0, 59, 0},   {0, 59, 10},  {1, 5, 2},    {1, 10, 5},      // announce, vs, free
};
static_assert(std::size(kRanges) == 16);

constexpr OperatorSettings MakeDefaults() {
  OperatorSettings block{};
  block.words[kSetMagic] = kSettingsMagic;
  for (int w = 1; w <= 16; ++w) block.words[w] = kRanges[w - 1].fallback;
  return block;
}

// Little-endian words to and from the file's bytes.
void ToBytes(const OperatorSettings& block, uint8_t* out) {
  for (int w = 0; w < kSettingsWords; ++w) {
    for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<uint8_t>(block.words[w] >> (8 * b));
  }
}
void FromBytes(const uint8_t* in, size_t length, OperatorSettings& block) {
  block = {};
  for (size_t i = 0; i < length && i < sizeof(block); ++i) {
    block.words[i / 4] |= static_cast<uint32_t>(in[i]) << (8 * (i % 4));
  }
}

void CopyDefaultWords(int first, int last) {
  for (int w = first; w <= last; ++w) g_OperatorSettings.words[w] = g_OperatorSettingsDefaults.words[w];
}

// The file was there at boot but could not be read: it may hold the only record of the
// bookkeeping, and this run knows nothing of what it holds. It is never written in
// this run; the game runs on the defaults in memory.
bool g_fileLeftAlone = false;
// The last save failed to write the file: what the game counted since is in memory only.
bool g_lastSaveFailed = false;

// INDIVIDUAL runs as COMMON on a cabinet without two units, for this run only: the file
// keeps the operator's INDIVIDUAL until the operator chooses a coin setting.
bool g_individualRunsAsCommon = false;

// The file's bytes as this run last read or wrote them, sealed (SettingsFileSeal).
uint32_t g_fileSeal = 0;

// The bytes a save writes for the current block.
void FileImage(uint8_t (&bytes)[sizeof(OperatorSettings)]) {
  OperatorSettings onFile = g_OperatorSettings;
  if (g_individualRunsAsCommon && onFile.words[kSetCoinSetting] == kCoinCommon) {
    onFile.words[kSetCoinSetting] = kCoinIndividual;
  }
  ToBytes(onFile, bytes);
}

}  // namespace

OperatorSettings g_OperatorSettings;
OperatorSettings g_OperatorSettingsSaved;
const OperatorSettings g_OperatorSettingsDefaults = MakeDefaults();
uint64_t g_PlayStartTime = 0;

// =================================================================================
// File and copies
// =================================================================================

bool LoadSettingsFile() {
  g_OperatorSettings = {};
  g_fileLeftAlone = false;
  g_lastSaveFailed = false;
  g_individualRunsAsCommon = false;
  g_fileSeal = 0;
  const std::filesystem::path path = plat::ResolvePath(kSettingsFile);
  std::vector<uint8_t> bytes;
  const plat::FileRead read = plat::ReadRegularFile(path, sizeof(OperatorSettings), &bytes);
  if (read.status != plat::ReadStatus::kOk) {
    if (read.status != plat::ReadStatus::kMissing) {
      g_fileLeftAlone = true;
      plat::DebugLog("Operator settings: %s; the game runs on the defaults and saves nothing over the file\n",
                     plat::DescribeRead(path, read).c_str());
    }
    return false;
  }
  FromBytes(bytes.data(), bytes.size(), g_OperatorSettings);
  g_fileSeal = plat::Crc32(bytes);
  return !bytes.empty() && g_OperatorSettings.words[kSetMagic] == kSettingsMagic;
}

bool ValidateSettings() {
  const OperatorSettings before = g_OperatorSettings;
  for (int w = 1; w <= 16; ++w) {
    const Range& range = kRanges[w - 1];
    const int32_t value = static_cast<int32_t>(g_OperatorSettings.words[w]);
    if (value < range.low || value > range.high) g_OperatorSettings.words[w] = range.fallback;
  }
  return std::memcmp(&before, &g_OperatorSettings, sizeof(before)) == 0;
}

void SetDefaultSettings(OperatorSettings& block) {
  block = g_OperatorSettingsDefaults;
  ClearIncome(block);
}

void CommitSettings() { g_OperatorSettingsSaved = g_OperatorSettings; }

void RevertSettings() { std::copy_n(g_OperatorSettingsSaved.words, kSetPlayTimeLow, g_OperatorSettings.words); }

bool AreSettingsChanged() {
  return std::memcmp(&g_OperatorSettings, &g_OperatorSettingsSaved, sizeof(OperatorSettings)) != 0;
}

// Written through one temporary file, flushed and renamed over the old one, so that a
// failed write or a power cut never leaves a short file that the next boot would
// replace with the defaults (losing the bookkeeping).
bool SaveSettingsFile() {
  const std::filesystem::path path = plat::MapWindowsPath(kSettingsFile);
  if (g_fileLeftAlone) {
    plat::DebugLog("Operator settings not saved: %s could not be read at start-up and is left as it is\n", path.c_str());
    return false;
  }
  plat::EnsureDirectory(path.parent_path());
  uint8_t bytes[sizeof(OperatorSettings)];
  FileImage(bytes);
  std::string error;
  g_lastSaveFailed = !plat::ReplaceFileDurably(path, path.string() + ".tmp", bytes, &error);
  if (g_lastSaveFailed) {
    plat::DebugLog("Failed to save the operator settings: %s\n", error.c_str());
    return false;
  }
  g_fileSeal = plat::Crc32(bytes);
  CommitSettings();
  return true;
}

uint32_t SettingsFileSeal() { return g_fileSeal; }

uint32_t SettingsSaveSeal() {
  uint8_t bytes[sizeof(OperatorSettings)];
  FileImage(bytes);
  return plat::Crc32(bytes);
}

SettingsFileState GetSettingsFileState() {
  if (g_fileLeftAlone) return SettingsFileState::kUnreadable;
  return g_lastSaveFailed ? SettingsFileState::kWriteFailed : SettingsFileState::kSaved;
}

void LoadCheckedSettings() {
  if (!LoadSettingsFile()) {
    SetDefaultSettings(g_OperatorSettings);
    if (g_fileLeftAlone) {
      CommitSettings();
    } else {
      SaveSettingsFile();
    }
  } else if (ValidateSettings()) {
    CommitSettings();
  } else {
    SaveSettingsFile();
  }
}

void ApplySettings() {
  uint32_t* w = g_OperatorSettings.words;
  if (w[kSetCoinSetting] == kCoinIndividual && GetCabinetIo().GetBoardCount() != 2) {
    w[kSetCoinSetting] = kCoinCommon;
    g_individualRunsAsCommon = true;
  }
  GameData& data = GetGameData();
  SettingsCopy& copy = data.settings;
  copy.coinMode = static_cast<int32_t>(w[kSetCoinSetting]);
  copy.coinsPerCredit = static_cast<int32_t>(w[kSetCoin]);
  copy.continueFee = static_cast<int32_t>(w[kSetContinueFee]);
  if (w[kSetCoinSetting] == kCoinEventMode) data.gameKind = 6;
  copy.openHour = static_cast<int32_t>(w[kSetOpenHour]);
  copy.openMinute = static_cast<int32_t>(w[kSetOpenMinute]);
  copy.closeHour = static_cast<int32_t>(w[kSetCloseHour]);
  copy.closeMinute = static_cast<int32_t>(w[kSetCloseMinute]);
  copy.closeAnnounceMinutes = static_cast<int32_t>(w[kSetCloseAnnounce]);
  copy.continueOff = w[kSetContinuePlay] != 0 ? 1 : 0;
  copy.attractSoundOff = w[kSetAttractSound] != 0 ? 1 : 0;
}

void ChooseCoinSetting(uint32_t setting) {
  g_OperatorSettings.words[kSetCoinSetting] = setting;
  g_individualRunsAsCommon = false;
}

// =================================================================================
// Resets
// =================================================================================

void ResetSoundSettings() { CopyDefaultWords(kSetSeVolume, kSetBalance); }
void ResetSystemSettings() {
  CopyDefaultWords(kSetCoinSetting, kSetAttractSound);
  g_individualRunsAsCommon = false;
}
void ResetNetworkSettings() { CopyDefaultWords(kSetOpenHour, kSetCloseAnnounce); }
void ResetGameSettings() { CopyDefaultWords(kSetVsRoundMatch, kSetFreeModeStages); }

void ResetAllSettings() {
  ResetSoundSettings();
  ResetNetworkSettings();
  ResetSystemSettings();
  ResetGameSettings();
}

void ClearIncome(OperatorSettings& block) {
  for (int w = kSetPlayTimeLow; w <= kSetContinueNum; ++w) block.words[w] = 0;
  for (int row = 0; row < kDailyRows; ++row) {
    uint32_t* r = block.Row(row);
    r[kRowYear] = 0;
    r[kRowMonth] = 1;
    r[kRowDay] = 1;
    r[kRowCoins] = 0;
    r[kRowService] = 0;
  }
}

void ResetIncome() { ClearIncome(g_OperatorSettings); }

// =================================================================================
// Bookkeeping and the attract sound
// =================================================================================

void RollDailyIncome() {
  const plat::LocalTime today = plat::ToLocalTime(plat::CalendarSeconds());
  uint32_t* row0 = g_OperatorSettings.Row(0);
  if (row0[kRowYear] == static_cast<uint32_t>(today.year) && row0[kRowMonth] == static_cast<uint32_t>(today.month) &&
      row0[kRowDay] == static_cast<uint32_t>(today.day)) {
    return;
  }
  std::memmove(g_OperatorSettings.Row(1), row0, sizeof(uint32_t) * kDailyRowWords * (kDailyRows - 1));
  row0[kRowYear] = static_cast<uint32_t>(today.year);
  row0[kRowMonth] = static_cast<uint32_t>(today.month);
  row0[kRowDay] = static_cast<uint32_t>(today.day);
  row0[kRowCoins] = 0;
  row0[kRowService] = 0;
}

void AddDailyCoins(uint32_t n) {
  RollDailyIncome();
  g_OperatorSettings.Row(0)[kRowCoins] += n;
}

void AddDailyService(uint32_t n) {
  RollDailyIncome();
  g_OperatorSettings.Row(0)[kRowService] += n;
}

void AddPlayTime() {
  const int64_t now = plat::CalendarSeconds();
  // A clock set back below the start would make the unsigned difference wrap into a
  // huge play time.
  if (now < 0 || static_cast<uint64_t>(now) < g_PlayStartTime) return;
  uint32_t* w = g_OperatorSettings.words;
  uint64_t total = static_cast<uint64_t>(w[kSetPlayTimeHigh]) << 32 | w[kSetPlayTimeLow];
  total += static_cast<uint64_t>(now) - g_PlayStartTime;
  w[kSetPlayTimeLow] = static_cast<uint32_t>(total);
  w[kSetPlayTimeHigh] = static_cast<uint32_t>(total >> 32);
}

void CountPlayCredit() { ++g_OperatorSettings.words[kSetPlayCredits]; }
void CountContinue() { ++g_OperatorSettings.words[kSetContinueNum]; }

bool IsAttractSoundOn() {
  const uint32_t* w = g_OperatorSettings.words;
  if (w[kSetAttractSound] != 1) return true;
  if (w[kSetCoinSetting] == kCoinFreePlay || w[kSetCoinSetting] == kCoinEventMode) return true;
  const GameData& data = GetGameData();
  if (data.IsPlayerEntering(0) || data.IsPlayerEntering(1)) return true;
  const CabinetLinks& links = GetCabinetLinks();
  if (const GAME_CCreditTask* credit = links.creditTask != nullptr ? *links.creditTask : nullptr) {
    if (credit->GetCoins(0) + credit->GetCoins(1) != 0 || credit->GetCredits(0) + credit->GetCredits(1) != 0) {
      return true;
    }
  }
  const bool lastCoins = links.lastCoins != nullptr && *links.lastCoins != 0;
  const bool lastCredits = links.lastCredits != nullptr && *links.lastCredits != 0;
  return lastCoins || lastCredits;
}

// =================================================================================
// Registry
// =================================================================================

void ReadGameRegistryValues() {
  const CabinetLinks& links = GetCabinetLinks();
  if (links.coinCredit != nullptr) {
    const uint32_t coins = plat::registry::ReadDword(kRegistryKey, "CoinCredit", 1);
    // The coin and credit sums multiply this by credits: a count no counter can reach
    // is a mistake in the value, not a price.
    *links.coinCredit = coins <= kMaxCoinCredit ? coins : 1;
  }
  if (links.userSelectEnable != nullptr) {
    *links.userSelectEnable = plat::registry::ReadDword(kRegistryKey, "UserSelectEnable", 0);
  }
}

int WriteGameResult(int player) {
  uint32_t value = 0;
  switch (GetCabinetIo().GetBoardCount()) {
    case 1: value = static_cast<uint32_t>(player); break;
    case 2: value = player == 1 ? 2u : static_cast<uint32_t>(player); break;
    default: value = 0; break;
  }
  return plat::registry::WriteDword(kRegistryKey, "GameResult", value) ? 1 : 0;
}
