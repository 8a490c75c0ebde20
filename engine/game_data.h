// The game-data record: everything that outlives a single play. The two player slots
// (who plays, in which mode, with which card and score), the copy of the operator
// settings that the game logic reads, the play counters and the 14-day coin history,
// the play-time total and the ranking tables with their defaults.
//
// One record for the run, built on the first GetGameData and never freed before exit.
// The record is laid out word by word: every field sits at a fixed 32-bit word offset (a
// player slot is 72 words long and slot p starts at word 4 + 72 × p), which the comments
// give and the static_asserts below check at compile time. Code reaches the fields by
// name only, never by word number. A word nothing reads is a spare, named by its word
// number (spare27, spare8to26 for a run, ...) so that the offsets stay plain to see.
// The slot reset and the score counter's Init give some of them fixed start values (in
// a slot 14 in word 27 and -1 in words 8 to 26, 30 and 64; 1 in the counter's word 2),
// so that a slot just reset always holds the same bytes, whatever the last play left
// there; the other spares stay zero. Main thread only; the record is plain data, read
// and written directly by the engine, the game, the cabinet and the network client.
#pragma once

#include <cstddef>
#include <cstdint>

struct QB_LocalTime;

// ---------------------------------------------------------------------------------
// Score counter (24 words)
// ---------------------------------------------------------------------------------

constexpr uint64_t kScoreMax = 99'999'999'999'999ull;

struct ScoreCounter {
  int32_t slotIndex;  // word 0: 0 or 1, set at construction only
  int32_t spare1;
  int32_t spare2;  // 1 after Init
  int32_t spare3;
  uint64_t increment;  // words 4, 5: what Add adds
  int32_t spare6to13[8];
  uint64_t threshold0;  // words 14, 15
  uint64_t threshold1;  // words 16, 17
  uint64_t threshold2;  // words 18, 19
  uint64_t total;       // words 20, 21: the score, never above kScoreMax
  int32_t spare22;
  int32_t locked;  // word 23: while non-zero, Add does nothing

  void Init();
  // Clears words 4 to 13, the increment included.
  void Clear();
  // Clear; total + 1 (clamped); thresholds 0 and 2 cleared.
  void Reset();
  // total += increment, clamped to kScoreMax, unless locked.
  void Add();
};
static_assert(sizeof(ScoreCounter) == 24 * 4);
static_assert(offsetof(ScoreCounter, increment) == 4 * 4);
static_assert(offsetof(ScoreCounter, threshold0) == 14 * 4);
static_assert(offsetof(ScoreCounter, total) == 20 * 4);
static_assert(offsetof(ScoreCounter, locked) == 23 * 4);

// ---------------------------------------------------------------------------------
// Player slot (72 words)
// ---------------------------------------------------------------------------------

enum PlayerSlotState : int32_t {
  kSlotNone = 0,
  kSlotEntering = 1,  // card and name entry
  kSlotPlaying = 2,
  kSlotContinue = 3,   // continue offered
  kSlotNewRecord = 4,  // ended with a new record
  kSlotGameOver = 5,
};

// The kind word that selects the variant tables of mode kind 1.
constexpr uint32_t kKindVariantFlag = 0xFF000000u;

constexpr int kRankedSongs = 19;  // per-song tables and play counters hold songs 0 to 18

struct PlayerSlot {
  int32_t state;              // word 0: PlayerSlotState
  int32_t modeKind;           // word 1: kind of play for the counters and rankings
  int32_t modeVariant;        // word 2: with kind 1, non-zero selects the variant tables
  int32_t songIndex;          // word 3: 0 to 18, or -1
  int32_t stage;              // word 4: the stage of the run, shown by the credit captions
  int32_t winCount;           // word 5: versus wins
  int32_t cpuLevel;           // word 6: the CPU opponent's level (0, 25, 50, 75, 100)
  int32_t continueCountdown;  // word 7: frames left to continue, counted by the credit task
  int32_t spare8to26[19];     // -1 after a reset
  int32_t spare27;            // 14 after a reset
  int32_t spare28;
  int32_t spare29;  // also cleared when the play ends
  int32_t spare30;  // -1 after a reset
  int32_t spare31;
  int32_t spare32;
  int32_t playedBefore;  // word 33: a later play of this slot is a repeat play
  int32_t spare34;
  int32_t spare35;
  ScoreCounter score;  // words 36 to 59
  int32_t progress;    // word 60: the secondary ranking key
  char initials[4];    // word 61: three characters and a zero
  int32_t spare62;
  int32_t spare63;
  int32_t spare64;  // -1 after a reset
  int32_t hasCard;  // word 65: non-zero while playing with an IC card
  int32_t hadCard;  // word 66: hasCard as it was when the play ended
  char cardId[16];  // words 67 to 70: the card id, not zero-terminated
  int32_t spare71;
};
static_assert(sizeof(PlayerSlot) == 72 * 4);
static_assert(offsetof(PlayerSlot, stage) == 4 * 4);
static_assert(offsetof(PlayerSlot, continueCountdown) == 7 * 4);
static_assert(offsetof(PlayerSlot, playedBefore) == 33 * 4);
static_assert(offsetof(PlayerSlot, score) == 36 * 4);
static_assert(offsetof(PlayerSlot, progress) == 60 * 4);
static_assert(offsetof(PlayerSlot, hasCard) == 65 * 4);
static_assert(offsetof(PlayerSlot, cardId) == 67 * 4);

// ---------------------------------------------------------------------------------
// Settings copy (154 words) and game options (144 words)
// ---------------------------------------------------------------------------------

struct SettingsCopy {
  int32_t version;  // 257
  int32_t spare1;
  int32_t coinMode;  // 0 COMMON, 1 INDIVIDUAL, 2 FREE PLAY, 3 EVENT MODE
  int32_t coinsPerCredit;
  int32_t creditsPerFee;  // 1, never changed
  int32_t continueFee;
  int32_t continueOff;      // 1: CONTINUE PLAY is WITH OUT
  int32_t attractSoundOff;  // 1: ATTRACT SOUND is WITH OUT
  int32_t soundWords[4];    // 75, 75, 0, 75: neither updated nor read
  int32_t spare12to16[5];
  int32_t openHour;  // word 17
  int32_t openMinute;
  int32_t closeHour;
  int32_t closeMinute;
  int32_t closeAnnounceMinutes;
  int32_t spare22to24[3];
  int32_t reserved[129];
};
static_assert(sizeof(SettingsCopy) == 154 * 4);
static_assert(offsetof(SettingsCopy, openHour) == 17 * 4);

struct GameOptions {
  int32_t version;  // 257
  int32_t spare1;
  int32_t values[9];
  int32_t keys[4];
  int32_t spare15;
  int32_t extra[128];
};
static_assert(sizeof(GameOptions) == 144 * 4);

// ---------------------------------------------------------------------------------
// Ranking record (5882 words)
// ---------------------------------------------------------------------------------

struct RankingEntry {
  uint64_t value;  // the score, or in the progress tables a count in the low half
  uint32_t index;  // rank 0 to 9 in the top-10 tables, the song in the per-song tables
  uint32_t word;
  char name[64];
};
static_assert(sizeof(RankingEntry) == 20 * 4);

struct DailyHistoryEntry {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint32_t serviceCredits;
  uint32_t coinCredits;
  uint32_t spare;
};
static_assert(sizeof(DailyHistoryEntry) == 16);

constexpr int kDailyHistoryDays = 14;

struct SongMark {
  char text[32];
  char spare[32];
};
static_assert(sizeof(SongMark) == 64);

struct RankingRecord {
  int32_t version;  // 259
  int32_t spare1;
  int32_t counterWords[2];
  uint64_t totalPlaySeconds;
  uint32_t plays;        // every ended play
  uint32_t repeatPlays;  // ended plays of a slot that had ended one before
  uint32_t kind1Plays;
  uint32_t kind1VariantPlays;
  DailyHistoryEntry dailyHistory[kDailyHistoryDays];  // entry 0 is today
  RankingEntry scoreTop10[10];
  RankingEntry kind1Top10[10];
  RankingEntry progressTop10[10];
  uint32_t playsByIndex[kRankedSongs];
  int32_t spare685to687[3];
  RankingEntry scoreBySong[kRankedSongs][3];
  RankingEntry kind1BySong[kRankedSongs][3];
  RankingEntry progressBySong[kRankedSongs][3];
  RankingEntry variantTop10[10];
  RankingEntry variantBySong[kRankedSongs][3];
  SongMark songMarks[kRankedSongs];
  int32_t tailWords[2];
  int32_t reserved[128];
};
static_assert(sizeof(RankingRecord) == 5882 * 4);
static_assert(offsetof(RankingRecord, totalPlaySeconds) == 4 * 4);
static_assert(offsetof(RankingRecord, dailyHistory) == 10 * 4);
static_assert(offsetof(RankingRecord, playsByIndex) == 666 * 4);
static_assert(offsetof(RankingRecord, songMarks) == 5448 * 4);

// ---------------------------------------------------------------------------------
// The game-data record (15,008 words)
// ---------------------------------------------------------------------------------

class GameData {
 public:
  GameData();
  GameData(const GameData&) = delete;
  GameData& operator=(const GameData&) = delete;

  void ResetPlayerSlot(PlayerSlot& slot);
  // Clears words 1 and 2 and 162 to 164, and resets both player slots.
  void ResetPlayers();
  bool IsPlayerEntering(int p) const;
  bool IsPlayerSlotEmpty(int p) const;
  // 0 only player 1 entering, 1 only player 2, 2 both, -1 neither.
  int GetEnteringPlayers() const;
  int32_t GetWord162() const { return leadPlayer; }

  void CountPlay(int32_t repeat);
  // kind: the slot's mode kind, 0xFF000001 for the variant of kind 1. `index` outside
  // 0 to 18 counts the play by mode only.
  void CountPlayByMode(uint32_t kind, int32_t index);
  // Starts a new day in the coin history when `now` is a different date from entry 0.
  void RollDailyHistory(const QB_LocalTime& now);
  // Rolls the history to today (the profiler timer's date), then adds n coins or
  // service coins to today's entry.
  void AddHistoryCoins(uint32_t n);
  void AddHistoryService(uint32_t n);
  // Whether a score and progress would enter the top-10 or the song's tables.
  bool IsNewRecord(uint32_t kind, int32_t song, uint32_t scoreLow, uint32_t scoreHigh, uint32_t progress) const;
  // Books the end of player p's play: counters, repeat flag, score reset, card id.
  void EndPlayerSession(int p);
  // Stores the play's start time unless one is stored; returns the timer call's result.
  int StartPlayTime();
  // Adds the seconds since the stored start to the play-time total.
  void StopPlayTime();

  void SetDefaultRanking();
  void ClearRankingCounters();

  // ---- the words, in order ----
  int32_t spare0;
  int32_t flags;          // word 1: kGameFlag*
  int32_t gameKind;       // word 2: 6 under EVENT MODE
  int32_t scene;          // word 3: the screen on show; 18 while the test
                          // menu runs (the coin update then only follows
                          // the counters)
  PlayerSlot players[2];  // words 4 to 147
  int32_t spare148to161[14];
  int32_t leadPlayer;  // word 162
  int32_t spare163to169[7];
  PlayerSlot playerBackups[2];  // words 170 to 313
  int32_t spare314to317[4];
  SettingsCopy settings;  // words 318 to 471
  int32_t spare472to625[154];
  // Three log pools (words 626 to 1378, 1675 to 2426, 14192 to 14944) that nothing
  // uses; their words stay zero here.
  int32_t logPool1[753];
  GameOptions gameOptions;  // words 1379 to 1522
  int32_t spare1523to1674[152];
  int32_t logPool2[752];
  int32_t spare2427;
  RankingRecord ranking;  // words 2428 to 8309
  int32_t spare8310to14191[5882];
  int32_t logPool3[753];
  int32_t spare14945to14947[3];
  int64_t playStartTime;  // words 14948, 14949: calendar seconds, 0 when none
  int32_t spare14950to15001[52];
  int32_t launcherExitEnabled;  // word 15002
  int32_t spare15003to15005[3];
  int32_t controllerSide[2];  // words 15006, 15007
};

static_assert(sizeof(GameData) == 15008 * 4);
static_assert(offsetof(GameData, players) == 4 * 4);
static_assert(offsetof(GameData, leadPlayer) == 162 * 4);
static_assert(offsetof(GameData, playerBackups) == 170 * 4);
static_assert(offsetof(GameData, settings) == 318 * 4);
static_assert(offsetof(GameData, logPool1) == 626 * 4);
static_assert(offsetof(GameData, gameOptions) == 1379 * 4);
static_assert(offsetof(GameData, logPool2) == 1675 * 4);
static_assert(offsetof(GameData, ranking) == 2428 * 4);
static_assert(offsetof(GameData, logPool3) == 14192 * 4);
static_assert(offsetof(GameData, playStartTime) == 14948 * 4);
static_assert(offsetof(GameData, launcherExitEnabled) == 15002 * 4);
static_assert(offsetof(GameData, controllerSide) == 15006 * 4);

// Bits of GameData::flags.
enum : int32_t {
  kGameFlagRunning = 0x1,       // a game runs
  kGameFlagRequest = 0x10000,   // a start or continue request of the credit task waits
  kGameFlagJoinHeld = 0x20000,  // a join-in was confirmed and is held
};

// The scene word while the operator test menu runs.
constexpr int32_t kSceneTestMenu = 18;

// The kind word of a slot's play for the counters and rankings: 0xFF000001 for the
// variant of kind 1, else the slot's mode kind.
inline uint32_t SlotKindWord(const PlayerSlot& slot) {
  return slot.modeKind == 1 && slot.modeVariant != 0 ? (kKindVariantFlag | 1u) : static_cast<uint32_t>(slot.modeKind);
}

// The record, built on the first call.
GameData& GetGameData();

// The card id text (16 characters) that player p's web-API manager holds. The network
// client installs it at start-up; until then EndPlayerSession keeps the slot's card id.
using CardIdSource = const char* (*)(int player);
void SetCardIdSource(CardIdSource source);
// That text for player 0 or 1; null while no source is installed.
const char* GetCardIdText(int player);

void InitSettingsCopy(SettingsCopy& record);
void InitGameOptions(GameOptions& record, const SettingsCopy& settings);
void InitRankingRecord(GameData& data);

// Copies at most 31 characters of `source` into a 32-byte field, zero-filled.
void CopyText32(char* destination, const char* source);

// The name in every default ranking entry.
extern const char kDefaultRankingName[];
