// The game-data record: construction values at their word numbers, player slots,
// play counters (in and out of the tables' bounds), the coin history, new-record
// checks against the default rankings, the score counter and the play-time total.
#include "engine/game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/profiler.h"
#include "engine/timers.h"

namespace {

// Word n of the record, as the callers that address it by number see it.
int32_t Word(const GameData& data, int n) {
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(&data) + 4 * n, 4);
  return value;
}

class GameDataTest : public ::testing::Test {
 protected:
  std::unique_ptr<GameData> data_ = std::make_unique<GameData>();
};

TEST_F(GameDataTest, ConstructionFillsTheWordsCallersAddressByNumber) {
  const GameData& d = *data_;
  for (int p = 0; p < 2; ++p) {
    const int slot = 4 + 72 * p;
    EXPECT_EQ(Word(d, slot + 0), 0);   // state
    EXPECT_EQ(Word(d, slot + 3), -1);  // song index
    EXPECT_EQ(Word(d, slot + 8), -1);
    EXPECT_EQ(Word(d, slot + 26), -1);
    EXPECT_EQ(Word(d, slot + 27), 14);
    EXPECT_EQ(Word(d, slot + 30), -1);
    EXPECT_EQ(Word(d, slot + 36), p);  // the score counter's slot index
    EXPECT_EQ(Word(d, slot + 38), 1);
    EXPECT_EQ(Word(d, slot + 64), -1);
    EXPECT_EQ(std::memcmp(d.players[p].initials, "   ", 4), 0);
  }
  EXPECT_EQ(d.playerBackups[1].score.slotIndex, 0);
  EXPECT_EQ(d.players[0].score.threshold1, 5'000'000'000'000ull);

  EXPECT_EQ(Word(d, 318), 257);    // settings version
  EXPECT_EQ(Word(d, 318 + 4), 1);  // credits per fee
  EXPECT_EQ(Word(d, 318 + 5), 1);  // continue fee
  EXPECT_EQ(Word(d, 318 + 8), 75);
  EXPECT_EQ(Word(d, 318 + 10), 0);
  EXPECT_EQ(Word(d, 318 + 17), 8);  // open hour
  EXPECT_EQ(Word(d, 318 + 21), 5);  // close announce minutes
  EXPECT_EQ(Word(d, 1379), 257);    // game options
  EXPECT_EQ(Word(d, 1379 + 7), 99);
  EXPECT_EQ(Word(d, 1379 + 11), 15);
  EXPECT_EQ(Word(d, 1379 + 16), 1);  // settings word 17 is not 0
  EXPECT_EQ(Word(d, 1379 + 18), 7);
  EXPECT_EQ(Word(d, 2428), 259);  // ranking version
  EXPECT_EQ(Word(d, 626), 0);     // the unused log pool stays zero
  EXPECT_EQ(Word(d, 15006), 0);
  EXPECT_EQ(Word(d, 15007), 1);

  const RankingRecord& r = d.ranking;
  EXPECT_EQ(r.scoreTop10[9].value, 100'000u);
  EXPECT_EQ(r.scoreTop10[9].index, 9u);
  EXPECT_STREQ(r.variantTop10[0].name, kDefaultRankingName);
  EXPECT_EQ(r.progressTop10[3].value, 5u);
  EXPECT_EQ(r.kind1BySong[18][2].value, 1'000u);
  EXPECT_EQ(r.kind1BySong[18][2].index, 18u);
  EXPECT_EQ(r.progressBySong[4][1].value, 4u);
  EXPECT_STREQ(r.songMarks[0].text, "2222222222222222222");
}

TEST_F(GameDataTest, EnteringPlayers) {
  struct Case {
    int32_t first, second, expected;
  };
  const Case cases[] = {{1, 0, 0}, {0, 1, 1}, {1, 1, 2}, {2, 1, 1}, {0, 0, -1}, {2, 2, -1}};
  for (const Case& c : cases) {
    data_->players[0].state = c.first;
    data_->players[1].state = c.second;
    EXPECT_EQ(data_->GetEnteringPlayers(), c.expected) << c.first << "," << c.second;
  }
  data_->players[1].state = kSlotNone;
  EXPECT_TRUE(data_->IsPlayerSlotEmpty(1));
  EXPECT_FALSE(data_->IsPlayerEntering(1));
  EXPECT_FALSE(data_->IsPlayerEntering(2)) << "no third player";
}

TEST_F(GameDataTest, ResetPlayersClearsTheStartWordsAndBothSlots) {
  data_->flags = 0x10000;
  data_->gameKind = 6;
  data_->leadPlayer = 1;
  data_->players[1].state = kSlotPlaying;
  data_->players[1].songIndex = 4;
  data_->players[1].score.total = 77;
  data_->playerBackups[0].state = kSlotPlaying;
  data_->ResetPlayers();
  EXPECT_EQ(data_->flags, 0);
  EXPECT_EQ(data_->gameKind, 0);
  EXPECT_EQ(data_->GetWord162(), 0);
  EXPECT_EQ(data_->players[1].state, kSlotNone);
  EXPECT_EQ(data_->players[1].songIndex, -1);
  EXPECT_EQ(data_->players[1].score.total, 0u);
  EXPECT_EQ(data_->players[1].score.slotIndex, 1) << "kept from construction";
  EXPECT_EQ(data_->playerBackups[0].state, kSlotPlaying) << "backups are not touched";
}

TEST_F(GameDataTest, PlayCountersStayInsideTheirTables) {
  struct Case {
    uint32_t kind;
    int32_t index;
    uint32_t kind1, variant, atIndex;
  };
  const Case cases[] = {
      {0xFF000001u, 3, 0, 1, 1}, {1, 3, 1, 0, 1}, {5, 3, 0, 0, 1}, {1, -1, 1, 0, 0},  // a slot without a song
      {1, 19, 1, 0, 0},                                                               // more songs than the tables hold
      {5, 45, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GameData d;
    d.CountPlayByMode(c.kind, c.index);
    EXPECT_EQ(d.ranking.kind1Plays, c.kind1) << c.kind << "/" << c.index;
    EXPECT_EQ(d.ranking.kind1VariantPlays, c.variant) << c.kind << "/" << c.index;
    const uint32_t at = c.index >= 0 && c.index < kRankedSongs ? d.ranking.playsByIndex[c.index] : 0;
    EXPECT_EQ(at, c.atIndex) << c.kind << "/" << c.index;
    EXPECT_EQ(d.ranking.spare685to687[0], 0) << "nothing written past the counters";
  }
}

TEST_F(GameDataTest, EndPlayerSessionBooksThePlay) {
  SetCardIdSource([](int player) { return player == 1 ? "0123456789ABCDEF" : "short"; });
  PlayerSlot& slot = data_->players[1];
  slot.modeKind = 1;
  slot.modeVariant = 1;
  slot.songIndex = 2;
  slot.spare29 = 9;
  slot.progress = 12;
  slot.hasCard = 1;
  slot.score.total = 500;
  slot.score.increment = 7;
  data_->EndPlayerSession(1);
  EXPECT_EQ(data_->ranking.plays, 1u);
  EXPECT_EQ(data_->ranking.repeatPlays, 0u);
  EXPECT_EQ(data_->ranking.kind1VariantPlays, 1u);
  EXPECT_EQ(data_->ranking.playsByIndex[2], 1u);
  EXPECT_EQ(slot.spare29, 0);
  EXPECT_EQ(slot.progress, 0);
  EXPECT_EQ(slot.playedBefore, 1);
  EXPECT_EQ(slot.score.total, 501u);
  EXPECT_EQ(slot.score.increment, 0u);
  EXPECT_EQ(std::memcmp(slot.cardId, "0123456789ABCDEF", 16), 0);
  EXPECT_EQ(slot.hadCard, 1);

  // The second end of the same slot is a repeat play; a song of -1 counts nowhere.
  slot.songIndex = -1;
  slot.modeKind = 0;
  data_->EndPlayerSession(1);
  EXPECT_EQ(data_->ranking.plays, 2u);
  EXPECT_EQ(data_->ranking.repeatPlays, 1u);

  // A shorter card text is zero-filled, not read past its end.
  data_->players[0].hasCard = 1;
  data_->EndPlayerSession(0);
  EXPECT_EQ(std::memcmp(data_->players[0].cardId, "short\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  SetCardIdSource(nullptr);
}

TEST_F(GameDataTest, DailyHistoryRollsOnANewDate) {
  QB_LocalTime day{};
  day.year = 2026;
  day.month = 12;
  for (int d = 1; d <= 15; ++d) {
    day.day = d;
    data_->RollDailyHistory(day);
    data_->ranking.dailyHistory[0].coinCredits += static_cast<uint32_t>(d);
  }
  // The same date again changes nothing.
  data_->RollDailyHistory(day);
  const DailyHistoryEntry* h = data_->ranking.dailyHistory;
  EXPECT_EQ(h[0].day, 15);
  EXPECT_EQ(h[0].coinCredits, 15u);
  EXPECT_EQ(h[13].day, 2) << "day 1, the oldest, was dropped";
  EXPECT_EQ(h[13].coinCredits, 2u);
  EXPECT_EQ(h[0].year, 2026);
  EXPECT_EQ(h[0].month, 12);
}

TEST_F(GameDataTest, NewRecordsAgainstTheDefaultTables) {
  struct Case {
    uint32_t kind;
    int32_t song;
    uint64_t score;
    uint32_t progress;
    bool expected;
  };
  const Case cases[] = {
      {0, -1, 100'000, 5, false},  // no entry is below it
      {0, -1, 100'000, 6, true},   // progress beats the top 10
      {0, -1, 100'001, 0, true},
      {0, 3, 1'000, 0, false},  // rank 2 of the song holds 1,000
      {0, 3, 1'001, 0, true},
      {0, 3, 0, 4, true},  // progress beats rank 2 of the song (3)
      {1, 3, 1'001, 0, true},
      {0xFF000001u, 18, 1'001, 0, true},
      {0, 19, 1'001, 0, false},            // no song tables past song 18
      {0, -1, (1ull << 32) | 5, 0, true},  // the high half counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_->IsNewRecord(c.kind, c.song, static_cast<uint32_t>(c.score), static_cast<uint32_t>(c.score >> 32),
                                 c.progress),
              c.expected)
        << c.kind << " song " << c.song << " score " << c.score << " progress " << c.progress;
  }
}

TEST(ScoreCounterTest, AddClampsAndResetBumpsTheTotal) {
  ScoreCounter s{};
  s.Init();
  s.total = kScoreMax - 10;
  s.increment = 11;
  s.Add();
  EXPECT_EQ(s.total, kScoreMax);
  s.increment = ~0ull;  // even an increment that would wrap 64 bits
  s.Add();
  EXPECT_EQ(s.total, kScoreMax);

  s.total = 5;
  s.increment = 3;
  s.locked = 1;
  s.Add();
  EXPECT_EQ(s.total, 5u);
  s.locked = 0;
  s.Add();
  EXPECT_EQ(s.total, 8u);

  s.Reset();
  EXPECT_EQ(s.total, 9u);
  EXPECT_EQ(s.increment, 0u);
  EXPECT_EQ(s.threshold0, 0u);
  EXPECT_EQ(s.threshold1, 5'000'000'000'000ull);
  EXPECT_EQ(s.threshold2, 0u);
  s.total = kScoreMax;
  s.Reset();
  EXPECT_EQ(s.total, kScoreMax);
}

TEST(CopyText32Test, CopiesAtMost31Characters) {
  char field[32];
  std::memset(field, 'x', sizeof field);
  CopyText32(field, "abc");
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(field[31], 0);
  CopyText32(field, "0123456789012345678901234567890123456789");
  EXPECT_EQ(std::string(field), "0123456789012345678901234567890");
}

// A timer whose calendar time the test sets.
class FakeTimer : public QB_Timer {
 public:
  explicit FakeTimer(int64_t* now) : now_(now) {}
  uint32_t GetMs() override { return 0; }
  int64_t GetUs() override { return 0; }
  int GetLocalTime(QB_LocalTime* out) override {
    out->time = *now_;
    return 1;
  }

 private:
  int64_t* now_;
};

TEST_F(GameDataTest, PlayTimeAddsTheSecondsBetweenStartAndStop) {
  int64_t now = 1'000'000;
  GetProfiler().SetTimer(std::make_unique<FakeTimer>(&now));

  data_->StopPlayTime();  // without a start: nothing
  EXPECT_EQ(data_->ranking.totalPlaySeconds, 0u);

  EXPECT_EQ(data_->StartPlayTime(), 1);
  now += 30;
  data_->StartPlayTime();  // a second start keeps the first
  now += 70;
  data_->StopPlayTime();
  EXPECT_EQ(data_->ranking.totalPlaySeconds, 100u);
  EXPECT_EQ(data_->playStartTime, 0);

  // A clock set back during a play adds nothing rather than wrapping the total.
  data_->StartPlayTime();
  now -= 500;
  data_->StopPlayTime();
  EXPECT_EQ(data_->ranking.totalPlaySeconds, 100u);
  GetProfiler().SetTimer(nullptr);
}

TEST(GetGameDataTest, OneRecordForTheRun) {
  GameData& first = GetGameData();
  EXPECT_EQ(&first, &GetGameData());
  EXPECT_EQ(first.ranking.version, 259);
}

}  // namespace
