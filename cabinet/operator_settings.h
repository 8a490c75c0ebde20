// The operator settings and bookkeeping block (368 bytes, 92 little-endian words) and
// its file "D:saved.dat": the boot's load, check, defaults, save and apply; the
// committed copy the test menu compares against and reverts to; the resets; the
// bookkeeping (play time, play credits, continues, fourteen daily rows of coins and
// service coins); whether the attract plays its sound; and the game's registry values
// "CoinCredit", "UserSelectEnable" and "GameResult".
//
// Three blocks live for the run: the current block (what the game uses and the file
// receives), the committed copy (as last loaded and accepted, or last saved) and the
// read-only default table. Nothing here saves by itself but the boot sequence and
// SaveSettingsFile: the callers of the bookkeeping save after it.
//
// Calendar dates and seconds come from plat::CalendarSeconds (the one calendar clock).
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kSettingsMagic = 0x01000001;
constexpr int kSettingsWords = 92;
constexpr int kDailyRows = 14;
constexpr int kDailyRowWords = 5;

// Word numbers.
enum : int {
  kSetMagic = 0,
  kSetSeVolume = 1,
  kSetBgmVolume = 2,
  kSetClickVolume = 3,
  kSetBalance = 4,
  kSetCoinSetting = 5,  // 0 COMMON, 1 INDIVIDUAL, 2 FREE PLAY, 3 EVENT MODE
  kSetCoin = 6,         // coins per credit; 0: the registry's CoinCredit
  kSetContinueFee = 7,
  kSetContinuePlay = 8,  // 0 WITH, 1 WITH OUT
  kSetAttractSound = 9,  // 0 WITH, 1 WITH OUT
  kSetOpenHour = 10,
  kSetOpenMinute = 11,
  kSetCloseHour = 12,
  kSetCloseMinute = 13,
  kSetCloseAnnounce = 14,
  kSetVsRoundMatch = 15,
  kSetFreeModeStages = 16,
  kSetReserved = 17,     // never read or checked; kept as loaded
  kSetPlayTimeLow = 18,  // PLAY TIME in seconds, 64 bits, low word first
  kSetPlayTimeHigh = 19,
  kSetPlayCredits = 20,
  kSetContinueNum = 21,
  kSetDailyRows = 22,  // 14 rows: year, month, day, COIN, SERVICE; row 0 the newest
};
enum : uint32_t { kCoinCommon = 0, kCoinIndividual = 1, kCoinFreePlay = 2, kCoinEventMode = 3 };
// Words of a daily row.
enum : int { kRowYear = 0, kRowMonth = 1, kRowDay = 2, kRowCoins = 3, kRowService = 4 };

struct OperatorSettings {
  uint32_t words[kSettingsWords];
  uint32_t* Row(int row) { return &words[kSetDailyRows + kDailyRowWords * row]; }
  const uint32_t* Row(int row) const { return &words[kSetDailyRows + kDailyRowWords * row]; }
};
static_assert(sizeof(OperatorSettings) == 368);
static_assert(kSetDailyRows + kDailyRows * kDailyRowWords == kSettingsWords);

extern OperatorSettings g_OperatorSettings;                // current: what the game uses
extern OperatorSettings g_OperatorSettingsSaved;           // committed: as last loaded or saved
extern const OperatorSettings g_OperatorSettingsDefaults;  // the defaults, bookkeeping 0

// Calendar seconds when the game started on the title screen (the title sets it);
// AddPlayTime counts from it.
extern uint64_t g_PlayStartTime;

// ---------------------------------------------------------------------------------
// File and copies
// ---------------------------------------------------------------------------------

// Clears the current block and reads the file into it; true when some bytes were read
// and the magic is right. Only a regular file is read (a FIFO in its place never
// blocks the boot). A file that is there but cannot be read (permissions, an I/O
// error, a loop of links, not a regular file) is logged and, for the rest of the run,
// never written: SaveSettingsFile refuses.
bool LoadSettingsFile();
// Replaces every setting outside its range by its default; true when nothing changed.
bool ValidateSettings();
// Writes the current block and commits it. The file is replaced durably (see
// plat::ReplaceFileDurably): after a crash it holds the old block or the new one. A
// failure is logged and leaves the old file and the committed copy as they were; the
// block stays in memory and the next save writes it. COIN SETTING that runs as COMMON
// only because ApplySettings forced it is written as the operator's INDIVIDUAL.
bool SaveSettingsFile();
// Whether the file holds what the game counts, for the operator: the file could not be
// read at start-up (nothing is saved this run), or the last save failed to write it.
enum class SettingsFileState { kSaved, kUnreadable, kWriteFailed };
SettingsFileState GetSettingsFileState();
// Seals (CRC-32) that tie another file to this one (the coin counters' record): of
// the file's bytes as this run last read or wrote them (0 while it read none), and of
// the bytes the next save would write. Any save or change of the block changes them.
uint32_t SettingsFileSeal();
uint32_t SettingsSaveSeal();
void CommitSettings();
// Takes back the operator's edits: the settings words (0 to 17) from the committed
// copy. The bookkeeping (PLAY TIME onwards) stays as booked: while saves fail, coins
// and plays booked since the last save live only in the current block, and the next
// save that works writes them.
void RevertSettings();
// True when any word of the current block differs from the committed copy.
bool AreSettingsChanged();
// The default table, bookkeeping cleared, into `block`.
void SetDefaultSettings(OperatorSettings& block);
// The boot's sequence over the file: load and check it, or start from the defaults and
// write them (a missing or empty file, or a wrong magic); a file whose values were out
// of range is written back corrected. A file that cannot be read gets the defaults in
// memory only, committed, and is left as it is.
void LoadCheckedSettings();
// Copies the settings into the game data (once, at boot). INDIVIDUAL on a cabinet
// without two units runs as COMMON: the current block says COMMON for this run, and
// the file keeps INDIVIDUAL (see SaveSettingsFile).
void ApplySettings();
// COIN SETTING as the operator chose it in the test menu: the file receives it as is.
void ChooseCoinSetting(uint32_t setting);

// ---------------------------------------------------------------------------------
// Resets: default words into the current block; none saves
// ---------------------------------------------------------------------------------

void ResetSoundSettings();    // words 1-4
void ResetSystemSettings();   // 5-9 (COIN SETTING as the operator's choice)
void ResetNetworkSettings();  // 10-14
void ResetGameSettings();     // 15-16
void ResetAllSettings();      // every setting; the bookkeeping stays
// PLAY TIME, PLAY CREDITS and CONTINUE NUM 0, every daily row {0, 1, 1, 0, 0}.
void ClearIncome(OperatorSettings& block);
void ResetIncome();  // ClearIncome on the current block

// ---------------------------------------------------------------------------------
// Bookkeeping on the current block
// ---------------------------------------------------------------------------------

// Row 0 becomes today's local date: a new row for any other date (also an earlier one,
// after the clock was set back), the oldest row dropped.
void RollDailyIncome();
void AddDailyCoins(uint32_t n);
void AddDailyService(uint32_t n);
// PLAY TIME += now - g_PlayStartTime; nothing when the clock went back before the start.
void AddPlayTime();
void CountPlayCredit();
void CountContinue();

// False only on a silent attract: ATTRACT SOUND WITH OUT, a paid coin setting, nobody
// entering, and no coins or credits now or in the frame before. Without a credit task
// the coins and credits count 0. The sound layer asks at every cue it starts.
bool IsAttractSoundOn();

// ---------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------

// "CoinCredit" (DWORD, default 1; a count above 0x3FFF reads 1) and "UserSelectEnable"
// (DWORD, default 0) into the cabinet manager.
void ReadGameRegistryValues();
// "GameResult": the player who asks to leave, as the launcher numbers the sides (on a
// two-unit cabinet player 1 is 2); 1 when written, 0 when not.
int WriteGameResult(int player);
