// The operator settings block and its file; see operator_settings.h.
#include "cabinet/operator_settings.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "engine/game_data.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"

OperatorSettings g_OperatorSettings;
OperatorSettings g_OperatorSettingsSaved;

namespace {

constexpr const char* kSettingsFile = "D:saved.dat";
constexpr const char* kRegistryKey = "SOFTWARE\\VELDOR\\Quorelink";

struct Range {
  int32_t low;
  int32_t high;
  uint32_t fallback;
};
// Words 1 to 16, in word order.
constexpr Range kRanges[] = {
    {0, 100, 70}, {0, 100, 70}, {0, 100, 70}, {-100, 100, 0},  // volumes, balance
    {0, 3, 1},    {0, 4, 0},    {1, 4, 1},    {0, 1, 0},        // coin setting .. continue
    {0, 1, 0},    {0, 23, 8},   {0, 59, 0},   {0, 23, 0},       // attract, open, close
    {0, 59, 0},   {0, 59, 10},  {1, 5, 2},    {1, 10, 5},       // announce, vs, free
};
static_assert(std::size(kRanges) == 16);

void ClearIncome(OperatorSettings& block) {
  for (int w = kSetPlayTimeLow; w <= kSetContinueNum; ++w) block.words[w] = 0;
  for (int row = 0; row < 14; ++row) {
    uint32_t* r = &block.words[kSetDailyRows + 5 * row];
    r[0] = 0;
    r[1] = 1;
    r[2] = 1;
    r[3] = 0;
    r[4] = 0;
  }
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

}  // namespace

bool LoadSettingsFile() {
  g_OperatorSettings = {};
  const std::filesystem::path path = plat::ResolvePath(kSettingsFile);
  std::vector<uint8_t> bytes;
  const plat::FileRead read = plat::ReadRegularFile(path, sizeof(OperatorSettings), &bytes);
  if (read.status != plat::ReadStatus::kOk) {
    if (read.status != plat::ReadStatus::kMissing) plat::DebugLog("%s\n", plat::DescribeRead(path, read).c_str());
    return false;
  }
  FromBytes(bytes.data(), bytes.size(), g_OperatorSettings);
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
  block = {};
  block.words[kSetMagic] = kSettingsMagic;
  for (int w = 1; w <= 16; ++w) block.words[w] = kRanges[w - 1].fallback;
  ClearIncome(block);
}

void CommitSettings() { g_OperatorSettingsSaved = g_OperatorSettings; }

// Written through one temporary file, flushed and renamed over the old one, so that a
// failed write or a power cut never leaves a short file that the next boot would
// replace with the defaults (losing the bookkeeping).
bool SaveSettingsFile() {
  const std::filesystem::path path = plat::MapWindowsPath(kSettingsFile);
  plat::EnsureDirectory(path.parent_path());
  uint8_t bytes[sizeof(OperatorSettings)];
  ToBytes(g_OperatorSettings, bytes);
  std::string error;
  if (!plat::ReplaceFileDurably(path, path.string() + ".tmp", bytes, &error)) {
    plat::DebugLog("Failed to save the operator settings: %s\n", error.c_str());
    return false;
  }
  CommitSettings();
  return true;
}

void LoadCheckedSettings() {
  if (!LoadSettingsFile()) {
    SetDefaultSettings(g_OperatorSettings);
    SaveSettingsFile();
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

int WriteGameResult(int player) {
  const uint32_t units = GetCabinetIo().GetBoardCount();
  uint32_t value = 0;
  if (units == 1) {
    value = static_cast<uint32_t>(player);
  } else if (units == 2) {
    value = player == 1 ? 2 : static_cast<uint32_t>(player);
  }
  return plat::registry::WriteDword(kRegistryKey, "GameResult", value) ? 1 : 0;
}

void ReadRegistrySettings() {
  const CabinetLinks& links = GetCabinetLinks();
  if (links.coinCredit != nullptr) {
    *links.coinCredit = plat::registry::ReadDword(kRegistryKey, "CoinCredit", 1);
  }
  if (links.userSelectEnable != nullptr) {
    *links.userSelectEnable = plat::registry::ReadDword(kRegistryKey, "UserSelectEnable", 0);
  }
}
