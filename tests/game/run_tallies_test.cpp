// The stage tallies, the battle tallies and the stage banner: the bonus tables at their
// step edges, a worked run and a property over random side records, the battle
// numbers from a card's counters, and the banner's caption in every mode drawn by the
// ready count-down in whole frames.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cabinet/operator_settings.h"
#include "engine/dev_settings.h"
#include "engine/sound.h"
#include "game/battle_result.h"
#include "game/game_setup.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/run_tallies.h"
#include "game/stage_results.h"
#include "netclient/player_data_block.h"
#include "tests/game/play_fixture.h"

namespace {

TEST(RunTallies, StreakAndContinuePercentagesAtTheirEdges) {
  const std::pair<int32_t, int32_t> streaks[] = {{0, 0},      {10, 0},     {11, 1},      {20, 10},   {21, 12},
                                                 {31, 33},    {41, 64},    {51, 105},    {61, 156},  {71, 217},
                                                 {81, 288},   {90, 360},   {91, 369},    {100, 450}, {101, 460},
                                                 {354, 2990}, {355, 3000}, {1000, 3000}, {-5, 0}};
  for (const auto& [streak, percent] : streaks) EXPECT_EQ(StreakBonusPercent(streak), percent) << streak;
  const int32_t continues[] = {100, 90, 80, 70, 60, 50, 0, 0};
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(ContinueBonusPercent(n), continues[n]) << n;
}

TEST(RunTallies, AFiveStageRunOfAMillionWithStreakTwenty) {
  ClearPlayBlock();
  SidePlayRecord& r = g_SidePlayRecords[1];
  r.stagesReached = 5;
  const int64_t scores[5] = {100000, 150000, 200000, 250000, 300000};
  const int32_t streaks[5] = {2, 7, 3, 5, 3};
  for (int k = 0; k < 5; ++k) {
    r.stageScore[k] = scores[k];
    r.maxDropStreak[k] = streaks[k];
    r.bestErase[k] = 10 + k;
    r.missCount[k] = 1;
    r.perfectCount[k] = 20;
    r.goodCount[k] = 3;
    r.stageSeconds[k] = 60.5;
  }
  // A stage beyond those reached is never counted.
  r.stageScore[5] = 999999999;
  r.maxDropStreak[5] = 99;
  r.bestErase[5] = 99;
  TallyRun(1);
  EXPECT_EQ(r.runTotal, 1000000);
  EXPECT_EQ(r.totalStreak, 20);
  EXPECT_EQ(r.streakBonusPercent, 10);
  EXPECT_EQ(r.streakBonusAmount, 100000);
  EXPECT_EQ(r.continueBonusPercent, 100);
  EXPECT_EQ(r.continueBonusAmount, 1000000);
  EXPECT_EQ(r.stageBonus, 25000000);
  EXPECT_EQ(r.grandTotal, 27100000);
  const RunResults& out = g_RunResults;
  EXPECT_EQ(out.runScore, 27100000);
  EXPECT_EQ(out.score, 1000000);
  EXPECT_EQ(out.stagesCleared, 5);
  EXPECT_EQ(out.stageBonus, 25000000);
  EXPECT_EQ(out.totalStreak, 20);
  EXPECT_EQ(out.streakBonus, 100000);
  EXPECT_EQ(out.maxStreak, 7);
  EXPECT_EQ(out.bestErase, 14);
  EXPECT_EQ(out.missCount, 5);
  EXPECT_EQ(out.perfectCount, 100);
  EXPECT_EQ(out.goodCount, 15);
  EXPECT_DOUBLE_EQ(out.seconds, 302.5);
  EXPECT_EQ(out.continues, 0);
  EXPECT_DOUBLE_EQ(out.continueRate, 1.0);
}

// Over random records: the four amounts make the final score, each bonus is the run's
// total times its percentage divided by 100 and truncated, the results clear first.
TEST(RunTallies, PropertyOverRandomSideRecords) {
  std::mt19937_64 rng(21);
  for (int i = 0; i < 2000; ++i) {
    ClearPlayBlock();
    g_RunResults.frames = 77;
    SidePlayRecord& r = g_SidePlayRecords[0];
    r.stagesReached = static_cast<int32_t>(rng() % (kRecordStages + 1));
    r.continues = static_cast<int32_t>(rng() % 9);
    int64_t total = 0;
    for (int k = 0; k < kRecordStages; ++k) {
      r.stageScore[k] = static_cast<int64_t>(rng() % 50'000'000'000ull);
      r.maxDropStreak[k] = static_cast<int32_t>(rng() % 60);
      if (k < r.stagesReached) total += r.stageScore[k];
    }
    TallyRun(0);
    SCOPED_TRACE(i);
    ASSERT_EQ(r.runTotal, total);
    ASSERT_EQ(g_RunResults.frames, 0);
    ASSERT_EQ(r.streakBonusAmount, total * r.streakBonusPercent / 100);
    ASSERT_EQ(r.continueBonusAmount, total * r.continueBonusPercent / 100);
    ASSERT_EQ(r.stageBonus, r.stagesReached * 5'000'000ll);
    ASSERT_EQ(g_RunResults.runScore, r.runTotal + r.streakBonusAmount + r.continueBonusAmount + r.stageBonus);
    ASSERT_EQ(g_RunResults.runScore, r.grandTotal);
  }
}

// The round end has counted the match on the winner's card before the tallies read it.
TEST(RunTallies, BattleTalliesFromTheWinnersCardFieldAndRecord) {
  ClearPlayBlock();
  PlayerDataBlock& card = g_PlayerDataBlocks[1];
  card.Reset();
  card.SetValue(5, 7);   // matches won
  card.SetValue(6, 4);   // lost
  card.SetValue(14, 5);  // best streak of wins
  card.SetValue(15, 3);  // current streak
  g_PlayFields[1].score = 1'234'567;
  g_PlayFields[1].maxDropStreak = 21;
  g_VsRoundCounter = 2;
  SidePlayRecord& r = g_SidePlayRecords[1];
  r.roundBestErase[0] = 9;
  r.roundBestErase[2] = 12;
  r.roundBestErase[3] = 40;  // a round not played in this match
  r.matchWins = 3;
  g_BattleResult.resultState = 4;
  TallyBattle(1);
  const BattleResult& b = g_BattleResult;
  EXPECT_EQ(b.resultState, 0);
  EXPECT_EQ(b.wins, 7);
  EXPECT_EQ(b.battles, 11);
  EXPECT_EQ(b.winStreak, 3);
  EXPECT_EQ(b.maxWinStreak, 5);
  EXPECT_EQ(b.score, 1'234'567);
  EXPECT_EQ(b.maxStreak, 21);
  EXPECT_EQ(b.bestErase, 12);
  EXPECT_EQ(b.runMatchWins, 3);
  EXPECT_EQ(b.winBonus, 15'000'000);
  EXPECT_EQ(b.bonusStreak, 21);
  EXPECT_EQ(b.streakBonusAmount, 1'234'567ll * 12 / 100);
  EXPECT_EQ(b.finalScore, 1'234'567ll * 12 / 100 + 15'000'000 + 1'234'567);
}

// The banner drawn over the ready count-down: the caption by mode, the song's title
// and artist beneath; in its last second it slides off.
TEST(StageBanner, CaptionsByModeAndTheSlideOff) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  struct Case {
    int32_t mode, stage, freeStage, round;
    uint32_t freeStages;
    uint8_t oneStage;  // the developer key that makes every run a single stage
    const char16_t* caption;
  } cases[] = {
      {kModeFiveStage, 0, 0, 0, 5, 0, u"STAGE 1"},     {kModeFiveStage, 3, 0, 0, 5, 0, u"STAGE 4"},
      {kModeFiveStage, 4, 0, 0, 5, 0, u"FINAL STAGE"}, {kModeTenStage, 4, 0, 0, 5, 0, u"STAGE 5"},
      {kModeTenStage, 9, 0, 0, 5, 0, u"FINAL STAGE"},  {kModeUltra, 9, 0, 0, 5, 0, u"FINAL STAGE"},
      {kModeUltra, 0, 0, 0, 5, 0, u"STAGE 1"},         {kModeFree, 3, 4, 0, 5, 0, u"FINAL STAGE"},
      {kModeFree, 3, 2, 0, 5, 0, u"STAGE 3"},          {kModeFree, 3, 0, 0, 5, 1, u"STAGE 1"},
      {kModeFiveStage, 0, 0, 0, 5, 1, u"STAGE 1"},     {kModeFree, 3, 0, 0, 1, 0, u"FINAL STAGE"},
      {kModeVersus, 3, 0, 2, 5, 0, u"ROUND 3"},        {kModeAttractDemo, 3, 0, 0, 5, 0, u"ROUND 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption, c.caption + std::char_traits<char16_t>::length(c.caption)).c_str());
    gametest::StartGame(c.mode, 0);
    g_OperatorSettings.words[kSetFreeModeStages] = c.freeStages;
    g_OneStageFlag = c.oneStage;
    g_StageIndex = c.stage;
    g_FreeStageIndex = c.freeStage;
    g_VsRoundCounter = c.round;
    g_PlayState = kPlayStateReady;
    g_ReadyBlock = ReadyBlock{};
    g_ReadyBlock.readyState = kReadyCountdown;
    h.RunFrames(1);
    const harness::DrawEntry* caption = h.FindText(h.Frame() - 1, c.caption, 18, 4);
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(caption->position.x, 640.0f);
    EXPECT_FLOAT_EQ(caption->position.y, 48.5f);
    EXPECT_FLOAT_EQ(caption->scale.x, 1.2f);
    const CueTableRow& song = g_BgmCueTable[GetSongForStage(c.mode, c.stage)];
    const harness::DrawEntry* title = h.FindText(h.Frame() - 1, song.title, 18, 4);
    const harness::DrawEntry* artist = h.FindText(h.Frame() - 1, song.label, 18, 4);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(artist, nullptr);
    EXPECT_FLOAT_EQ(title->position.y, 628.0f);
    EXPECT_FLOAT_EQ(artist->position.y, 668.5f);
    EXPECT_FLOAT_EQ(artist->scale.y, 0.8f);
  }
  g_OneStageFlag = 0;
  // The last second: everything moves apart by 0.4 pixels a millisecond.
  gametest::StartGame(kModeTenStage, 0);
  g_PlayState = kPlayStateReady;
  g_ReadyBlock = ReadyBlock{};
  g_ReadyBlock.readyState = kReadyGo;
  g_ReadyBlock.readyMs = 100.0f - 1000.0f / 60.0f;
  h.RunFrames(1);
  const harness::DrawEntry* caption = h.FindText(h.Frame() - 1, u"STAGE 1", 18, 4);
  ASSERT_NE(caption, nullptr);
  EXPECT_NEAR(caption->position.y, 48.5f - 40.0f, 1e-3);
  const CueTableRow& song = g_BgmCueTable[GetSongForStage(kModeTenStage, 0)];
  const harness::DrawEntry* title = h.FindText(h.Frame() - 1, song.title, 18, 4);
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR(title->position.y, 628.0f + 40.0f, 1e-3);
}

}  // namespace
