// Score: the gain and attack of a Korvasel, the decaying attack divisor, the roll-up of
// gained score into the shown score, the stage score and the top-out check.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/dev_settings.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/rules/score.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"
#include "tests/support/rules_fixture.h"

namespace {

// Gains and attacks with the default tuning, worked from the rules: the colour kinds and
// chain steps count 1000 each beyond the first, the erase value counts times the press's
// multiplier, and the attack is (gain / (rate × 100))^0.75 rounded.
TEST(Score, KorvaselGainAndAttack) {
  // The gain worked out as a sum: with two colours at chain step 2, 300 × 1.0 + 1000 for the
  // second colour + 2000 for the chain makes 3300. The rate is 10 at play frame 0, so the attack
  // divides by 1000 there.
  struct GainCase {
    const char* name;
    int32_t colourKinds, chainCount;
    int64_t eraseValue;
    float multiplier;
    int32_t playFrames;
    int64_t gain;
    int32_t attack;
  };
  const GainCase cases[] = {
      {"three jewels", 1, 0, 300, 1.0f, 0, 300, 0},  // 0.3^0.75 = 0.41
      {"four jewels", 1, 0, 600, 1.0f, 0, 600, 1},   // 0.68
      {"three jewels at chain step 1", 1, 1, 300, 1.0f, 0, 1300, 1},
      {"two colours at chain step 2", 2, 2, 300, 1.0f, 0, 3300, 2},            // 3.3^0.75 = 2.45
      {"after a perfect press", 1, 0, 300, 1.5f, 0, 450, 1},                   // 0.45^0.75 = 0.55
      {"late in the play the attack grows", 2, 2, 600, 1.0f, 10800, 3600, 5},  // 8.1^0.75 = 4.80
      {"the same early", 2, 2, 600, 1.0f, 0, 3600, 3},                         // 3.6^0.75 = 2.61
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh state, so no gain or attack carries over from the one before.
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    field.eraseStats.colourKinds = c.colourKinds;
    field.eraseStats.eraseValue = c.eraseValue;
    field.chainCount = c.chainCount;
    field.korvaselMultiplier = c.multiplier;
    // A non-zero start shows that the gain is added to the score still waiting and does not
    // replace it.
    field.scorePending = 5;
    // The play time sets the divisor. At frame 10800 the rate is 4.444, so a gain of 3600 is
    // divided by 444.4 and gives 8.1, where frame 0 gives 3.6.
    g_PlayStateFrames = c.playFrames;
    ScoreKorvasel(field);
    EXPECT_EQ(field.scorePending, 5 + c.gain);
    EXPECT_EQ(field.eraseStats.attackAmount, c.attack);
  }
}

// When the divisor has decayed to nothing the attack is held at its ceiling.
TEST(Score, AnAttackBeyondReachSaturates) {
  // The ratio is a global that the other tests read as well, so it is kept here and put back at
  // the end.
  const float ratio = g_JammerRateDecRatio;
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  field.eraseStats.colourKinds = 1;
  field.eraseStats.eraseValue = 300;
  g_JammerRateDecRatio = 1e-3f;
  // The rate is 10 × ratio^steps. Two steps leave 1e-5, so 300 / (1e-5 × 100) is already 300000
  // before the power; twenty steps are too small for a float and leave a divisor of 0. Both must
  // end at the same ceiling.
  for (const int32_t frames : {9000 + 900 * 2, 9000 + 900 * 20}) {  // 1e-5 of the rate; 0
    SCOPED_TRACE(frames);
    g_PlayStateFrames = frames;
    ScoreKorvasel(field);
    EXPECT_EQ(field.eraseStats.attackAmount, kMaxAttack);
  }
  g_JammerRateDecRatio = ratio;
}

// The rate holds through frame 9899, then falls by a third at 9900 and again at 10800: one step
// for each full 900 frames after frame 9000, so 10 becomes 6.667 and then 4.444.
TEST(Score, JammerRateByPlayTime) {
  struct RateCase {
    int32_t frames;
    float rate;
  };
  const RateCase cases[] = {{0, 10.0f}, {9899, 10.0f}, {9900, 6.666667f}, {10799, 6.666667f}, {10800, 4.444445f}};
  for (const RateCase& c : cases) {
    g_PlayStateFrames = c.frames;
    EXPECT_NEAR(CurrentJammerRate(), c.rate, 1e-4) << c.frames;
  }
  // A developer's settings file may give the interval as 0 seconds: the rate then stays
  // where it stands, with no division by that 0.
  const int32_t interval = g_JammerRateDecInterval;
  // The loop has left the play time at 10800, well past the first decay, so a rate of 10 here
  // comes from the zero interval and not from an early frame.
  g_JammerRateDecInterval = 0;
  EXPECT_FLOAT_EQ(CurrentJammerRate(), 10.0f) << "past the change, no interval";
  g_JammerRateDecInterval = interval;
  // The play time is still 10800, where the rate is 4.444, yet the unit is 1000: it is 100 times
  // the undecayed rate and does not follow the decay.
  EXPECT_EQ(JammerRateUnit(), 1000);
  EXPECT_FLOAT_EQ(PowerInt(2.0f, 10), 1024.0f);
  // A negative exponent gives the reciprocal, 1 / 2².
  EXPECT_FLOAT_EQ(PowerInt(2.0f, -2), 0.25f);
  EXPECT_FLOAT_EQ(PowerInt(3.0f, 0), 1.0f);
}

// A step is written in ones only, one digit shorter than the pending score but at least one digit
// long: 999 moves 11, 1000 moves 111. INT64_MAX has 19 digits and moves 18 ones.
TEST(Score, RollUpStepsAreRepunits) {
  struct StepCase {
    int64_t pending;
    int64_t step;
  };
  const StepCase cases[] = {
      {1, 1},
      {99, 1},
      {100, 11},
      {999, 11},
      {1000, 111},
      {999999999999, 11111111111},
      {1000000000000, 111111111111},
      {1000000000000000000, 111111111111111111},
      {INT64_MAX, 111111111111111111},
  };
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.pending);
    field.score = 0;
    field.scorePending = c.pending;
    RollUpScore(field);
    EXPECT_EQ(field.score, c.step);
    // What leaves the pending score is exactly what enters the shown score, so their sum stays the
    // same.
    EXPECT_EQ(field.scorePending, c.pending - c.step);
  }
  field.score = 0;
  field.scorePending = 99;
  for (int i = 0; i < 98; ++i) RollUpScore(field);
  EXPECT_EQ(field.scorePending, 1);
  RollUpScore(field);
  EXPECT_EQ(field.score, 99);
  EXPECT_EQ(field.scorePending, 0);
  // With nothing pending the step is 0, not the minimum of 1, so the score does not creep up and
  // the pending score does not go negative.
  RollUpScore(field);
  EXPECT_EQ(field.score, 99);
}

TEST(Score, StageScoreLeavesOutEarlierStages) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  field.score = 1000;
  g_SidePlayRecords[0].stageScore[0] = 100;
  g_SidePlayRecords[0].stageScore[1] = 200;
  g_SidePlayRecords[0].stageScore[2] = 400;
  // The current stage's own entry is not subtracted: at stage index 2 the result is 1000 - 100 -
  // 200, and the 400 is left alone.
  g_GameMode = 9;
  g_StageIndex = 2;
  EXPECT_EQ(StageScore(field), 700);
  // This mode counts stages by the free stage index, so only the first 100 comes off although the
  // other index is still 2.
  g_GameMode = 13;
  g_FreeStageIndex = 1;
  EXPECT_EQ(StageScore(field), 900);
  // Here the whole score counts, whatever the two indices say.
  g_GameMode = 12;
  EXPECT_EQ(StageScore(field), 1000);
}

TEST(Score, TopOutOnlyInControlAtTheLeftmostFullColumn) {
  struct TopCase {
    const char* name;
    int32_t fieldState;
    int32_t tripletState;
    bool disableColumn1;
    bool defeated;
    // Used only by the defeated cases; -1 fills the place in the others.
    int32_t column;
  };
  const TopCase cases[] = {
      {"in control", kFieldControl, kTripletControl, false, true, 1},
      {"the leftmost enabled column", kFieldControl, kTripletControl, true, true, 4},
      {"while an erase waits", kFieldErasePending, kTripletControl, false, false, -1},
      {"while the piece settles", kFieldControl, kTripletSettle, false, false, -1},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    // Columns 1 and 4 reach row 9.
    rules::SetBoard(
        field, {".1..1.", ".2..2.", ".1..1.", ".2..2.", ".1..1.", ".2..2.", ".1..1.", ".2..2.", ".1..1.", ".2..2."});
    // A full column that is not enabled does not count, so the search passes over column 1 and
    // finds column 4.
    field.spawnColumns[1].enabled = c.disableColumn1 ? 0 : 1;
    SetFieldState(field, c.fieldState);
    field.triplet.tripletState = c.tripletState;
    field.score = 100;
    field.scorePending = 50;
    field.attack.pendingAttack = 3;
    g_PlayFields[1].scorePending = 7;
    g_PlayState = kPlayStatePlay;
    rules::RulesDriver cues(rules::BeatSource{120.0});
    CheckDefeat(field);
    // A refused check must leave both the field and the play state as they were; the checks below
    // hold for a defeat alone.
    if (!c.defeated) {
      EXPECT_EQ(field.fieldState, c.fieldState);
      EXPECT_EQ(g_PlayState, kPlayStatePlay);
      continue;
    }
    EXPECT_EQ(field.fieldState, kFieldRoundOver);
    // Defeat moves all the pending score across at once, 100 + 50, with no roll-up steps. The
    // other side's 7 is settled the same way.
    EXPECT_EQ(field.score, 150);
    EXPECT_EQ(field.scorePending, 0);
    EXPECT_EQ(field.attack.pendingAttack, 0);
    EXPECT_EQ(SceneOf(field).roundEnd.lostRound, 1);
    EXPECT_EQ(SceneOf(field).roundEnd.collapseStage, 1);
    EXPECT_EQ(SceneOf(field).roundEnd.topOutColumn, c.column);
    EXPECT_EQ(g_SidePlayRecords[0].roundResult[0], 2);
    // The side that topped out and its opponent get different animations, though both fields enter
    // the round-over state.
    EXPECT_EQ(SceneOf(field).character.animState, 29);
    EXPECT_EQ(SceneOf(g_PlayFields[1]).character.animState, 28);
    EXPECT_EQ(g_PlayFields[1].fieldState, kFieldRoundOver);
    EXPECT_EQ(g_PlayFields[1].score, 7);
    EXPECT_EQ(g_PlayState, kPlayStateRoundEnd);
    EXPECT_EQ(g_RoundEndCountdown, 1380);
    EXPECT_EQ(cues.FirstCue(17), 0);
  }
}

// The second side loses here, so its record and data block must change. The round counter picks
// the result slot, hence index 1.
TEST(Score, AVersusTopOutCountsTheRoundLost) {
  rules::ResetRules(1);
  g_GameMode = 12;
  g_VsRoundCounter = 1;
  PlayField& field = g_PlayFields[1];
  rules::SetBoard(field,
                  {"1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2....."});
  // The field state is left as the reset made it, which the check accepts; only the triplet has to
  // be put in control.
  field.triplet.tripletState = kTripletControl;
  CheckDefeat(field);
  EXPECT_EQ(g_SidePlayRecords[1].roundLosses, 1);
  EXPECT_EQ(g_SidePlayRecords[1].roundResult[1], 2);
  EXPECT_EQ(g_PlayerDataBlocks[1].GetValue(8), 1u);
  EXPECT_EQ(SceneOf(field).roundEnd.topOutColumn, 0);
}

}  // namespace
