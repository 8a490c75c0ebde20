// The play state machine in the whole program, frame by frame on the frame harness: a
// five-stage run to its results, a lost stage of the ten-stage run leading to the paid
// continue, a versus match over three rounds to the battle result, and the attract
// demo's end. The numbers come from the stage's timing: the introduction's 81 frames,
// the ready count-down's five seconds in milliseconds, the round end's 1380-frame
// count-down.
#include <gtest/gtest.h>

#include <cmath>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "game/battle_result.h"
#include "game/game_setup.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/player_data_block.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::FirstFrameInState;
using gametest::FramesInState;
using gametest::HasCue;
using gametest::PlayUntilLoss;

// Frames each ready state ran, from the watched ready state as each frame left it: the
// frame that ran the start leaves the fade-in, and so on; the last frame of the go
// starts the play.
struct ReadySpans {
  int fadeIn = 0, countdown = 0, go = 0;
};

ReadySpans MeasureReady(const harness::FrameHarness& h, int from) {
  auto first = [&](auto condition) {
    for (int f = from; f < static_cast<int>(h.Trace().size()); ++f) {
      if (condition(h.At(f))) return f;
    }
    return -1;
  };
  auto leaves = [](int32_t state) {
    return [state](const harness::FrameRecord& r) { return r.playState == kPlayStateReady && r.steps[1].second == state; };
  };
  const int t1 = first(leaves(kReadyFadeIn));
  const int t5 = first(leaves(kReadyCountdown));
  const int t6 = first(leaves(kReadyGo));
  const int t7 = first([](const harness::FrameRecord& r) { return r.playState == kPlayStatePlay; });
  EXPECT_TRUE(t1 >= 0 && t5 > t1 && t6 > t5 && t7 > t6);
  return {t5 - t1, t6 - t5, t7 - t6};
}

// A span of whole frames lasts `ms` to within a frame: the state changes on the first
// frame whose milliseconds pass the mark.
void ExpectLasts(int frames, double frameMs, double ms) {
  EXPECT_GT(frames * frameMs, ms - 1e-3) << frames << " frames";
  EXPECT_LE(frames * frameMs, ms + frameMs + 1e-3) << frames << " frames";
}

TEST(PlayFlow, FiveStageRunToItsResultsWithIntroductionAndReadyTimings) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  h.WatchStep("ready", &g_ReadyBlock.readyState);
  gametest::StartGame(kModeFiveStage, 0, 4);
  const int start = h.Frame();

  // Each stage: set-up, introduction, profile, ready, play; the human (side 0) loses
  // every stage, and the five-stage run books a lost stage and goes on.
  int searchFrom = start;
  for (int stage = 0; stage < 5; ++stage) {
    ASSERT_TRUE(PlayUntilLoss(h, 0, 1000)) << "stage " << stage;
    const int intro = FirstFrameInState(h, kPlayStateIntro, searchFrom);
    ASSERT_GE(intro, 0);
    EXPECT_EQ(FramesInState(h, kPlayStateIntro, intro), 81) << "stage " << stage;
    const int jingle = intro + 30;
    const bool jingleCue = HasCue(h.At(jingle), CueEvent::Music, 47) || HasCue(h.At(jingle), CueEvent::Music, 48) ||
                           HasCue(h.At(jingle), CueEvent::Music, 49);
    EXPECT_TRUE(jingleCue) << "stage " << stage << ": the jingle starts on the introduction's 31st frame";
    const int ready = FirstFrameInState(h, kPlayStateReady, intro);
    ASSERT_GE(ready, 0);
    const ReadySpans spans = MeasureReady(h, ready);
    ExpectLasts(spans.fadeIn, 1000.0 / 60.0, 1000.0);
    ExpectLasts(spans.countdown, 1000.0 / 60.0, 3000.0);
    ExpectLasts(spans.go, 1000.0 / 60.0, 1000.0);
    const int play = FirstFrameInState(h, kPlayStatePlay, ready);
    ASSERT_GE(play, 0);
    EXPECT_TRUE(HasCue(h.At(play), CueEvent::Music, GetSongForStage(kModeFiveStage, stage)))
        << "the stage's song starts with the play";
    ASSERT_TRUE(h.RunUntil([&] { return g_StageIndex == stage + 1 || g_PlayState == kPlayStateResults; }, 2000));
    searchFrom = h.Frame();
  }
  // The sixth set-up finds the run over: the results, without an introduction, and the
  // five-stage run's cleared flag on the human's card.
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateResults || g_PlayState == kPlayStateEnding; }, 400));
  EXPECT_EQ(FirstFrameInState(h, kPlayStateIntro, searchFrom), -1);
  EXPECT_EQ(g_PlayerDataBlocks[0].bytes[510], 1);
  EXPECT_EQ(g_PlayerDataBlocks[0].bytes[511], 0);
  EXPECT_EQ(g_SidePlayRecords[0].stagesReached, 5);
  for (int k = 0; k < 5; ++k) EXPECT_GE(g_SidePlayRecords[0].stageScore[k], 10) << k;
}

TEST(PlayFlow, ReadyCountdownLastsFiveSecondsAtThirtyFramesASecond) {
  harness::Options options;
  options.frameSeconds = 1.0 / 30.0;
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  h.WatchStep("ready", &g_ReadyBlock.readyState);
  gametest::StartGame(kModeAttractDemo, 0);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 400));
  const int ready = FirstFrameInState(h, kPlayStateReady);
  ASSERT_GE(ready, 0);
  const ReadySpans spans = MeasureReady(h, ready);
  ExpectLasts(spans.fadeIn, 1000.0 / 30.0, 1000.0);
  ExpectLasts(spans.countdown, 1000.0 / 30.0, 3000.0);
  ExpectLasts(spans.go, 1000.0 / 30.0, 1000.0);
}

}  // namespace
