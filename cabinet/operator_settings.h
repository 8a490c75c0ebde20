// The operator settings and bookkeeping block (368 bytes, 92 little-endian words) and
// its file "D:saved.dat": the boot's load, check, defaults, save and apply, and the
// two registry values the cabinet manager keeps. The test menu, the daily income rows
// and the other bookkeeping operations arrive with the rest of the cabinet code.
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kSettingsMagic = 0x01000001;
constexpr int kSettingsWords = 92;

// Word numbers of the settings the game reads.
enum : int {
  kSetMagic = 0,
  kSetSeVolume = 1,
  kSetBgmVolume = 2,
  kSetClickVolume = 3,
  kSetBalance = 4,
  kSetCoinSetting = 5,  // 0 COMMON, 1 INDIVIDUAL, 2 FREE PLAY, 3 EVENT MODE
  kSetCoin = 6,
  kSetContinueFee = 7,
  kSetContinuePlay = 8,
  kSetAttractSound = 9,
  kSetOpenHour = 10,
  kSetOpenMinute = 11,
  kSetCloseHour = 12,
  kSetCloseMinute = 13,
  kSetCloseAnnounce = 14,
  kSetVsRoundMatch = 15,
  kSetFreeModeStages = 16,
  kSetPlayTimeLow = 18,
  kSetPlayCredits = 20,
  kSetContinueNum = 21,
  kSetDailyRows = 22,  // 14 rows of 5 words: year, month, day, coins, service coins
};
enum : uint32_t { kCoinCommon = 0, kCoinIndividual = 1, kCoinFreePlay = 2, kCoinEventMode = 3 };

struct OperatorSettings {
  uint32_t words[kSettingsWords];
};
static_assert(sizeof(OperatorSettings) == 368);

extern OperatorSettings g_OperatorSettings;       // current: what the game uses
extern OperatorSettings g_OperatorSettingsSaved;  // committed: as last loaded or saved

// Clears the current block and reads the file into it; true when some bytes were read
// and the magic is right. Only a regular file is read (a FIFO in its place never
// blocks the boot).
bool LoadSettingsFile();
// Replaces every setting outside its range by its default; true when nothing changed.
bool ValidateSettings();
// The default table, bookkeeping cleared, into `block`.
void SetDefaultSettings(OperatorSettings& block);
void CommitSettings();
// Writes the current block and commits it. The file is replaced durably (see
// plat::ReplaceFileDurably): after a crash it holds the old block or the new one. A
// failure is logged and leaves the old file and the committed copy as they were.
bool SaveSettingsFile();
// Copies the settings into the game data (once, at boot).
void ApplySettings();
// The boot's sequence over the file: load and check it, or start from the defaults and
// write them; a file whose values were out of range is written back corrected.
void LoadCheckedSettings();

// The registry values "CoinCredit" and "UserSelectEnable" into the cabinet manager.
void ReadRegistrySettings();
// The launcher's result value "GameResult" for a player leaving: the player on a
// one-unit cabinet, 2 for player 1 on a two-unit cabinet, else 0. 1 when written.
int WriteGameResult(int player);
