// The field's visual pools and beat displays: the Korvasel's erase and gather effects,
// the group labels and states, the idle twinkle, the landing bump, the field's sounds,
// the beat lane and the beat display cycle; and the field's geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/random.h"
#include "game/rules/chain.h"
#include "game/rules/field_pools.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "tests/support/rules_fixture.h"

namespace {

bool SameRng(const MtState& a, const MtState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Field 0 with "000" in row 0 evaluated: one erased group of three.
PlayField& EvaluatedThree() {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"000..."});
  EvaluateAfterLanding(field);
  return field;
}

// ---------------------------------------------------------------------------------
// Korvasel effects
// ---------------------------------------------------------------------------------

TEST(KorvaselEffects, EveryErasedJewelGetsAnEffectWhateverTheAttack) {
  PlayField& field = EvaluatedThree();
  field.eraseStats.attackAmount = 0;
  StartKorvaselEffects(field);
  EXPECT_EQ(field.eraseEffects.count, 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(field.cells[0][c].cellState, kCellErasing);
  EXPECT_EQ(field.animTrigger, 2);
  // The gather still flies to the character, with strength 0.
  ASSERT_EQ(field.gatherEffects.count, 1);
  const GatherEffect& g = field.gatherEffects.entries[0];
  EXPECT_EQ(g.strength, 0);
  EXPECT_FLOAT_EQ(g.target.x, 373.0f);
  EXPECT_FLOAT_EQ(g.target.y, 135.0f);
}

TEST(KorvaselEffects, TheGatherRunsFromTheFirstGroupToTheCharacter) {
  PlayField& field = EvaluatedThree();
  field.eraseStats.attackAmount = 12;
  field.korvaselLevel = 20;
  StartKorvaselEffects(field);
  const GatherEffect& g = field.gatherEffects.entries[0];
  // The group's first cell, rows from the bottom and columns from the right, is (0, 2):
  // centre (231 + 48 × 2.5, 686 − 24).
  EXPECT_FLOAT_EQ(g.start.x, 351.0f);
  EXPECT_FLOAT_EQ(g.start.y, 662.0f);
  // 527.5 pixels to (373, 135): 10 points of the path, from the start to the target.
  EXPECT_EQ(g.pathCount, 10);
  EXPECT_NEAR(g.path[0].x, 351.0f, 1e-3);
  EXPECT_NEAR(g.path[9].x, 373.0f, 1e-2);
  EXPECT_NEAR(g.path[9].y, 135.0f, 1e-2);
  EXPECT_EQ(g.strength, 8);
  EXPECT_EQ(g.perfect, 1);
  EXPECT_EQ(g.gatherState, kGatherWaiting);
  // (0, 0) is two columns from the gather point and no rows: its L bends at the point's row.
  const GatherMember& m = g.members[0];
  EXPECT_EQ(m.used, 1);
  EXPECT_FLOAT_EQ(m.corner.x, 255.0f);
  EXPECT_FLOAT_EQ(m.corner.y, 662.0f);
  EXPECT_EQ(g.groups[1].used, 1);
}

TEST(KorvaselEffects, GathersAreFreedWhenTheyFinish) {
  PlayField& field = EvaluatedThree();
  SetFieldState(field, kFieldKorvasel);
  // A hundred Korvasels in a stage, each gather gone 40 frames later: the 101st still flies.
  for (int k = 0; k < 101; ++k) {
    SpawnGatherEffect(field, {373.0f, 135.0f}, 1, false);
    ASSERT_EQ(field.gatherEffects.count, 1) << k;
    const GatherEffect& g = *std::find_if(std::begin(field.gatherEffects.entries), std::end(field.gatherEffects.entries),
                                          [](const GatherEffect& e) { return e.active != 0; });
    UpdateGatherEffects(field);
    EXPECT_EQ(g.gatherState, kGatherGathering);
    for (int i = 0; i < 10; ++i) UpdateGatherEffects(field);
    EXPECT_EQ(g.gatherState, kGatherFlying);
    for (int i = 0; i < 29; ++i) UpdateGatherEffects(field);
    EXPECT_EQ(field.gatherEffects.count, 1);
    UpdateGatherEffects(field);
    EXPECT_EQ(field.gatherEffects.count, 0);
  }
}

TEST(KorvaselEffects, EraseEffectsTimeTheClear) {
  PlayField& field = EvaluatedThree();
  StartKorvaselEffects(field);
  field.korvaselActive = 1;
  SetFieldState(field, kFieldErasePending);
  UpdateEraseEffects(field);
  EXPECT_EQ(field.korvaselDone, 1);  // done on the first update with effects
  EXPECT_EQ(field.eraseEffects.entries[0].started, 0);
  SetFieldState(field, kFieldKorvasel);
  UpdateEraseEffects(field);
  EXPECT_EQ(field.eraseEffects.entries[0].started, 1);
  for (int i = 0; i < 29; ++i) UpdateEraseEffects(field);
  EXPECT_EQ(field.eraseEffects.count, 3);
  UpdateEraseEffects(field);
  EXPECT_EQ(field.eraseEffects.count, 0);
  EXPECT_EQ(field.korvaselFrames, 32);  // every update while the clear is active
}

// ---------------------------------------------------------------------------------
// Group labels and states
// ---------------------------------------------------------------------------------

TEST(FieldPools, AGroupLabelShowsOverItsLowestRightmostCell) {
  PlayField& field = EvaluatedThree();
  MakeGroupLabels(field);
  const GroupLabel& label = field.groupLabels[0];
  ASSERT_EQ(label.active, 1);
  EXPECT_EQ(std::u16string(label.text), u"3+");
  EXPECT_EQ(label.row, 0);
  EXPECT_EQ(label.column, 2);
  EXPECT_EQ(field.groupLabels[1].active, 0);
  // Waiting while the erase is pending, then 15, 60 and 20 frames.
  struct Step {
    int updates;
    int32_t state;
  };
  UpdateGroupLabels(field);
  EXPECT_EQ(label.labelState, 1);
  SetFieldState(field, kFieldKorvasel);
  const Step steps[] = {{1, 2}, {14, 2}, {1, 3}, {59, 3}, {1, 4}, {19, 4}};
  for (const Step& s : steps) {
    for (int i = 0; i < s.updates; ++i) UpdateGroupLabels(field);
    EXPECT_EQ(label.labelState, s.state);
  }
  UpdateGroupLabels(field);
  EXPECT_EQ(label.active, 0);
}

TEST(FieldPools, GroupStates) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"22....", "......", "......", "......", "......", "......", "......", "......", "......",
                          "#.....", "0001.3"});
  field.cells[10][0].cellAge = 50;
  PrepareEvaluation(field, EvalClear::All);
  CopyBackEvaluation(field, CopyBack::GroupsOnly);
  field.cells[0][5].cellState = kCellErasing;
  field.cells[0][5].groupSize = 3;
  field.cells[0][3].cellAge = 40;
  field.cells[0][0].cellAge = 40;
  UpdateGroupStates(field);
  EXPECT_EQ(field.cells[0][0].cellState, kCellInGroup);
  EXPECT_EQ(field.cells[0][0].cellAge, 0);  // changed
  EXPECT_EQ(field.cells[0][3].cellState, kCellSettled);
  EXPECT_EQ(field.cells[0][3].cellAge, 40);              // unchanged
  EXPECT_EQ(field.cells[1][0].cellState, kCellSettled);  // an obstacle is left alone
  EXPECT_EQ(field.cells[0][5].cellState, kCellErasing);
  EXPECT_EQ(field.cells[10][0].cellState, kCellSettled);  // the top row is left alone
  EXPECT_EQ(field.cells[10][0].cellAge, 50);
  rules::SetBoard(field, {"0.....", "0....."});
  PrepareEvaluation(field, EvalClear::All);
  CopyBackEvaluation(field, CopyBack::GroupsOnly);
  UpdateGroupStates(field);
  EXPECT_EQ(field.cells[0][0].cellState, kCellInPair);
}

// ---------------------------------------------------------------------------------
// Twinkle, bump, sounds, trails
// ---------------------------------------------------------------------------------

TEST(FieldPools, EveryUsedCellDrawsOnceAFrame) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  for (const bool empty : {true, false}) {
    if (!empty) rules::SetBoard(field, {"012301", "230123"});
    const MtState before = g_GameRng;
    UpdateCellIdle(field);
    const MtState after = g_GameRng;
    g_GameRng = before;
    for (int i = 0; i < 11 * 6; ++i) RandomInt(240);
    EXPECT_TRUE(SameRng(after, g_GameRng)) << (empty ? "empty board" : "jewels");
  }
}

TEST(FieldPools, AJewelRestingLongTwinklesSteadily) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"0....."});
  field.cells[0][0].cellAge = 599;
  UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].cellAge, 600);
  UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].twinkleOn, 1);
  EXPECT_EQ(field.cells[0][0].twinkleFrame, 4);
  UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].twinkleFrame, 4);
  // A twinkle lasts frames 0 to 7.
  field.cells[0][0].cellAge = 0;
  field.cells[0][0].twinkleOn = 1;
  field.cells[0][0].twinkleFrame = 0;
  for (int i = 0; i < 7; ++i) UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].twinkleFrame, 7);
  UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].twinkleOn, 0);
}

TEST(FieldPools, ErasingCellsLeaveOnlyDuringTheKorvasel) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"000..."});
  for (int c = 0; c < 3; ++c) field.cells[0][c].cellState = kCellErasing;
  SetFieldState(field, kFieldErasePending);
  UpdateCellIdle(field);
  EXPECT_EQ(field.cells[0][0].occupied, 1);
  SetFieldState(field, kFieldKorvasel);
  UpdateCellIdle(field);
  EXPECT_EQ(rules::BoardText(field).substr(10 * 7), "......\n");
}

TEST(FieldPools, LandingBumpTimeline) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::RulesDriver cues(rules::BeatSource{120.0});
  field.bumpRequest = 1;
  UpdateLandingBump(field);
  EXPECT_EQ(field.bumpPhase, 2);
  EXPECT_EQ(field.bumpRequest, 0);
  EXPECT_EQ(cues.FirstCue(18), 0);
  EXPECT_EQ(cues.FirstCue(33), 0);
  for (int i = 0; i < 6; ++i) UpdateLandingBump(field);
  EXPECT_EQ(field.bumpPhase, 2);
  UpdateLandingBump(field);  // the 7th frame
  EXPECT_EQ(field.bumpPhase, 3);
  field.bumpRequest = 1;  // a request during a bump is dropped
  for (int i = 0; i < 6; ++i) UpdateLandingBump(field);
  EXPECT_EQ(field.bumpPhase, 3);
  UpdateLandingBump(field);  // past 13
  EXPECT_EQ(field.bumpPhase, 0);
  EXPECT_EQ(field.bumpFrames, 0);
}

TEST(FieldPools, TheTurnSoundWaitsForItsStep) {
  struct SoundCase {
    double bpm;
    int32_t newStep;
    bool played;
  };
  // From 140 BPM on, eighth notes only.
  const SoundCase cases[] = {{150, -1, false}, {150, 3, false}, {150, 4, true}, {120, 3, true}, {139, 5, true}};
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, step " << c.newStep);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    rules::RulesDriver cues(rules::BeatSource{c.bpm});
    field.sounds.rotateSound = 1;
    field.sounds.moveSound = 1;
    g_BeatClockSnapshot = rules::BeatSource{c.bpm}.At(50);
    g_BeatClockSnapshot.newStep = c.newStep;
    PlayFieldSounds(field);
    EXPECT_EQ(cues.FirstCue(28) == 0, c.played);
    EXPECT_EQ(field.sounds.rotateSound, c.played ? 0 : 1);
    EXPECT_EQ(field.sounds.moveSound, c.played ? 0 : 1);
  }
}

TEST(FieldPools, TrailsDangerAndRings) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(SpawnDropTrail(field, 1, {0, 0}, {1, 1}));
  EXPECT_FALSE(SpawnDropTrail(field, 1, {0, 0}, {1, 1}));
  EXPECT_EQ(field.dropTrails.count, 9);

  const int32_t heights[] = {0, 7, 8, 9, 11};
  const int32_t danger[] = {-7, 0, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    field.columnHeights[0] = heights[i];
    EXPECT_EQ(ColumnDangerLevel(field, 0), danger[i]) << heights[i];
  }

  PointF ring[4];
  RingOfPoints({100.0f, 50.0f}, ring, 10.0f);
  EXPECT_NEAR(ring[0].x, 110.0f, 1e-4);
  EXPECT_NEAR(ring[1].y, 60.0f, 1e-4);
  EXPECT_NEAR(ring[2].x, 90.0f, 1e-4);
  EXPECT_NEAR(ring[3].y, 40.0f, 1e-4);
}

TEST(PlayFieldRecord, GeometryOfBothSides) {
  PlayField& field = g_PlayFields[1];
  InitPlayFieldGeometry(field, 1);
  EXPECT_EQ(field.opponentSide, 0);
  EXPECT_EQ(field.rows, 11);
  EXPECT_EQ(field.columns, 6);
  EXPECT_FLOAT_EQ(field.boardBox.left, 761.0f);
  EXPECT_FLOAT_EQ(field.boardBox.right, 1046.0f);
  // Boxes 50, 45, 40.5 and 36.45 wide, centred on x 587, tops 205, 269, 328, 382;
  // mirrored on side 1.
  const float widths[] = {50.0f, 45.0f, 40.5f, 36.45f};
  const float tops[] = {205.0f, 269.0f, 328.0f, 382.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const FieldBox& b = field.previewBoxes[i];
    EXPECT_NEAR(b.right - b.left, widths[i], 1e-3);
    EXPECT_NEAR((b.left + b.right) / 2.0f, 1280.0f - 587.0f, 1e-3);
    EXPECT_FLOAT_EQ(b.top, tops[i]);
    EXPECT_NEAR(b.bottom - b.top, widths[i], 1e-3);
  }
  // The centre of cell (0, 0) and of the hidden row 10.
  const PointF c = CellCentre(field, 0, 0);
  EXPECT_FLOAT_EQ(c.x, 785.0f);
  EXPECT_FLOAT_EQ(c.y, 662.0f);
  EXPECT_FLOAT_EQ(CellCentre(field, 10, 0).y, 182.0f);
  InitPlayFieldGeometry(g_PlayFields[0], 0);
  EXPECT_FLOAT_EQ(g_PlayFields[0].previewBoxes[0].left, 562.0f);
}

// ---------------------------------------------------------------------------------
// Beat lane and beat display
// ---------------------------------------------------------------------------------

// At 120 BPM, update k seeing the clock of frame k: the first mark (tick 32k) passes
// 4522.67 ticks at k = 142 and leaves on the next update; each further mark a beat (30
// updates) later. The new marks step through slots 3, 2, 1, 0, 1, 2.
TEST(BeatLane, MarksScrollAndTheirSlotsSwing) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  ResetBeatLane(0);
  const BeatLane& lane = g_BeatLanes[0];
  ASSERT_EQ(lane.count, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(lane.marks[k].slot, k);
    EXPECT_FLOAT_EQ(lane.marks[k].x, 96.0f + 16.0f * k);
    EXPECT_EQ(lane.marks[k].position, -960 * k);
    EXPECT_EQ(lane.marks[k].beats, -k);
  }
  const rules::BeatSource source{120.0};
  std::vector<int> removals;
  std::vector<int32_t> slots;
  for (int k = 0; k < 300; ++k) {
    g_BeatClockSnapshot = source.At(k);
    // Neighbouring marks never share a slot, so a new first slot means a mark left.
    const int32_t firstSlot = lane.marks[0].slot;
    UpdateBeatLane(field);
    if (lane.marks[0].slot != firstSlot) {
      removals.push_back(k);
      slots.push_back(lane.marks[4].slot);
      EXPECT_EQ(lane.marks[4].beats, -1);
    }
    ASSERT_EQ(lane.count, 5);
  }
  EXPECT_EQ(removals, (std::vector<int>{143, 173, 203, 233, 263, 293}));
  EXPECT_EQ(slots, (std::vector<int32_t>{3, 2, 1, 0, 1, 2}));
  for (const LaneMark& m : lane.marks) {
    EXPECT_GE(m.image, 342);
    EXPECT_LE(m.image, 346);
    EXPECT_FLOAT_EQ(m.x, 96.0f + 16.0f * m.slot);
    const float offset = m.image == 346 ? 50.0f : 40.0f;
    EXPECT_FLOAT_EQ(m.y, m.position / 960.0f * 180.0f - offset);
    EXPECT_EQ(m.position, m.beats * 960 + g_BeatClockSnapshot.tick);
  }
}

TEST(BeatLane, AnEmptyLaneDoesNothing) {
  rules::ResetRules(1);
  ClearBeatLane(0);
  g_BeatLanes[0].marks[0].position = 5000;  // whatever the lane's storage still holds
  g_BeatClockSnapshot = rules::BeatSource{120.0}.At(200);
  const MtState before = g_GameRng;
  UpdateBeatLane(g_PlayFields[0]);
  EXPECT_EQ(g_BeatLanes[0].count, 0);
  EXPECT_TRUE(SameRng(before, g_GameRng));
}

// At 120 BPM, update k seeing tick 32k mod 960: the slow phase starts at the half beat
// (k = 15), the fast one at the next beat; the caption cycle starts at the first beat
// after 300 counted frames (k = 330) and runs 2, 5 and 1 seconds, each to a beat.
TEST(BeatDisplay, PhasesValuesAndTheCaptionCycle) {
  g_BeatDisplay = BeatDisplayCycle{};
  const rules::BeatSource source{120.0};
  struct Seen {
    int k;
    int32_t phase, value;
  };
  const Seen seen[] = {{14, 0, 0},   {15, 1, 0},   {16, 1, 32},  {29, 1, 448}, {30, 2, 448},
                       {31, 2, 544}, {45, 2, 480}, {59, 2, 416}, {60, 1, 416}, {62, 2, 608}};
  struct Change {
    int k;
    int32_t cycleState, step;
  };
  const Change changes[] = {{330, 1, 0}, {450, 1, 1}, {750, 1, 2}, {810, 0, 0}, {1110, 1, 0}};
  std::vector<int> changedAt;
  size_t nextSeen = 0, nextChange = 0;
  int32_t lastState = 0, lastStep = 0;
  for (int k = 0; k <= 1110; ++k) {
    g_BeatClockSnapshot = source.At(k);
    UpdateBeatDisplay();
    const BeatDisplayCycle& d = g_BeatDisplay;
    if (d.changed != 0) {
      changedAt.push_back(k);
      g_BeatDisplay.changed = 0;
    }
    if (nextSeen < std::size(seen) && seen[nextSeen].k == k) {
      EXPECT_EQ(d.phase, seen[nextSeen].phase) << k;
      EXPECT_EQ(d.value, seen[nextSeen].value) << k;
      ++nextSeen;
    }
    if (d.cycleState != lastState || d.step != lastStep) {
      ASSERT_LT(nextChange, std::size(changes)) << k;
      EXPECT_EQ(k, changes[nextChange].k);
      EXPECT_EQ(d.cycleState, changes[nextChange].cycleState) << k;
      EXPECT_EQ(d.step, changes[nextChange].step) << k;
      ++nextChange;
      lastState = d.cycleState;
      lastStep = d.step;
    }
  }
  EXPECT_EQ(nextChange, std::size(changes));
  EXPECT_EQ(changedAt, (std::vector<int>{330, 810, 1110}));
}

}  // namespace
