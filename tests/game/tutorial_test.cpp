// The lesson of the five-stage run's first stage in whole frames: its course without
// input, the step that waits for both moves with its closing panel, the locks before
// steps 3 to 5, each praise once, the seconds shown, Start's skip, and what the game
// holds back while it guides; and, with the rules alone, the queries after the lesson
// was cut off and the CPU's look-ahead that it must not hear.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>

#include "engine/dev_settings.h"
#include "game/rules/cpu_opponent.h"
#include "game/rules/obstacles.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "game/tutorial.h"
#include "tests/game/play_fixture.h"
#include "tests/support/rules_fixture.h"

namespace {

using harness::Switch;

int CountEffect(const harness::FrameHarness& h, int n, int from = 0) {
  int count = 0;
  for (int f = from; f < static_cast<int>(h.Trace().size()); ++f) {
    for (const harness::Cue& cue : h.At(f).cues) count += cue.event == CueEvent::Effect && cue.n == n;
  }
  return count;
}

// The lesson's panel as drawn in a frame (its image row), or null.
const harness::DrawEntry* Panel(const harness::FrameHarness& h, int frame) { return h.FindImage(frame, 1614); }

class Lesson : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_));
    gametest::DropNetworkRequests();
    h_.WatchStep("lesson", &g_Tutorial.step);
    g_ComUsesAi = 1;  // side 1 is the CPU opponent
    gametest::StartGame(kModeFiveStage, 0, 2);
    ASSERT_TRUE(h_.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2500));
    // The frame that left the count-down started the lesson; the play drawing runs it
    // from the next frame on.
    started_ = h_.Frame() - 1;
    ASSERT_EQ(g_Tutorial.active, 1);
    ASSERT_EQ(g_Tutorial.side, 0);
  }
  void TearDown() override { g_ComUsesAi = 0; }

  int StepBegins(int step) const {
    return h_.FirstFrame([&](const harness::FrameRecord& r) {
      for (const auto& [name, value] : r.steps) {
        if (name == "lesson") return r.frame > started_ && value == step;
      }
      return false;
    });
  }
  // Runs until the first piece is in play.
  void UntilPieceInPlay() {
    ASSERT_TRUE(h_.RunUntil([] { return g_PlayFields[0].triplet.tripletState == kTripletControl; }, 120));
  }
  // Runs to the frame `frame` (it is the last run).
  void RunThrough(int frame) { h_.RunFrames(frame + 1 - h_.Frame()); }

  harness::FrameHarness h_;
  int started_ = 0;
};

// With no input every step runs to its time limit and closes: 5,820 + 1,185 frames of
// play; meanwhile the pieces never time out, the CPU idles and attacks are dropped.
TEST_F(Lesson, RunsItsCourseWithoutInputAndHoldsTheGameBack) {
  ASSERT_NO_FATAL_FAILURE(UntilPieceInPlay());
  const int cpuColumn = g_PlayFields[1].triplet.posX;
  h_.RunFrames(200);
  for (const PlayField& field : {g_PlayFields[0], g_PlayFields[1]}) {
    EXPECT_EQ(field.triplet.dropTimeLimit, INT32_MAX);
    EXPECT_EQ(field.triplet.dropWarnTime, INT32_MAX);
  }
  EXPECT_TRUE(IsTutorialGuiding());
  AddAttack(g_PlayFields[0], 6);
  EXPECT_EQ(g_PlayFields[0].attack.incomingObstacles, 0);
  EXPECT_EQ(g_PlayFields[1].triplet.posX, cpuColumn) << "the CPU does nothing";

  ASSERT_TRUE(h_.RunUntil([] { return g_Tutorial.step == kTutorialOver; }, 7100));
  EXPECT_EQ(h_.Frame() - 1 - started_, 5820 + 1185);
  EXPECT_EQ(gametest::FramesInState(h_, kPlayStatePlay, started_), h_.Frame() - started_);
  int begins = started_;
  for (int step = 1; step < kTutorialSteps; ++step) {
    const TutorialStepTiming& before = g_TutorialStepTimings[step - 1];
    begins += before.timeLimit + before.closeAfter;
    EXPECT_EQ(StepBegins(step), begins) << "step " << step;
  }
  EXPECT_FALSE(IsTutorialGuiding());
  for (const PlayField& field : g_PlayFields) {
    EXPECT_EQ(field.triplet.dropTimeLimit, DropTimeLimit());
    EXPECT_EQ(field.triplet.dropWarnTime, DropWarnTime());
  }
  EXPECT_EQ(Panel(h_, h_.Frame() - 1), nullptr) << "nothing is drawn once the lesson is over";
  EXPECT_EQ(CountEffect(h_, 42, started_), 0);

  // The seconds left of step 2 (360 frames), at their fixed place beside the panel.
  const int step2 = StepBegins(2);
  const struct {
    int offset;
    const char16_t* text;
  } seconds[] = {{0, u"6"}, {1, u"5"}, {300, u"1"}, {301, u"0"}, {359, u"0"}};
  for (const auto& s : seconds) {
    const harness::DrawEntry* text = h_.FindText(step2 + s.offset, s.text, 19, 4);
    ASSERT_NE(text, nullptr) << s.offset;
    EXPECT_FLOAT_EQ(text->position.x, 373.5f + 143.0f);
    EXPECT_FLOAT_EQ(text->position.y, 356.0f + 68.0f);
  }
  EXPECT_EQ(Panel(h_, step2)->scale.x, 0.0f) << "the panel opens from nothing";
  EXPECT_EQ(h_.FindText(step2 + 360, u"0", 19, 4), nullptr) << "nothing once the step is done";
}

// Controls stay locked until their step: nothing moves, nothing is reported. Step 3
// waits for both moves; its panel closes from 65 frames after, is flat at 75, and step
// 4 opens at 90. Each praise shows once, however often the action is repeated.
TEST_F(Lesson, LocksThenStepThreeWaitsForBothMovesAndPraisesEachOnce) {
  ASSERT_NO_FATAL_FAILURE(UntilPieceInPlay());
  const TripletState before = g_PlayFields[0].triplet;
  int f = gametest::NextScriptable(h_);
  for (Switch sw : {Switch::Left, Switch::Right, Switch::Push1, Switch::Push2, Switch::Push3}) h_.Tap(0, sw, f += 3);
  RunThrough(f + 5);
  EXPECT_EQ(g_PlayFields[0].triplet.posX, before.posX);
  EXPECT_EQ(g_PlayFields[0].triplet.orientation, before.orientation);
  EXPECT_EQ(g_PlayFields[0].triplet.tripletState, before.tripletState);
  EXPECT_EQ(CountEffect(h_, 42), 0);

  SetTutorialStep(3);
  const int left = gametest::NextScriptable(h_);
  h_.Tap(0, Switch::Left, left);
  h_.Tap(0, Switch::Left, left + 12);
  RunThrough(left + 30);
  EXPECT_EQ(g_Tutorial.actionSeen[kTutorialMoveLeft], 1);
  EXPECT_EQ(g_Tutorial.done, 0) << "a move to the left alone does not complete the step";
  EXPECT_EQ(CountEffect(h_, 42), 1);

  const int right = gametest::NextScriptable(h_);
  h_.Tap(0, Switch::Right, right);
  ASSERT_TRUE(h_.RunUntil([] { return g_Tutorial.done != 0; }, 20));
  const int done = h_.Frame() - 1;
  EXPECT_EQ(CountEffect(h_, 42), 2);
  RunThrough(done + 95);
  EXPECT_FLOAT_EQ(Panel(h_, done + 65)->scale.y, 1.2f);
  EXPECT_LT(Panel(h_, done + 66)->scale.y, 1.2f);
  EXPECT_FLOAT_EQ(Panel(h_, done + 75)->scale.y, 0.0f);
  EXPECT_FLOAT_EQ(Panel(h_, done + 75)->scale.x, 1.2f);
  EXPECT_EQ(StepBegins(4), done + 90);

  // The first move's burst over the lever: one 128×128 image per frame of its age,
  // turned, at 1.5 times, additive, fading as the square of its age; gone at 60.
  const int praised = h_.FirstFrame(
      [&](const harness::FrameRecord& r) { return r.frame >= left && gametest::HasCue(r, CueEvent::Effect, 42); });
  ASSERT_GE(praised, left);
  const struct {
    int age;
    uint32_t alpha;
  } burst[] = {{1, 255}, {30, 192}, {59, 8}};
  for (const auto& b : burst) {
    SCOPED_TRACE(b.age);
    const harness::DrawEntry* frame = h_.FindImage(praised + b.age - 1, 365 + b.age);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->size.x, 128.0f);
    EXPECT_FLOAT_EQ(frame->size.y, 128.0f);
    EXPECT_FLOAT_EQ(frame->scale.x, 1.5f);
    EXPECT_FLOAT_EQ(frame->position.x, 373.5f - 102.0f);
    EXPECT_FLOAT_EQ(frame->position.y, 356.0f + 21.0f);
    EXPECT_TRUE(frame->additive);
    EXPECT_EQ(frame->alpha(), b.alpha);
  }
  for (int at = praised; at < h_.Frame(); ++at) EXPECT_EQ(h_.FindImage(at, 365 + 60), nullptr) << at;

  // Step 4: both turns, each praised once.
  const int turns = gametest::NextScriptable(h_);
  for (int k = 0; k < 3; ++k) {
    h_.Tap(0, Switch::Push2, turns + 12 * k);
    h_.Tap(0, Switch::Push3, turns + 6 + 12 * k);
  }
  h_.Tap(0, Switch::Left, turns + 40);
  ASSERT_TRUE(h_.RunUntil([] { return g_Tutorial.done != 0; }, 60));
  RunThrough(turns + 50);
  EXPECT_EQ(CountEffect(h_, 42), 4);
  EXPECT_EQ(g_Tutorial.step, 4);
}

// Start skips the lesson at the next play drawing; the piece in play keeps its
// unlimited time, the next one is given normal limits.
TEST_F(Lesson, StartSkips) {
  const int f = gametest::NextScriptable(h_) + 10;
  h_.Tap(0, Switch::Start, f);
  RunThrough(f);
  EXPECT_EQ(g_Tutorial.active, 0);
  EXPECT_FALSE(IsTutorialGuiding());
  EXPECT_FALSE(IsTutorialMoveLocked(0));
  EXPECT_EQ(g_PlayFields[0].triplet.dropTimeLimit, INT32_MAX);
  EXPECT_EQ(Panel(h_, f), nullptr);
  // Dropped, the piece makes way for one with normal limits.
  for (int k = 0, f0 = gametest::NextScriptable(h_); k < 3; ++k) h_.Tap(0, Switch::Push1, f0 + 20 * k);
  ASSERT_TRUE(h_.RunUntil(
      [] {
        const TripletState& t = g_PlayFields[0].triplet;
        return t.tripletState == kTripletControl && t.dropTimeLimit != INT32_MAX;
      },
      200));
  EXPECT_EQ(g_PlayFields[0].triplet.dropTimeLimit, DropTimeLimit());
}

// ---------------------------------------------------------------------------------
// The rules alone
// ---------------------------------------------------------------------------------

// A lesson cut off by a change of stage or mode (a join-in, a round end) is still
// active until the play drawing sees the change; the queries already answer as after it.
TEST(LessonQueries, AnswerOnlyInTheFiveStageRunsFirstStage) {
  const struct {
    int32_t mode, stage;
    bool guides;
  } cases[] = {
      {kModeFiveStage, 0, true}, {kModeFiveStage, 1, false}, {kModeVersus, 0, false}, {kModeTenStage, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.stage);
    rules::ResetRules(3);
    g_GameMode = c.mode;
    g_StageIndex = c.stage;
    StartTutorial(0);
    EXPECT_EQ(IsTutorialGuiding(), c.guides);
    EXPECT_EQ(IsTutorialMoveLocked(0), c.guides);
    EXPECT_EQ(IsTutorialRotateLocked(0), c.guides);
    EXPECT_EQ(IsTutorialDropLocked(0), c.guides);
    EXPECT_FALSE(IsTutorialDropLocked(1)) << "only the taught side is locked";
    SetTutorialStep(3);
    TutorialNotifyAction(kTutorialMoveLeft, 0);
    EXPECT_EQ(g_Tutorial.actionSeen[kTutorialMoveLeft], c.guides ? 1 : 0);
    EXPECT_EQ(std::count_if(std::begin(g_Tutorial.praise), std::end(g_Tutorial.praise),
                            [](const TutorialPraise& p) { return p.active != 0; }),
              c.guides ? 1 : 0);
  }
}

// Each group of controls unlocks at its own step (moves at 3, turns at 4, drops at 5);
// nothing guides or locks in step 11.
TEST(LessonQueries, LocksLiftStepByStep) {
  rules::ResetRules(3);
  g_GameMode = kModeFiveStage;
  g_StageIndex = 0;
  StartTutorial(1);
  for (int32_t step = 0; step <= kTutorialOver; ++step) {
    SCOPED_TRACE(step);
    SetTutorialStep(step);
    EXPECT_EQ(IsTutorialMoveLocked(1), step < 3);
    EXPECT_EQ(IsTutorialRotateLocked(1), step < 4);
    EXPECT_EQ(IsTutorialDropLocked(1), step < 5);
    EXPECT_EQ(IsTutorialGuiding(), step != kTutorialOver);
  }
}

// The CPU's look-ahead marks erasures on the working board of its own field; the lesson
// must hear only erasures that are played, even were the taught field a CPU's.
TEST(LessonQueries, TheCpuLookAheadIsNotHeard) {
  rules::ResetRules(5);
  StartTutorial(0);
  SetTutorialStep(7);
  PlayField& field = g_PlayFields[0];
  field.isCpu = 1;
  rules::SetBoard(field, {"00.11."});
  const int32_t colours[3] = {0, 1, 1};
  AnalyseCpuBoard(field, colours);
  EXPECT_EQ(g_Tutorial.actionSeen[kTutorialJewelErased], 0);
  TutorialNotifyAction(kTutorialJewelErased, 0);
  EXPECT_EQ(g_Tutorial.actionSeen[kTutorialJewelErased], 1);
}

// Step 8 frames the jewels an erase marked; an erase pending with none marked frames
// nothing rather than a box from the scan's starting bounds.
TEST(LessonDrawing, TheEraseFrameOutlinesOnlyMarkedJewels) {
  harness::FrameHarness h;
  harness::Options options;
  options.device = harness::DeviceKind::Recording;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  rules::ResetRules(3);
  PlayField& field = g_PlayFields[0];
  field.boardBox = FieldBox{100.0f, 100.0f, 340.0f, 540.0f};
  field.cellSize = 40.0f;
  field.fieldState = kFieldErasePending;
  rules::SetBoard(field, {"000..."});
  for (int marked : {0, 3}) {
    SCOPED_TRACE(marked);
    for (int c = 0; c < marked; ++c) field.cells[0][c].erased = 1;
    DrawTutorialEraseFrame(h.Device(), field);
    h.Device().Present();
    EXPECT_EQ(h.LastFrameLines().size(), marked == 0 ? 0u : 4u);
  }
}

}  // namespace
