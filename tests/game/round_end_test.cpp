// The round end's parts on their own: booking a stage into the side's record, the
// balance meter and its lights, and what the run carry-over keeps across the resets
// between stages and rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/timers.h"
#include "engine/buttons.h"
#include "game/battle_result.h"
#include "game/game_reset.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/balance_meter.h"
#include "game/round_end.h"
#include "tests/support/rules_fixture.h"

namespace {

// A stage's score is its raw score plus the streak bonus plus a flat 10. The chain bonus is booked
// in its own column but stays out of that sum, so a chain of 13 books 2000000 and still leaves
// 5000 + 10 = 5010.
TEST(BookStage, BonusesAndTheStageScore) {
  struct Case {
    const char* what;
    int32_t mode, stage, maxChain, maxStreak;
    // The field's score runs on from stage to stage, so the raw score is what remains once the
    // stage scores already booked are taken off. The same earlier value goes into each stage
    // before the one under test.
    int64_t fieldScore, earlier;  // earlier: stageScore of each earlier stage
    int32_t chainBonus;
    int64_t streakBonus, raw, stageScore;
  };
  // The third row traced: two earlier stages of 1000 leave 8000 - 2000 = 6000 raw, and streak 10
  // adds 100000, so the stage books 6000 + 100000 + 10 = 106010. The 1000000 for chain 11 is only
  // recorded.
  const Case cases[] = {
      {"chain 13 is shown, not added", 9, 0, 13, 0, 5000, 0, 2000000, 0, 5000, 5010},
      {"streak 12 is added", 9, 1, 0, 12, 9000, 4000, 0, 200000, 5000, 205010},
      {"the tables' last rows", 10, 2, 11, 10, 8000, 1000, 1000000, 100000, 6000, 106010},
      {"chain 12, streak 11", 10, 0, 12, 11, 0, 0, 1500000, 150000, 0, 150010},
      {"nothing scored is still 10", 9, 3, 0, 0, 3000, 1000, 0, 0, 0, 10},
      {"a versus round counts the whole score", 12, 0, 2, 3, 7000, 0, 16000, 6000, 7000, 13010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules::ResetRules(1);
    g_GameMode = c.mode;
    PlayField& field = g_PlayFields[0];
    SidePlayRecord& r = g_SidePlayRecords[0];
    // These must be in the record before the booking, which reads them to find the raw score.
    // Stage 0 has none, so there the whole field score counts.
    for (int k = 0; k < c.stage; ++k) r.stageScore[k] = c.earlier;
    field.score = c.fieldScore;
    field.maxChain = c.maxChain;
    field.maxDropStreak = c.maxStreak;
    // Four different numbers, so a counter booked into the wrong column shows up as a mismatch.
    field.totalErased = 40;
    field.perfectCount = 5;
    field.goodCount = 6;
    field.missCount = 7;
    BookStageResult(field, c.stage);
    EXPECT_EQ(r.chainBonus[c.stage], c.chainBonus);
    EXPECT_EQ(r.streakBonus[c.stage], c.streakBonus);
    EXPECT_EQ(r.rawScore[c.stage], c.raw);
    EXPECT_EQ(r.stageScore[c.stage], c.stageScore);
    EXPECT_EQ(r.extraBonus[c.stage], 0);
    EXPECT_EQ(r.totalErased[c.stage], 40);
    EXPECT_EQ(r.perfectCount[c.stage], 5);
    EXPECT_EQ(r.goodCount[c.stage], 6);
    EXPECT_EQ(r.missCount[c.stage], 7);
  }
}

// The best erase is the maximum over rounds 0 up to and including the round counter. With the
// counter at 1 that compares 4 and 9, and the 30 in round 2 is ignored.
TEST(BookStage, TheBestEraseOfTheRoundsAndNoStageBeyondTheRecord) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  SidePlayRecord& r = g_SidePlayRecords[0];
  r.roundBestErase[0] = 4;
  r.roundBestErase[1] = 9;
  r.roundBestErase[2] = 30;  // a round not yet played counts no more
  g_VsRoundCounter = 1;
  BookStageResult(field, 2);
  EXPECT_EQ(r.bestErase[2], 9);
  // The copy is taken after the valid booking, so the byte comparison covers the whole record and
  // catches a write to any column, not just the score.
  const SidePlayRecord before = r;
  BookStageResult(field, 10);
  BookStageResult(field, -1);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0) << "stages outside 0..9 are not booked";
}

// =================================================================================
// The balance meter
// =================================================================================

void PutObstacles(PlayField& field, int count) {
  // Cells fill row by row from row 0, six to a row: 10 obstacles fill row 0 and four cells of row
  // 1, and 60 take ten rows. Existing obstacles are not removed, so the fields must start empty.
  for (int i = 0; i < count; ++i) {
    FieldCell& cell = field.cells[i / 6][i % 6];
    cell.occupied = 1;
    cell.isObstacle = 1;
  }
}

// Each obstacle of difference moves the gauge by 2 and each incoming one by 1, positive when the
// right side has more. A drift of 50 towards zero is added unless obstacles are incoming on the
// threatened side; obstacles already on the board do not stop it.
TEST(BalanceMeter, TheGaugeFollowsTheDifferenceAndDriftsBack) {
  struct Case {
    const char* what;
    int32_t mode, gauge, leftObstacles, rightObstacles, leftIncoming, rightIncoming;
    // The delta is the step after limiting and drift, but before the gauge is held at its end. The
    // level is read from the gauge after the step, so 18040 falling to 17990 already gives level
    // 0.
    int32_t delta, gaugeAfter, level;
  };
  // Two rows traced: 60 obstacles and 100 incoming make 120 + 100 = 220, cut to 200. At 31450, 60
  // obstacles give 120 - 50 = 70, and the sum 31520 is held at 31500. With one player the scale is
  // shifted, so a positive gauge such as 6050 can still mean level -5.
  const Case cases[] = {
      {"right holds more", 12, 0, 0, 10, 0, 0, 20, 20, 0},
      {"incoming on the right", 12, 0, 0, 0, 0, 30, 30, 30, 0},
      {"at most 200 a frame", 12, 0, 0, 60, 0, 100, 200, 200, 0},
      {"equal boards drift back", 12, 1000, 3, 3, 0, 0, -50, 950, 0},
      {"drift from below", 12, -1000, 0, 0, 0, 0, 50, -950, 0},
      {"no drift while the side is threatened", 12, 1000, 0, 0, 0, 5, 5, 1005, 0},
      {"held at the top", 12, 31450, 0, 60, 0, 0, 70, 31500, 10},
      {"versus: 8000 is a lead", 12, 7999, 0, 1, 0, 0, -48, 7951, 0},
      {"versus: -24000", 12, -24000, 1, 1, 2, 2, 0, -24000, -5},
      {"one player: 6000 is still -5", 10, 6100, 0, 0, 0, 0, -50, 6050, -5},
      {"one player: 18000", 9, 18040, 0, 0, 0, 0, -50, 17990, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules::ResetRules(1);
    g_GameMode = c.mode;
    g_PlayBlock.balance.gauge = c.gauge;
    PutObstacles(g_PlayFields[0], c.leftObstacles);
    PutObstacles(g_PlayFields[1], c.rightObstacles);
    g_PlayFields[0].attack.incomingObstacles = c.leftIncoming;
    g_PlayFields[1].attack.incomingObstacles = c.rightIncoming;
    UpdateBalanceGauge();
    EXPECT_EQ(g_PlayBlock.balance.delta, c.delta);
    EXPECT_EQ(g_PlayBlock.balance.gauge, c.gaugeAfter);
    EXPECT_EQ(g_PlayBlock.balance.level, c.level);
    EXPECT_EQ(g_PlayBlock.balance.obstacleCount[1], std::min(c.rightObstacles, 60));
  }
}

// State 3 is lit and 0 is dark, with 1 and 2 as the two halves of switching off. A light starts on
// frame 1, is still in state 1 on frame 16, enters state 2 on frame 17 and is dark after frame 31.
TEST(BalanceMeter, FromAllLightsOnAtMinusTenTheRightLightsSwitchOffThirtyFramesAfterTheyStart) {
  rules::ResetRules(1);
  SetBalanceLightsOn();
  // The level is set directly, with no gauge update in between, so the lights are tested apart
  // from the gauge rules.
  g_PlayBlock.balance.level = -10;
  for (int frame = 1; frame <= 31; ++frame) {
    StepBalanceLights();
    const BalanceLight& right = g_PlayBlock.balance.lights[15];
    if (frame == 1) {
      EXPECT_EQ(right.lightState, 1);
    }
    if (frame == 16) {
      EXPECT_EQ(right.lightState, 1);
    }
    if (frame == 17) {
      EXPECT_EQ(right.lightState, 2) << "the second half of the switch";
    }
  }
  // Light 10 is the middle one and stays lit at both extremes; only the ten on either side of it
  // change.
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(g_PlayBlock.balance.lights[k].lightState, 3) << k;
  for (int k = 11; k <= 20; ++k) EXPECT_EQ(g_PlayBlock.balance.lights[k].lightState, 0) << k;

  // The human's full win: all lights on the left go off, all on the right come on.
  SetBalanceWon();
  EXPECT_EQ(g_PlayBlock.balance.gauge, 31500);
  // The lights do not jump to the won position. They need the same 31 steps to get there.
  for (int frame = 0; frame < 31; ++frame) StepBalanceLights();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(g_PlayBlock.balance.lights[k].lightState, 0) << k;
  for (int k = 10; k <= 20; ++k) EXPECT_EQ(g_PlayBlock.balance.lights[k].lightState, 3) << k;
  SetBalanceLost();
  EXPECT_EQ(g_PlayBlock.balance.level, -10);
  EXPECT_EQ(g_PlayBlock.balance.delta, -200);
}

// =================================================================================
// The run carry-over
// =================================================================================

TEST(RunCarry, AResetBetweenStagesKeepsTheRunOfTheSavedSlotsOnly) {
  struct Case {
    int32_t mode;
    bool carried;
  };
  for (const Case c : {Case{kResetBetweenStages, true}, Case{kResetToTitle, false}}) {
    rules::ResetRules(1);
    g_HumanSide = 1;
    g_GameMode = kModeTenStage;
    g_ReturnGameMode = kModeFree;
    g_StageIndex = 6;
    g_FreeStageIndex = 2;
    g_StageContinues = 2;
    g_VsRoundCounter = 3;
    g_VsRoundsToWin = 4;
    g_PlayBlock.globals.run.firstSongSide = 1;
    g_FreeLevel = 7;
    g_PlayStateFrames = 99;
    g_SidePlayRecords[1].stageScore[5] = 12345;
    g_SidePlayRecords[1].continues = 2;
    // Only the record of the saved side, 1, may survive. This value in the other record has to be
    // gone in both cases.
    g_SidePlayRecords[0].stageScore[5] = 777;
    g_PlayFields[1].score = 9999;

    SaveRunCarry(1);
    ResetGameData(c.mode);
    RestoreRunCarry(1);

    EXPECT_EQ(g_GameMode, c.carried ? kModeTenStage : 0);
    EXPECT_EQ(g_ReturnGameMode, c.carried ? kModeFree : 0);
    EXPECT_EQ(g_StageIndex, c.carried ? 6 : 0);
    EXPECT_EQ(g_FreeStageIndex, c.carried ? 2 : 0);
    EXPECT_EQ(g_StageContinues, c.carried ? 2 : 0);
    EXPECT_EQ(g_VsRoundCounter, c.carried ? 3 : 0);
    EXPECT_EQ(g_VsRoundsToWin, c.carried ? 4 : 0);
    EXPECT_EQ(g_PlayBlock.globals.run.firstSongSide, c.carried ? 1 : 0);
    EXPECT_EQ(g_FreeLevel, c.carried ? 7 : 0);
    EXPECT_EQ(g_SidePlayRecords[1].stageScore[5], c.carried ? 12345 : 0);
    EXPECT_EQ(g_SidePlayRecords[1].continues, c.carried ? 2 : 0);
    // Never carried: the play state, the fields, the other sides' records.
    EXPECT_EQ(g_PlayState, 0);
    EXPECT_EQ(g_PlayStateFrames, 0);
    EXPECT_EQ(g_SidePlayRecords[0].stageScore[5], 0);
    EXPECT_EQ(g_PlayFields[1].score, 0);
    // The reset does more than zero the fields: each slot must get its own index back as its side.
    for (int k = 0; k < kPlayFieldSlots; ++k) EXPECT_EQ(g_PlayFields[k].side, k);
    EXPECT_EQ(g_HumanSide, 1) << "the human side is outside the cleared block";
  }
}

// =================================================================================
// The versus judgement
// =================================================================================

TEST(VersusJudgement, TheFirstSideToReachTheRoundWinsTakesTheMatch) {
  struct Case {
    const char* what;
    int32_t wins0, wins1;
    int32_t phase, state, humanAfter, roundCounter;
    uint8_t joinerWon;
  };
  const Case cases[] = {
      {"2-0 for the player of the run", 2, 0, kPhasePlay, kPlayStateBattleResult, 0, 0, 0},
      {"2-0 for the joiner", 0, 2, kPhasePlay, kPlayStateBattleResult, 1, 0, 1},
      {"1-1 plays on", 1, 1, kPhaseTitle, kPlayStateSetup, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules::ResetRules(5);
    g_GamePhase = kPhasePlay;
    g_GameMode = kModeVersus;
    g_ReturnGameMode = kModeTenStage;
    g_HumanSide = 0;
    g_VsRoundsToWin = 2;
    g_VsRoundCounter = 1;
    g_StageIndex = 4;
    g_PlayState = kPlayStateRoundEnd;
    g_SidePlayRecords[0].roundWins = c.wins0;
    g_SidePlayRecords[1].roundWins = c.wins1;
    g_SidePlayRecords[0].stagesReached = 3;
    g_SidePlayRecords[1].stagesReached = 1;
    // Both sides are put into the same kind of round end with their clocks at zero, so the button
    // press alone moves it on.
    for (PlayField* field : {&g_PlayFields[0], &g_PlayFields[1]}) {
      SceneOf(*field).roundEnd.roundEndKind = 2;
      SceneOf(*field).roundEnd.roundEndMs = 0.0f;
    }
    g_SideButtons[0].entries[kButton2].pressed = 1;  // the round end goes on at a button
    // Only side 0's field is updated, even in the row that side 1 wins, so the winner cannot
    // depend on which field is passed in.
    UpdateRoundEnd(g_PlayFields[0]);
    // The button table is global, so the press is taken back to keep it from lasting beyond this
    // one update.
    g_SideButtons[0].entries[kButton2].pressed = 0;
    EXPECT_EQ(g_GamePhase, c.phase);
    EXPECT_EQ(g_PlayState, c.state);
    EXPECT_EQ(g_HumanSide, c.humanAfter);
    EXPECT_EQ(g_VsRoundCounter, c.roundCounter);
    if (c.state == kPlayStateBattleResult) {
      EXPECT_EQ(g_GameMode, kModeTenStage);
      EXPECT_EQ(g_BattleResult.joinerWon, c.joinerWon);
      // The winner's run goes on from its stages; the joiner starts a run of their own.
      EXPECT_EQ(g_StageIndex, c.joinerWon != 0 ? 0 : 3);
      EXPECT_EQ(g_SidePlayRecords[c.humanAfter].matchWins, 1);
    } else {
      EXPECT_EQ(g_GameMode, kModeVersus);
      EXPECT_EQ(g_SidePlayRecords[0].roundWins, 1) << "the match's records survive the round's reset";
    }
  }
}

}  // namespace
