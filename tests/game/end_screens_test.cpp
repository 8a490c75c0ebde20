// The screens at the end of a run, through whole frames of the program: the stage
// results (its wait for the upload and its bound), the ending, the game over and the
// way back to the title; and the ending's pure parts (the dancers, the best stage, the
// particles, the credit speed).
#include "game/end_screens.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/buttons.h"
#include "engine/dev_settings.h"
#include "engine/game_data.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/stage_results.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::FirstFrameInState;
using gametest::HasCue;

constexpr double kFrameMs = 1000.0 / 60.0;

bool QueueHolds(int32_t command, const char* text) {
  for (const LiveRequest& r : GetGameLinks().liveTask->queue) {
    if (r.command == command && std::string(r.text) == text) return true;
  }
  return false;
}

// The 1STAGE ten-stage run, won: results, ending, game over, title.
TEST(EndScreens, WonOneStageRunThroughResultsEndingAndGameOverToTheTitle) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  g_OneStageFlag = 1;
  gametest::StartGame(kModeTenStage, 0, 3);
  ASSERT_TRUE(gametest::PlayUntilLoss(h, 1, 2000));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateResults; }, 2000));
  const int results = h.Frame() - 1;
  // Presses in the entrance do nothing; without one the results leave 5000 ms after it.
  h.Tap(0, harness::Switch::Push1, h.Frame() + 5);
  ASSERT_TRUE(h.RunUntil([] { return g_RunResults.state == 3; }, 1000));
  const int fade = h.Frame() - 1;
  const int showing = results + 20;
  EXPECT_NEAR((fade - showing) * kFrameMs, 5000.0, kFrameMs + 0.01);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateEnding; }, 200));
  EXPECT_EQ(h.Frame() - 1 - fade, 121);
  h.RunFrames(2);
  EXPECT_TRUE(HasCue(h.At(h.Frame() - 2), CueEvent::Music, 1)) << "the best stage's music: row 1";
  // Start skips to the fade; the game over follows after 180 + 90 frames.
  const int start = h.Frame() + 2;
  h.Tap(1, harness::Switch::Start, start);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateGameOver; }, 400));
  const int over = h.Frame() - 1;
  EXPECT_NEAR(over - start, 181 + 90, 2);
  EXPECT_TRUE(HasCue(h.At(over), CueEvent::Effect, 42));
  // The game over's first frame ends the human's game, once, and reports the game's end.
  h.RunFrames(1);
  EXPECT_EQ(GetGameData().players[0].state, kSlotGameOver);
  EXPECT_TRUE(QueueHolds(3, "LUMODROP\n"));
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 400));
  const int title = h.Frame() - 1;
  // The game over's first frame counts 0; the title follows in the one that counts 301.
  EXPECT_EQ(title - (over + 1), 301);
  const std::vector<harness::Cue>& cues = h.At(title).cues;
  ASSERT_FALSE(cues.empty());
  EXPECT_EQ(cues.front(), (harness::Cue{CueEvent::Effect, 44}));
  EXPECT_EQ(cues.back(), (harness::Cue{CueEvent::Music, 40}));
  EXPECT_EQ(GetGameData().launcherExitEnabled, 1);
  EXPECT_EQ(GetGameData().players[0].state, kSlotNone);
  g_OneStageFlag = 0;
}

// A ten-stage run, stage 0 won and stage 1 lost, nobody touching a button: the lost
// round shows the run's results, then the continue offer with its full count-down and
// the results record cleared; the offer runs out into the game over, which gives the
// title.
TEST(EndScreens, WonThenLostStageGoesThroughResultsAndTheContinueToGameOverAndTheTitle) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 0, 3);
  const int begun = h.Frame();
  ASSERT_TRUE(gametest::PlayUntilLoss(h, 1, 2000));  // the CPU side tops out: stage 0 won
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStatePlay; }, 10));
  ASSERT_TRUE(gametest::PlayUntilLoss(h, 0, 3000));  // the human tops out in stage 1
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStatePlay; }, 10));
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 5000));
  const int title = h.Frame() - 1;

  // The play states in the order they came, each once after the second stage's play.
  const int secondPlay = FirstFrameInState(h, kPlayStatePlay, FirstFrameInState(h, kPlayStateRoundEnd, begun) + 1);
  ASSERT_GE(secondPlay, 0);
  std::vector<int32_t> states;
  for (int f = secondPlay; f < title; ++f) {
    if (h.At(f).phase == kPhasePlay && (states.empty() || states.back() != h.At(f).playState)) {
      states.push_back(h.At(f).playState);
    }
  }
  EXPECT_EQ(states, (std::vector<int32_t>{kPlayStatePlay, kPlayStateRoundEnd, kPlayStateResults, kPlayStateContinue,
                                          kPlayStateGameOver}));
  // The continue begins with its full count-down and the results record cleared, and
  // without input lasts its 1200 frames.
  const int offer = FirstFrameInState(h, kPlayStateContinue, secondPlay);
  EXPECT_EQ(gametest::FramesInState(h, kPlayStateContinue, offer), 1200);
  // The game over's first frame counts 0; the title follows in the one that counts 301.
  const int over = FirstFrameInState(h, kPlayStateGameOver, offer);
  EXPECT_EQ(title - (over + 1), 301);
  EXPECT_EQ(g_RunResults.score, 0);
  EXPECT_TRUE(HasCue(h.At(title), CueEvent::Music, 40));
  EXPECT_EQ(GetGameData().players[0].state, kSlotNone);
}

TEST(EndScreens, ResultsWaitForTheUploadAndGiveUpAfterSixtySeconds) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 0, 3);
  g_RunResults.continueAfter = 1;
  g_PlayState = kPlayStateResults;
  ASSERT_TRUE(h.RunUntil([] { return g_RunResults.state == 2; }, 40));
  // An upload that never finishes: no press takes the screen on before the bound.
  const int waiting = h.Frame() - 1;
  for (int f = h.Frame() + 2; f < h.Frame() + 3500; f += 100) h.Tap(0, harness::Switch::Push1, f);
  ASSERT_TRUE(h.RunUntil(
      [] {
        g_NetSession.uploadSequence = 7;  // a step that never ends
        return g_RunResults.state != 2;
      },
      5000));
  EXPECT_NEAR((h.Frame() - 1 - waiting) * kFrameMs, kResultUploadWaitMs, kFrameMs + 0.01);
  // After a lost round the continue follows with its full count-down.
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateContinue; }, 200));
  EXPECT_EQ(g_PlayBlock.continueBlock.continueCountdown, kContinueCountdownStart);
  EXPECT_EQ(g_RunResults.score, 0);
}

TEST(EndScreens, GameOverEndsOnlyEnteringAndPlayingSlotsAndFades) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 0, 3);
  GameData& data = GetGameData();
  data.players[0].state = kSlotContinue;
  data.players[1].state = kSlotEntering;
  data.players[1].hasCard = 1;
  g_GameOver = GameOverRecord{};
  g_PlayState = kPlayStateGameOver;
  h.RunFrames(1);
  EXPECT_EQ(data.players[0].state, kSlotContinue);
  EXPECT_EQ(data.players[1].state, kSlotGameOver);
  const int first = h.Frame() - 1;
  const harness::DrawEntry* reminder = h.FindText(first, u"Varsekのお取り忘れにご注意ください。");
  ASSERT_NE(reminder, nullptr);
  EXPECT_EQ(reminder->alpha(), 0u);
  h.RunFrames(100);
  ASSERT_NE(h.FindText(h.Frame() - 1, u"Game Over"), nullptr);
  EXPECT_EQ(h.FindText(h.Frame() - 1, u"Game Over")->alpha(), 255u);
  const struct {
    int32_t frames;
    float alpha;
  } alphas[] = {{0, 0.0f},   {15, 0.5f},      {30, 1.0f},  {254, 1.0f},
                {255, 1.0f}, {277, 0.51111f}, {300, 0.0f}, {301, -1 / 45.0f}};
  for (const auto& a : alphas) EXPECT_NEAR(GameOverAlpha(a.frames), a.alpha, 1e-4) << a.frames;
}

// ---------------------------------------------------------------------------------
// The ending's parts
// ---------------------------------------------------------------------------------

TEST(Ending, DancePoses) {
  FillTrigTables();
  const struct {
    int32_t k, t;
    float dx, dy, angle, px, py, sy;
  } cases[] = {
      {0, 15, 0, -80, -8.0f * g_CosTable[static_cast<int>(15.0f / 60 * 3599)], 0.5f, 0.8f, 1},  // the hop's top
      {0, 0, 0, 0, -8.0f, 0.5f, 0.8f, 1},
      {1, 30, 0, -50, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 0, 0, 1},
      {2, 0, 0, 0, 0, 0.57f, 0.8f, 1},
      {2, 100, 0, 0, -10.0f, 0.57f, 0.8f, 1},
      {7, 30, 0, -60, 0, 0, 0, 1},
      {7, 0, 0, -20, 0, 0, 0, 1},
      {8, 30, 0, -120, -180.0f, 0.4727f, 0.5215f, 1},  // T div 90 even: turning back
      {8, 120, 0, -120, 180.0f, 0.4727f, 0.5215f, 1},
      {8, 75, 0, 0.3f * 256.0f, 0, 0, 0, 0.7f},  // the squash at its deepest
  };
  for (const auto& c : cases) {
    const DancePose pose = GetDancePose(c.k, c.t);
    EXPECT_NEAR(pose.offset.x, c.dx, 1e-3) << c.k << " " << c.t;
    EXPECT_NEAR(pose.offset.y, c.dy, 1e-2) << c.k << " " << c.t;
    EXPECT_NEAR(pose.angle, c.angle, 2e-2) << c.k << " " << c.t;
    EXPECT_FLOAT_EQ(pose.pivot.x, c.px) << c.k << " " << c.t;
    EXPECT_FLOAT_EQ(pose.pivot.y, c.py) << c.k << " " << c.t;
    EXPECT_NEAR(pose.scale.y, c.sy, 1e-4) << c.k << " " << c.t;
  }
}

class EndingFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = plat::gfx::CreateNullDevice();
    FillTrigTables();
    SeedGameRng(5);
    ClearPlayBlock();
    g_Ending = EndingRecord{};
    g_AllButtons = ButtonRecord{};
    g_HumanSide = 0;
  }
  void TearDown() override { g_AllButtons = ButtonRecord{}; }
  std::unique_ptr<plat::gfx::Device> device_;
};

TEST_F(EndingFrames, BestStageTiesKeepTheEarlierMusic) {
  std::vector<int32_t> music;
  SetCueListener(nullptr);
  static std::vector<int32_t>* sink;
  sink = &music;
  SetCueListener([](CueEvent event, int32_t n) {
    if (event == CueEvent::Music) sink->push_back(n);
  });
  const struct {
    int32_t mode;
    int64_t scores[10];
    int32_t music;
  } cases[] = {
      {kModeTenStage, {5, 9, 9, 1}, 2},  // stages 1 and 2 tie: stage 1, row 2
      {kModeUltra, {0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 10},
      {kModeFiveStage, {1, 2, 3, 9, 9}, 1},  // stage 3 of the five: {4, 3, 2, 1, 5}
      {kModeFiveStage, {0}, 4},
      {kModeFree, {0, 8}, 1},
  };
  for (const auto& c : cases) {
    g_GameMode = c.mode;
    std::copy(std::begin(c.scores), std::end(c.scores), g_SidePlayRecords[0].stageScore);
    g_Ending = EndingRecord{};
    music.clear();
    RunEnding(*device_);
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0], c.music) << c.mode;
  }
  SetCueListener(nullptr);
}

TEST_F(EndingFrames, HeldButtonsTripleTheCreditsAndTheParticlesStopAtTheirCap) {
  g_GameMode = kModeUltra;
  RunEnding(*device_);
  RunEnding(*device_);
  EXPECT_FLOAT_EQ(g_Ending.rollOffset, 6.0f);
  g_AllButtons.entries[kButton2].held = 1;
  RunEnding(*device_);
  EXPECT_FLOAT_EQ(g_Ending.rollOffset, 24.0f);
  g_AllButtons = ButtonRecord{};
  // Every record taken: nothing starts, and the draws stay where they were.
  for (EndingParticle& p : g_Ending.particles) {
    p = EndingParticle{};
    p.active = 1;
    p.size = Vec2(32, 32);
    p.position = Vec2(640, 360);
  }
  for (int i = 0; i < 3; ++i) RunEnding(*device_);
  int active = 0;
  for (const EndingParticle& p : g_Ending.particles) active += p.active;
  EXPECT_EQ(active, kEndingParticles);
  // The particles' own step, whose draws a full pool leaves untouched.
  SeedGameRng(5);
  const uint32_t next = NextGameRng();
  SeedGameRng(5);
  for (int i = 0; i < 3; ++i) StepEndingParticles(kModeUltra);
  EXPECT_EQ(NextGameRng(), next) << "no record free, no draw taken";
  // The fountain's first particle, drawn in order: colour, size, direction, speed.
  g_Ending.particles[0] = EndingParticle{};
  g_Ending.particles[0].position = Vec2(640, 360);
  SeedGameRng(9);
  const int32_t colour = RandomInt(5), size = RandomInt(49) + 16, dir = RandomInt(1200) + 2100,
                speed = RandomInt(41) + 8;
  SeedGameRng(9);
  StepEndingParticles(kModeUltra);
  const EndingParticle& p = g_Ending.particles[0];
  EXPECT_EQ(p.colour, colour);
  EXPECT_FLOAT_EQ(p.size.x, static_cast<float>(size));
  EXPECT_FLOAT_EQ(p.velocity.x, g_CosTable[dir] * static_cast<float>(speed));
  EXPECT_FLOAT_EQ(p.acceleration.y, 0.5f);
  EXPECT_FLOAT_EQ(p.position.y, 720.0f);
}

TEST_F(EndingFrames, CreditsRunOutThenTheClosingNoticeCentresAndTheEndingFades) {
  g_GameMode = kModeFiveStage;
  RunEnding(*device_);
  int frames = 0;
  while (g_Ending.rollDone == 0 && frames < 20000) {
    RunEnding(*device_);
    ++frames;
  }
  ASSERT_EQ(g_Ending.rollDone, 1);
  EXPECT_FLOAT_EQ(g_Ending.closingX, -640.0f);
  while (g_Ending.state == 1 && frames < 40000) {
    RunEnding(*device_);
    ++frames;
  }
  EXPECT_EQ(g_Ending.closingIn, 1);
  EXPECT_FLOAT_EQ(g_Ending.closingX, 640.0f);
  for (int i = 0; i < 181 + 90; ++i) RunEnding(*device_);
  EXPECT_EQ(g_PlayState, kPlayStateGameOver);
  EXPECT_EQ(g_Ending.state, 0);
}

}  // namespace
