// The game-data record: construction, slot resets, play counters, the coin history,
// new-record checks and the play-time total. Main thread only.
#include "engine/game_data.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/profiler.h"
#include "engine/timers.h"

// Builds the one game-data record and books plays, play time, coins and ranking defaults into it.
// GetGameData constructs the record on first use, with the settings filled before the game options
// that depend on them. When a play ends, EndPlayerSession passes the slot's state to the play
// counters and then resets parts of the slot, so a caller that needs the slot's progress must read
// it beforehand. Play time runs between StartPlayTime and StopPlayTime, with playStartTime as both
// timestamp and running mark. IsNewRecord compares a result with the tables and stores nothing.
const char kDefaultRankingName[] = "PLAYER";

namespace {

// Null until SetCardIdSource installs a callback, so both users in this file test it before
// calling.
CardIdSource g_cardIdSource = nullptr;

// Guards the indexing of arrays with kRankedSongs entries; -1, the value for no song, fails here.
bool IsRankedSong(int32_t song) { return song >= 0 && song < kRankedSongs; }

// The name field is zeroed first and at most 63 characters are copied, so the last byte stays zero
// and the name is always terminated.
void SetEntry(RankingEntry& entry, uint64_t value, uint32_t index) {
  entry.value = value;
  entry.index = index;
  entry.word = 0;
  std::memset(entry.name, 0, sizeof entry.name);
  std::strncpy(entry.name, kDefaultRankingName, sizeof entry.name - 1);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Score counter
// ---------------------------------------------------------------------------------

void ScoreCounter::Init() {
  // slotIndex is left out on purpose of this list: ResetPlayerSlot calls Init, and the number
  // given by the GameData constructor has to survive that.
  spare2 = 1;
  spare3 = 0;
  increment = 0;
  std::fill(std::begin(spare6to13), std::end(spare6to13), 0);
  threshold0 = 300'000'000'000ull;
  threshold1 = 5'000'000'000'000ull;
  threshold2 = 10'000'000'000'000ull;
  total = 0;
  spare22 = 0;
  locked = 0;
}

void ScoreCounter::Clear() {
  increment = 0;
  std::fill(std::begin(spare6to13), std::end(spare6to13), 0);
}

void ScoreCounter::Reset() {
  // Unlike Init, this keeps the score: a total of 1,234,500 becomes 1,234,501. The lock and
  // threshold1 also stay as they are.
  Clear();
  total = std::min(total + 1, kScoreMax);
  threshold0 = 0;
  threshold2 = 0;
}

void ScoreCounter::Add() {
  // The increment is kept after an Add, so calling again adds it again. With a total of
  // 99,999,999,999,990 there is room for 9, so an increment of 20 sets the total to exactly
  // kScoreMax.
  if (locked != 0) return;
  // Compared before adding, so a huge increment cannot wrap past the limit.
  total = increment >= kScoreMax - std::min(total, kScoreMax) ? kScoreMax : total + increment;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------

void InitSettingsCopy(SettingsCopy& record) {
  // Zero is a meaningful default for the fields not set below; coinMode 0, for example, is COMMON.
  std::memset(&record, 0, sizeof record);
  record.version = 257;
  record.creditsPerFee = 1;
  record.continueFee = 1;
  record.soundWords[0] = 75;
  record.soundWords[1] = 75;
  record.soundWords[2] = 0;
  record.soundWords[3] = 75;
  record.openHour = 8;
  record.closeAnnounceMinutes = 5;
}

void InitGameOptions(GameOptions& record, const SettingsCopy& settings) {
  static constexpr int32_t kValues[9] = {1, 2, 0, 2, 2, 99, 0, 0, 100};
  static constexpr int32_t kKeys[4] = {15, 12, 13, 14};
  std::memset(&record, 0, sizeof record);
  record.version = 257;
  std::copy(std::begin(kValues), std::end(kValues), record.values);
  std::copy(std::begin(kKeys), std::end(kKeys), record.keys);
  // Reads the settings, so InitSettingsCopy must have run first; its opening hour of 8 makes this
  // word 1.
  record.extra[0] = settings.openHour != 0 ? 1 : 0;
  record.extra[2] = 7;
  record.extra[3] = 30;
}

void InitRankingRecord(GameData& data) {
  RankingRecord& r = data.ranking;
  // This also clears totalPlaySeconds, which ClearRankingCounters leaves alone. The whole record
  // is wiped before the defaults go in, so the order matters.
  std::memset(&r, 0, sizeof r);
  r.version = 259;
  data.SetDefaultRanking();
  data.ClearRankingCounters();
}

GameData::GameData() {
  // Every word not set below is zero, as the record's static storage would leave it.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  // The backups get the same start state as the live slots, so that they too hold -1 for the song
  // and not the valid song index 0 left by the memset.
  for (PlayerSlot* slot : {&players[0], &players[1], &playerBackups[0], &playerBackups[1]}) {
    slot->score.slotIndex = 0;
    slot->score.Init();
    ResetPlayerSlot(*slot);
  }
  InitSettingsCopy(settings);
  InitGameOptions(gameOptions, settings);
  InitRankingRecord(*this);
  // Has to follow the loop, which gives all four slots the index 0. Later slot resets do not touch
  // it.
  players[1].score.slotIndex = 1;
  controllerSide[0] = 0;
  controllerSide[1] = 1;
}

GameData& GetGameData() {
  // On the heap: the record is 60 KB, and it lives until exit.
  static const std::unique_ptr<GameData> data = std::make_unique<GameData>();
  return *data;
}

void SetCardIdSource(CardIdSource source) { g_cardIdSource = source; }

const char* GetCardIdText(int player) {
  // The callback is asked for players 0 and 1 only; any other number gives null, just as a missing
  // callback does.
  return g_cardIdSource != nullptr && (player == 0 || player == 1) ? g_cardIdSource(player) : nullptr;
}

void CopyText32(char* destination, const char* source) {
  // The field is cleared before the source is read, so the source must not lie inside the
  // destination. A null source leaves 32 zero bytes.
  std::memset(destination, 0, 32);
  if (source != nullptr) std::strncpy(destination, source, 31);
  destination[31] = 0;
}

// ---------------------------------------------------------------------------------
// Player slots
// ---------------------------------------------------------------------------------

void GameData::ResetPlayerSlot(PlayerSlot& slot) {
  slot.state = kSlotNone;
  slot.modeKind = 0;
  slot.modeVariant = 0;
  slot.songIndex = -1;
  slot.stage = 0;
  slot.winCount = 0;
  slot.cpuLevel = 0;
  slot.continueCountdown = 0;
  // Nothing reads the spare words; they get fixed start values all the same, so that a
  // slot just reset holds the same bytes whatever the last play left in it.
  std::fill(std::begin(slot.spare8to26), std::end(slot.spare8to26), -1);
  slot.spare27 = 14;
  slot.spare28 = 0;
  slot.spare29 = 0;
  slot.spare30 = -1;
  slot.spare31 = 0;
  slot.spare32 = 0;
  slot.playedBefore = 0;
  slot.spare34 = 0;
  slot.spare35 = 0;
  slot.score.Init();
  slot.progress = 0;
  // Four bytes are copied: three spaces and the terminating zero of the literal.
  std::memcpy(slot.initials, "   ", 4);
  slot.spare62 = 0;
  slot.spare63 = 0;
  slot.spare64 = -1;
  slot.hasCard = 0;
  slot.hadCard = 0;
  std::memset(slot.cardId, 0, sizeof slot.cardId);
}

void GameData::ResetPlayers() {
  // The backups, settings and rankings are not touched here; only the session words and the two
  // live slots start over.
  flags = 0;
  gameKind = 0;
  leadPlayer = 0;
  spare163to169[0] = 0;
  spare163to169[1] = 0;
  ResetPlayerSlot(players[0]);
  ResetPlayerSlot(players[1]);
}

bool GameData::IsPlayerEntering(int p) const { return p >= 0 && p < 2 && players[p].state == kSlotEntering; }

bool GameData::IsPlayerSlotEmpty(int p) const { return p >= 0 && p < 2 && players[p].state == kSlotNone; }

int GameData::GetEnteringPlayers() const {
  const bool first = IsPlayerEntering(0);
  const bool second = IsPlayerEntering(1);
  // Both must be tested before either one alone, or two entering players would be reported as
  // player 0.
  if (first && second) return 2;
  if (first) return 0;
  if (second) return 1;
  return -1;
}

void GameData::EndPlayerSession(int p) {
  if (p < 0 || p >= 2) return;
  PlayerSlot& slot = players[p];
  // Counted before playedBefore is set below; the other way round, a slot's first play would
  // already count as a repeat.
  CountPlay(slot.playedBefore);
  CountPlayByMode(SlotKindWord(slot), slot.songIndex);
  slot.spare29 = 0;
  slot.progress = 0;
  slot.playedBefore = 1;
  // The score total carries on, one higher, while progress was zeroed above; a full
  // ResetPlayerSlot is what returns the total to 0.
  slot.score.Reset();
  if (slot.hasCard != 0 && g_cardIdSource != nullptr) {
    const char* text = g_cardIdSource(p);
    // A null text keeps the card id already in the slot.
    if (text != nullptr) {
      // The manager's text is zero-terminated and may be shorter than 16 characters.
      std::memset(slot.cardId, 0, sizeof slot.cardId);
      std::memcpy(slot.cardId, text, strnlen(text, sizeof slot.cardId));
    }
  }
  slot.hadCard = slot.hasCard;
}

// ---------------------------------------------------------------------------------
// Counters and coin history
// ---------------------------------------------------------------------------------

void GameData::CountPlay(int32_t repeat) {
  ++ranking.plays;
  if (repeat != 0) ++ranking.repeatPlays;
}

void GameData::CountPlayByMode(uint32_t kind, int32_t index) {
  // The mask drops the variant bits, so both 1 and 0xFF000001 enter this branch and the flag then
  // picks the counter. Other kinds count in the overall and per-song numbers only.
  if ((kind & 0x00FFFFFFu) == 1) {
    if ((kind & kKindVariantFlag) != 0) {
      ++ranking.kind1VariantPlays;
    } else {
      ++ranking.kind1Plays;
    }
  }
  // A slot without a song has index -1, and songs past 18 have no counter.
  if (IsRankedSong(index)) ++ranking.playsByIndex[index];
}

void GameData::RollDailyHistory(const QB_LocalTime& now) {
  DailyHistoryEntry* days = ranking.dailyHistory;
  // Tests for a different date, not a later one, so a clock set back a day also opens a new entry.
  // Dates on which this is not called get no entry.
  if (days[0].year == now.year && days[0].month == now.month && days[0].day == now.day) return;
  // The ranges overlap, which memmove allows. Thirteen entries move down one place and the oldest
  // drops out.
  std::memmove(&days[1], &days[0], sizeof(DailyHistoryEntry) * (kDailyHistoryDays - 1));
  days[0] = DailyHistoryEntry{};
  days[0].year = static_cast<uint16_t>(now.year);
  days[0].month = static_cast<uint8_t>(now.month);
  days[0].day = static_cast<uint8_t>(now.day);
}

// ---------------------------------------------------------------------------------
// Rankings
// ---------------------------------------------------------------------------------

void GameData::SetDefaultRanking() {
  RankingRecord& r = ranking;
  for (uint32_t i = 0; i < 10; ++i) {
    // All ten ranks start with equal values, and the index holds the rank. In the per-song tables
    // below it holds the song instead.
    SetEntry(r.scoreTop10[i], 100'000, i);
    SetEntry(r.kind1Top10[i], 100'000, i);
    SetEntry(r.variantTop10[i], 100'000, i);
    SetEntry(r.progressTop10[i], 5, i);
  }
  static constexpr uint64_t kSongScores[3] = {100'000, 10'000, 1'000};
  static constexpr uint64_t kSongProgress[3] = {5, 4, 3};
  for (uint32_t s = 0; s < kRankedSongs; ++s) {
    for (int j = 0; j < 3; ++j) {
      SetEntry(r.scoreBySong[s][j], kSongScores[j], s);
      SetEntry(r.kind1BySong[s][j], kSongScores[j], s);
      SetEntry(r.variantBySong[s][j], kSongScores[j], s);
      SetEntry(r.progressBySong[s][j], kSongProgress[j], s);
    }
    std::memset(&r.songMarks[s], 0, sizeof r.songMarks[s]);
    // Nineteen characters are written into the 32-byte text cleared just above, so it stays
    // zero-terminated.
    std::memset(r.songMarks[s].text, '2', 19);
  }
}

void GameData::ClearRankingCounters() {
  RankingRecord& r = ranking;
  r.counterWords[0] = 0;
  r.counterWords[1] = 0;
  r.plays = 0;
  r.repeatPlays = 0;
  r.kind1Plays = 0;
  r.kind1VariantPlays = 0;
  for (DailyHistoryEntry& day : r.dailyHistory) day = DailyHistoryEntry{};
  std::fill(std::begin(r.playsByIndex), std::end(r.playsByIndex), 0u);
  r.tailWords[0] = 0;
  r.tailWords[1] = 0;
}

bool GameData::IsNewRecord(uint32_t kind, int32_t song, uint32_t scoreLow, uint32_t scoreHigh, uint32_t progress) const {
  const RankingRecord& r = ranking;
  const RankingEntry* top = r.scoreTop10;
  const RankingEntry(*bySong)[3] = r.scoreBySong;
  // Kind 1 has its own score tables, split again by variant; the other kinds share the general
  // ones. The progress tables are common to all kinds.
  if ((kind & 0x00FFFFFFu) == 1) {
    const bool variant = (kind & kKindVariantFlag) != 0;
    top = variant ? r.variantTop10 : r.kind1Top10;
    bySong = variant ? r.variantBySong : r.kind1BySong;
  }
  // Joins the two halves: high 1 and low 0 give 4,294,967,296. Widening before the shift keeps the
  // high bits.
  const uint64_t score = (static_cast<uint64_t>(scoreHigh) << 32) | scoreLow;

  bool topResult = false;
  for (int i = 0; i < 10; ++i) {
    // Strictly less, so a tie is no record. Against the default top 10, a score of 100,000 with
    // progress 5 does not enter, while 100,001 or progress 6 does.
    if (top[i].value < score || r.progressTop10[i].value < progress) {
      topResult = true;
      break;
    }
  }
  // A song outside the per-song tables has no song record to beat.
  if (IsRankedSong(song)) {
    for (int j = 0; j < 3; ++j) {
      // One beaten entry is enough. With the defaults, 100,000 points fail the top 10 but beat the
      // song's second value of 10,000, so the result is true.
      if (bySong[song][j].value < score || r.progressBySong[song][j].value < progress) return true;
    }
  }
  return topResult;
}

// ---------------------------------------------------------------------------------
// Play time
// ---------------------------------------------------------------------------------

int GameData::StartPlayTime() {
  // A running measurement keeps its first start time, so repeated calls do not shorten the play.
  if (playStartTime != 0) return 0;
  QB_LocalTime now{};
  const int result = GetProfilerTimer().GetLocalTime(&now);
  playStartTime = now.time;
  return result;
}

void GameData::StopPlayTime() {
  if (playStartTime == 0) return;
  QB_LocalTime now{};
  GetProfilerTimer().GetLocalTime(&now);
  // A clock set back while playing must not subtract from the total.
  if (now.time > playStartTime) ranking.totalPlaySeconds += static_cast<uint64_t>(now.time - playStartTime);
  // Cleared even when no time was added; otherwise the next StartPlayTime would keep the old
  // start.
  playStartTime = 0;
}

void GameData::AddHistoryCoins(uint32_t n) {
  QB_LocalTime now{};
  GetProfilerTimer().GetLocalTime(&now);
  // Rolling first makes entry 0 today's, so coins after midnight do not land on yesterday.
  RollDailyHistory(now);
  ranking.dailyHistory[0].coinCredits += n;
}

void GameData::AddHistoryService(uint32_t n) {
  QB_LocalTime now{};
  GetProfilerTimer().GetLocalTime(&now);
  // Coins and service credits share one entry per day, so whichever comes first on a new date
  // opens it for both.
  RollDailyHistory(now);
  ranking.dailyHistory[0].serviceCredits += n;
}
