// The rules alone: a binary that links the play scene (play_state.cpp, whose block the
// rules run on, and play_scene_rules.cpp) runs a field through an erasure and a top-out
// with no hooks set. Nothing may have hooked the play
// scene behind the test's back (at static initialisation, say), so the rules' own part
// is all that happens: the scene's records and the play state stay as they were.
// A binary of its own, so that no earlier test's play scene has set the hooks.
#include <gtest/gtest.h>

#include "game/rules/chain.h"
#include "game/field_scene.h"
#include "game/rules/korvasel_effects.h"
#include "game/play_state.h"
#include "game/rules/rule_events.h"
#include "game/rules/score.h"
#include "game/rules/triplet.h"
#include "tests/support/rules_fixture.h"

namespace {

TEST(RulesAlone, ErasureAndTopOutRunWithNoHooksSet) {
  const RuleHooks& hooks = CurrentRuleHooks();
  ASSERT_EQ(hooks.happened, nullptr) << "the play scene is hooked before any play scene started";
  ASSERT_EQ(hooks.lessonGuiding, nullptr);
  ASSERT_EQ(hooks.controlLocked, nullptr);
  ASSERT_EQ(hooks.gatherTarget, nullptr);

  rules::ResetRules(1, 4, rules::SceneHooks::None);
  PlayField& field = g_PlayFields[0];
  const CharacterBlock character = SceneOf(field).character;

  // "000" erased: three erase effects, and the gather flies to (0, 0), not to a character.
  rules::SetBoard(field, {"000..."});
  EvaluateAfterLanding(field);
  EXPECT_EQ(field.eraseStats.erasedCount, 3);
  StartKorvaselEffects(field);
  EXPECT_EQ(field.eraseEffects.count, 3);
  ASSERT_EQ(field.gatherEffects.count, 1);
  EXPECT_FLOAT_EQ(field.gatherEffects.entries[0].target.x, 0.0f);
  EXPECT_FLOAT_EQ(field.gatherEffects.entries[0].target.y, 0.0f);

  // A top-out: the rules bank the score and end the field; the round end is the scene's.
  rules::SetBoard(field,
                  {"1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2....."});
  field.triplet.tripletState = kTripletControl;
  SetFieldState(field, kFieldControl);
  field.score = 100;
  field.scorePending = 50;
  CheckDefeat(field);
  EXPECT_EQ(field.fieldState, kFieldRoundOver);
  EXPECT_EQ(field.score, 150);
  EXPECT_EQ(field.scorePending, 0);
  EXPECT_EQ(g_PlayState, kPlayStatePlay);
  EXPECT_EQ(SceneOf(field).roundEnd.lostRound, 0);
  EXPECT_EQ(g_SidePlayRecords[0].roundResult[0], 0);
  EXPECT_EQ(SceneOf(field).character.animState, character.animState);
}

}  // namespace
