// Chains and the Korvasel move, frame by frame at 120 BPM from beat 0 (32 ticks a frame;
// frame f sees the clock of frame f − 1, so beat b is first seen by frame 30b + 1): when
// the Korvasel fires after a landing, what a landing during the wait adds, the score it
// makes, and the chain step that falls on a beat.
#include <gtest/gtest.h>

#include "engine/buttons.h"
#include "game/rules/chain.h"
#include "game/character_anim.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"
#include "tests/support/rules_fixture.h"

namespace {

int FrameSeeing(int beat, int tick) { return 30 * beat + tick / 32 + 1; }

// Row 0 holds "00": a piece whose pivot is colour 0 completes "000" in columns 0-2, its
// second jewel (colour `second`) above the pivot and its third (`third`) at (0, 3).
void PrepareFirstErase(PlayField& field, int32_t second, int32_t third) {
  rules::SetBoard(field, {"00...."});
  rules::SetNextPiece(field, 0, second, third);
}

TEST(Chain, TheKorvaselFiresOnTheFourthNewBeatAfterAHitLanding) {
  struct FireCase {
    int32_t pressTick;  // in beat 1
    int fireFrame;
  };
  // Tick 224 (grade 11) lands a frame later at tick 256: the count starts at 0 and the
  // fourth new beat is beat 5. Tick 736 (grade 11) lands at 768, past the half beat:
  // the count starts at -1 and it fires on the fifth, beat 6.
  const FireCase cases[] = {{224, FrameSeeing(5, 0)}, {736, FrameSeeing(6, 0)}};
  for (const FireCase& c : cases) {
    SCOPED_TRACE(c.pressTick);
    rules::ResetRules(8);
    PlayField& field = g_PlayFields[0];
    PrepareFirstErase(field, 1, 2);
    rules::RulesDriver drive(rules::BeatSource{120.0});
    const int press = FrameSeeing(1, c.pressTick);
    drive.Tap(0, kButton1, press);
    drive.Run(press + 3);
    EXPECT_EQ(field.fieldState, kFieldErasePending);
    EXPECT_EQ(field.korvaselLevel, 11);
    ASSERT_TRUE(drive.RunUntil([&] { return field.fieldState == kFieldKorvasel; }, 400));
    EXPECT_EQ(drive.Frame() - 1, c.fireFrame);
    EXPECT_EQ(drive.FirstCue(18), c.fireFrame);
  }
}

TEST(Chain, ACountStartsAtZeroUpToHalfABeat) {
  BeatClock clock = rules::BeatSource{120.0}.At(100);
  PlayField& field = g_PlayFields[0];
  clock.tick = 480;
  g_BeatClockSnapshot = clock;
  RestartBeatCount(field);
  EXPECT_EQ(field.beatsWaited, 0);
  clock.tick = 481;
  g_BeatClockSnapshot = clock;
  RestartBeatCount(field);
  EXPECT_EQ(field.beatsWaited, -1);
  EXPECT_EQ(field.waitBeatId[0], clock.bar);
  EXPECT_EQ(field.waitBeatId[1], clock.beatInBar);
}

// A second piece dropped and landed while the first erase waits completes another group,
// and the same Korvasel erases both; its score uses the last press's multiplier.
TEST(Chain, APieceLandedWhileAnEraseWaitsJoinsIt) {
  rules::ResetRules(9);
  PlayField& field = g_PlayFields[0];
  PrepareFirstErase(field, 3, 3);
  // The second piece: two 3s stacked on the first piece's 3 make a column of three.
  PieceEntry& next = field.pieceRings[0][1];
  next = {{3, 3, 1}, 0};
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(0, kButton1, FrameSeeing(1, 224));  // grade 11, lands at tick 256
  drive.Tap(0, kButton1, FrameSeeing(2, 0));    // grade 20, while the erase waits
  const int fire = FrameSeeing(5, 0);
  drive.Run(fire);
  ASSERT_EQ(field.fieldState, kFieldErasePending);
  // Drop bonuses: 9 rows × 240 and 7 rows × 2000.
  EXPECT_EQ(field.score + field.scorePending, 2160 + 14000);
  EXPECT_EQ(field.eraseStats.erasedCount, 6);
  drive.Step();
  ASSERT_EQ(field.fieldState, kFieldKorvasel);
  EXPECT_EQ(field.eraseStats.eraseValue, 1500);
  EXPECT_EQ(field.eraseStats.colourKinds, 2);
  // (2 − 1 + 0) × 1000 + 1500 × 1.5
  EXPECT_EQ(field.score + field.scorePending, 2160 + 14000 + 3250);
  EXPECT_EQ(field.eraseStats.attackAmount, 2);  // 3.25^0.75 + 0.5
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(4), 6u);
  drive.Run(3);
  EXPECT_EQ(field.attack.pendingAttack, 2);
  EXPECT_EQ(field.fieldState, kFieldControl);
  EXPECT_EQ(rules::BoardText(field).substr(9 * 7), "...1..\n...3..\n");
  EXPECT_EQ(field.totalErased, 6);
  EXPECT_FLOAT_EQ(field.korvaselMultiplier, 1.0f);
}

TEST(Chain, AFourthBeatDuringALandingFiresTheFrameAfterItEnds) {
  rules::ResetRules(9);
  PlayField& field = g_PlayFields[0];
  PrepareFirstErase(field, 3, 3);
  field.pieceRings[0][1] = {{1, 2, 1}, 0};
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(0, kButton1, FrameSeeing(1, 224));
  // A miss (tick 608 of beat 4, grade 5) flies 21 frames: frames 140..161, over beat 5.
  const int missPress = FrameSeeing(4, 608);
  drive.Tap(0, kButton1, missPress);
  drive.Run(FrameSeeing(5, 0) + 1);
  EXPECT_EQ(field.beatsWaited, 4);
  EXPECT_EQ(field.fieldState, kFieldErasePending);
  EXPECT_EQ(field.triplet.tripletState, kTripletFlight);
  ASSERT_TRUE(drive.RunUntil([&] { return field.fieldState == kFieldKorvasel; }, 100));
  // Placed in frame 161, settled in 162; frame 163 clears the record and fires.
  EXPECT_EQ(drive.Frame() - 1, missPress + 23);
  EXPECT_EQ(drive.FirstCue(18), missPress + 23);
}

TEST(Chain, MultiplierByGrade) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  g_BeatClockSnapshot = rules::BeatSource{120.0}.At(40);
  for (int32_t grade = 0; grade <= 20; ++grade) {
    SCOPED_TRACE(grade);
    field.goodPressEffect = 0;
    RecordPressGrade(field, grade);
    EXPECT_FLOAT_EQ(field.korvaselMultiplier, grade == 20 ? 1.5f : 1.0f);
    EXPECT_EQ(field.korvaselLevel, grade);
    EXPECT_EQ(field.goodPressEffect, grade > 10 ? 1 : 0);
    EXPECT_EQ(field.pressTick, g_BeatClockSnapshot.tick);
  }
  EXPECT_EQ(field.gradedPresses, 21);
  // An evaluation that finds nothing takes the multiplier back to 1.0.
  RecordPressGrade(field, 20);
  rules::SetBoard(field, {"01...."});
  EvaluateAfterLanding(field);
  EXPECT_FLOAT_EQ(field.korvaselMultiplier, 1.0f);
  EXPECT_EQ(field.gradedPresses, 0);
  EXPECT_EQ(field.fieldState, kFieldControl);
}

// A chain step (after a fall) whose evaluation finds an erase on a sixteenth step that
// falls on a beat fires at once, scoring nothing; off the beat it waits as any erase.
TEST(Chain, TheChainStepOnABeatFiresAtOnceWithoutScore) {
  struct StepCase {
    int32_t newStep;
    bool atOnce;
  };
  const StepCase cases[] = {{-1, false}, {2, false}, {0, true}, {4, true}, {8, true}};
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.newStep);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    rules::SetBoard(field, {"1.....", "000..."});
    SetFieldState(field, kFieldAfterFall);
    field.triplet.tripletState = kTripletSpawnWait;
    g_BeatClockSnapshot = rules::BeatSource{120.0}.At(100);
    g_BeatClockSnapshot.newStep = c.newStep;
    rules::RulesDriver cues(rules::BeatSource{120.0});
    UpdateFrameOfPlay();
    EXPECT_EQ(field.chainCount, 1);
    EXPECT_EQ(field.scorePending, 0);
    if (!c.atOnce) {
      EXPECT_EQ(field.fieldState, kFieldErasePending);
      EXPECT_EQ(rules::BoardText(field).substr(9 * 7), "1.....\n000...\n");
      continue;
    }
    EXPECT_EQ(field.fieldState, kFieldKorvasel);
    EXPECT_EQ(field.eraseStats.attackAmount, 0);
    EXPECT_EQ(cues.FirstCue(21), 0);
    EXPECT_EQ(cues.FirstCue(45), -1);
    EXPECT_EQ(cues.FirstCue(46), -1);
    EXPECT_EQ(cues.FirstCue(47), -1);
    // The erased jewels leave the board on the Korvasel's first frame, as any erase does.
    EXPECT_EQ(rules::BoardText(field).substr(9 * 7), "1.....\n......\n");
    EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(4), 3u);
    // The next frame the clear is done and the jewel above falls.
    UpdateFrameOfPlay();
    EXPECT_EQ(field.fieldState, kFieldFalling);
  }
}

TEST(Chain, ObstaclesBreakOnTheKorvaselsFirstFrame) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"#0....", "00...."});
  field.triplet.tripletState = kTripletSpawnWait;
  g_BeatClockSnapshot = rules::BeatSource{120.0}.At(100);
  EvaluateAfterLanding(field);
  ASSERT_EQ(field.fieldState, kFieldErasePending);
  EXPECT_FALSE(UpdateBreakingObstacles(field));
  EXPECT_EQ(field.cells[1][0].occupied, 1);
  // Four beats have passed: the next frame fires.
  field.beatsWaited = 4;
  UpdateFrameOfPlay();
  ASSERT_EQ(field.fieldState, kFieldKorvasel);
  EXPECT_EQ(rules::BoardText(field).substr(9 * 7), "......\n......\n");
  EXPECT_EQ(field.breakingObstacles.count, 0);
}

TEST(Chain, AnObstacleBesideTwoErasedJewelsBreaksOnce) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"#0....", "00...."});
  EvaluateAfterLanding(field);
  StartKorvaselEffects(field);
  EXPECT_EQ(field.eraseStats.obstaclesBroken, 2);
  EXPECT_EQ(field.breakingObstacles.count, 1);
  EXPECT_EQ(field.cells[1][0].cellState, kCellBreaking);
}

TEST(Chain, AFloatingJewelFallsFromControl) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "......", "0....."});
  g_BeatClockSnapshot = rules::BeatSource{120.0}.At(100);
  UpdateChain(field);
  EXPECT_EQ(field.fieldState, kFieldFalling);
  EXPECT_EQ(field.fallingJewels.count, 1);
  EXPECT_EQ(field.cells[2][0].occupied, 0);
}

// When the clear is done the attack left after cancelling the field's own waiting
// obstacles sets how the character throws: level 0 for 1 or 2, one more for each two
// above, 5 past 10; with nothing left the character only releases.
TEST(Chain, TheThrowLevelFollowsTheAttackLeftAfterTheCancel) {
  struct Case {
    int32_t attack, incoming;
    int32_t anim, level;  // level -1: left as it was
  } cases[] = {
      {0, 0, kAnimRelease, -1},  {1, 0, kAnimCharging, 0}, {2, 0, kAnimCharging, 0},  {3, 0, kAnimCharging, 1},
      {4, 0, kAnimCharging, 1},  {5, 0, kAnimCharging, 2}, {6, 0, kAnimCharging, 2},  {7, 0, kAnimCharging, 3},
      {8, 0, kAnimCharging, 3},  {9, 0, kAnimCharging, 4}, {10, 0, kAnimCharging, 4}, {11, 0, kAnimCharging, 5},
      {40, 0, kAnimCharging, 5}, {8, 5, kAnimCharging, 1}, {5, 5, kAnimRelease, -1},  {3, 5, kAnimRelease, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attack " << c.attack << " against " << c.incoming);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    g_BeatClockSnapshot = rules::BeatSource{120.0}.At(100);
    SetFieldState(field, kFieldKorvasel);
    field.korvaselDone = 1;
    field.eraseStats.attackAmount = c.attack;
    field.attack.incomingObstacles = c.incoming;
    field.attackAnimLevel = 99;
    UpdateChain(field);
    EXPECT_EQ(SceneOf(field).character.animState, c.anim);
    EXPECT_EQ(field.attackAnimLevel, c.level < 0 ? 99 : c.level);
  }
}

}  // namespace
