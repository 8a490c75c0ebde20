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
#include "engine/image_table.h"
#include "engine/sound.h"
#include "game/battle_result.h"
#include "game/game_reset.h"
#include "game/game_setup.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/rules/rule_events.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"
#include "platform/gfx/gfx.h"
#include "platform/win/paths.h"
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
    return
        [state](const harness::FrameRecord& r) { return r.playState == kPlayStateReady && r.steps[1].second == state; };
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
    ASSERT_TRUE(PlayUntilLoss(h, 0, 2000)) << "stage " << stage;
    const int intro = FirstFrameInState(h, kPlayStateIntro, searchFrom);
    ASSERT_GE(intro, 0);
    EXPECT_EQ(FramesInState(h, kPlayStateIntro, intro), 81) << "stage " << stage;
    const int jingle = intro + 30;
    // The five-stage run's songs (rows 4, 3, 2, 1, 5) have no rare jingle.
    EXPECT_TRUE(HasCue(h.At(jingle), CueEvent::Music, 47))
        << "stage " << stage << ": the jingle starts on the introduction's 31st frame";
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


// A fade over the whole picture (the play scene's dimming, drawn right over the stage
// background, is not one).
bool FillsWholePicture(const harness::FrameHarness& h, int frame) {
  const std::vector<harness::DrawEntry>& draws = h.Draws(frame);
  for (size_t i = 0; i < draws.size(); ++i) {
    const harness::DrawEntry& e = draws[i];
    if (e.kind != harness::DrawEntry::Kind::Fill || e.size.x != 1280.0f || e.size.y != 720.0f || e.alpha() == 0) {
      continue;
    }
    const bool dimming = i > 0 && draws[i - 1].image >= kFirstSkinImage &&
                         draws[i - 1].image < kFirstSkinImage + kSkinCount * kImagesPerSkin;
    if (!dimming) return true;
  }
  return false;
}

void SetPaidContinue() {
  uint32_t* w = g_OperatorSettings.words;
  w[kSetCoinSetting] = kCoinCommon;
  w[kSetCoin] = 1;
  w[kSetContinueFee] = 1;
  w[kSetContinuePlay] = 0;
}

TEST(PlayFlow, LostTenStageRoundFadesThenOffersTheContinuePaidByCoinAndStart) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  SetPaidContinue();
  const uint32_t credits = g_OperatorSettings.words[kSetPlayCredits];
  const uint32_t continues = g_OperatorSettings.words[kSetContinueNum];
  gametest::StartGame(kModeTenStage, 0, 7);
  ASSERT_TRUE(PlayUntilLoss(h, 0, 2000));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateRoundEnd; }, 10));
  const int topOut = h.Frame() - 1;

  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateContinue; }, 400));
  EXPECT_EQ(FramesInState(h, kPlayStateRoundEnd, topOut), 230);
  EXPECT_FALSE(FillsWholePicture(h, topOut + 129));
  EXPECT_TRUE(FillsWholePicture(h, topOut + 130)) << "the fade starts 130 frames into the round end";
  EXPECT_EQ(g_PlayBlock.continueBlock.continueCountdown, kContinueCountdownStart);

  const int coin = h.Frame() + 10;
  h.InsertCoins(0, 1, coin);
  h.RunFrames(20);
  EXPECT_NE(h.FindText(h.Frame() - 1, u"PRESS START TO CONTINUE"), nullptr);
  const int start = h.Frame() + 5;
  h.Tap(0, harness::Switch::Start, start);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateContinue; }, 20));
  EXPECT_EQ(h.Frame() - 1, start + 1) << "paid on the press, confirmed on the next frame";
  EXPECT_TRUE(HasCue(h.At(start + 1), CueEvent::Effect, 42));

  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], credits + 1);
  EXPECT_EQ(g_OperatorSettings.words[kSetContinueNum], continues + 1);
  EXPECT_EQ(GetCoinCreditState().GetCredits(0), 0);
  EXPECT_EQ(g_SidePlayRecords[0].continues, 1);
  EXPECT_EQ(g_StageContinues, 1);
  EXPECT_EQ(g_StageIndex, 0);
  // The same stage again, straight to the ready count-down.
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 400));
  EXPECT_EQ(FirstFrameInState(h, kPlayStateIntro, start), -1);
  EXPECT_EQ(g_PlayFields[0].characterId, 7);
}

// Plays a round of the versus; `loser` tops out.
void PlayVersusRound(harness::FrameHarness& h, int32_t loser) {
  ASSERT_TRUE(PlayUntilLoss(h, loser, 2000));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStatePlay || g_GamePhase != kPhasePlay; }, 10));
  // Two seconds of the show, five more without a button.
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase != kPhasePlay || g_PlayState != kPlayStateRoundEnd; }, 500));
}

// The round end hands the next round's song to the chooser, who decides with Button 1
// (the other side's press counts for nothing) and the round starts 121 frames later
// with the song under the chooser's cursor. Distinct cursors tell which side chose.
int32_t NextRoundSongChooser(harness::FrameHarness& h) {
  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  EXPECT_EQ(g_TitleState, kTitleSelect);
  EXPECT_EQ(g_TitleScene.selectStep, kSelectStepSong);
  EXPECT_EQ(g_TitleScene.keepCharacters, 1);
  g_TitleScene.songCursor[0] = 2;
  g_TitleScene.songCursor[1] = 5;
  const int press = h.Frame() + 32;
  h.Tap(0, harness::Switch::Push1, press);
  h.Tap(1, harness::Switch::Push1, press);
  EXPECT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 200));
  return g_StageIndex == g_SongList[2] ? 0 : g_StageIndex == g_SongList[5] ? 1 : -1;
}

TEST(PlayFlow, VersusBestOfThreeWithAlternatingChoosersAndTheBattleResult) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  g_OperatorSettings.words[kSetVsRoundMatch] = 2;
  PlayerDataBlock& p0 = g_PlayerDataBlocks[0];
  PlayerDataBlock& p1 = g_PlayerDataBlocks[1];
  p0.SetValue(15, 3);
  p0.SetValue(14, 3);
  p1.SetValue(15, 2);
  p1.SetValue(14, 5);
  gametest::StartGame(kModeVersus, 0, 3);
  g_ReturnGameMode = kModeFiveStage;
  g_PlayBlock.globals.run.firstSongSide = 1;

  // Round 0 opens with the introduction and the versus profiles; side 0 loses it.
  ASSERT_NO_FATAL_FAILURE(PlayVersusRound(h, 0));
  EXPECT_GE(FirstFrameInState(h, kPlayStateIntro), 0);
  EXPECT_EQ(g_VsRoundCounter, 1);
  EXPECT_EQ(g_SidePlayRecords[1].roundWins, 1);
  EXPECT_EQ(NextRoundSongChooser(h), 0) << "round 1: the side after the first chooser";

  const int round1 = h.Frame();
  ASSERT_NO_FATAL_FAILURE(PlayVersusRound(h, 1));
  EXPECT_EQ(FirstFrameInState(h, kPlayStateIntro, round1), -1) << "later rounds start at the ready count-down";
  EXPECT_EQ(g_SidePlayRecords[0].roundWins, 1);
  EXPECT_EQ(g_SidePlayRecords[1].roundWins, 1);
  EXPECT_EQ(g_VsRoundCounter, 2) << "1-1 plays a third round";
  EXPECT_EQ(NextRoundSongChooser(h), 1);

  ASSERT_NO_FATAL_FAILURE(PlayVersusRound(h, 1));
  ASSERT_EQ(g_PlayState, kPlayStateBattleResult);
  EXPECT_EQ(g_GameMode, kModeFiveStage) << "the run of the winner goes on";
  EXPECT_EQ(g_HumanSide, 0);
  EXPECT_EQ(g_VsRoundCounter, 0);
  EXPECT_EQ(g_SidePlayRecords[0].matchWins, 1);
  EXPECT_EQ(g_BattleResult.joinerWon, 0);
  EXPECT_EQ(p0.GetValue(5), 1u);
  EXPECT_EQ(p1.GetValue(6), 1u);
  EXPECT_EQ(p0.GetValue(7), 2u);
  EXPECT_EQ(p1.GetValue(7), 1u);
  EXPECT_EQ(p0.GetValue(8), 1u);
  EXPECT_EQ(p1.GetValue(8), 2u);
  EXPECT_EQ(p0.GetValue(15), 4u);
  EXPECT_EQ(p0.GetValue(14), 4u) << "the best streak follows the current one";
  EXPECT_EQ(p1.GetValue(15), 0u);
  EXPECT_EQ(p1.GetValue(14), 5u);

  // The battle result: slide-in, five seconds, the fade; the loser's game ends and the
  // run's next stage is set up.
  const int result = h.Frame();
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateBattleResult; }, 600));
  EXPECT_NE(h.FindText(result + 30, u"WIN x 1 BONUS = "), nullptr) << "the winner's match wins";
  EXPECT_NE(h.FindText(result + 30, u"COMBO x 0 BONUS = "), nullptr);
  EXPECT_TRUE(FillsWholePicture(h, h.Frame() - 3)) << "the fade to black";
  EXPECT_EQ(g_PlayState, kPlayStateSetup);
  EXPECT_EQ(GetGameData().players[1].state, kSlotNone);
  EXPECT_EQ(GetGameData().players[0].state, kSlotPlaying);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateIntro; }, 5));
  EXPECT_EQ(g_StageIndex, 0);
}

TEST(PlayFlow, AttractDemoEndsOnTheTitleTwoSecondsAfterItsFall) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  EXPECT_EQ(CurrentRuleHooks().happened, nullptr) << "no play scene has started: the rules report to no one";
  gametest::StartGame(kModeAttractDemo, 0);
  GetGameData().players[0].state = kSlotNone;
  ASSERT_TRUE(PlayUntilLoss(h, 0, 2000));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateRoundEnd; }, 10));
  const int topOut = h.Frame() - 1;
  EXPECT_NE(CurrentRuleHooks().happened, nullptr) << "the demo's set-up hooked its play scene";
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 400));
  const int title = h.Frame() - 1;
  EXPECT_EQ(CurrentRuleHooks().happened, nullptr) << "the return to the title ended the play scene";
  // The mark and the shake (55 frames), then the show's two seconds from the fall.
  EXPECT_NEAR(title - topOut, 55 + 120, 1);
  EXPECT_TRUE(HasCue(h.At(title), CueEvent::Music, kBgmTitle));
  EXPECT_EQ(g_GameMode, kModeNone);
  EXPECT_EQ(FirstFrameInState(h, kPlayStateContinue), -1);
  // The lost side's fade starts 130 frames into the round end, before the demo's two
  // seconds are over; the demo leaves for the title all the same, never for the continue.
  EXPECT_FALSE(FillsWholePicture(h, topOut + 129));
  EXPECT_TRUE(FillsWholePicture(h, topOut + 130));
}

// On a faster machine the demo's two seconds take more frames than the lost side's
// 230 frames to the continue: the demo still goes to the title, never to the continue or
// the results of a run it does not have.
TEST(PlayFlow, AttractDemoNeverOpensTheContinueAtHighFrameRates) {
  for (double fps : {90.0, 120.0, 240.0}) {
    SCOPED_TRACE(fps);
    harness::Options options;
    options.frameSeconds = 1.0 / fps;
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
    gametest::StartGame(kModeAttractDemo, 0);
    GetGameData().players[0].state = kSlotNone;
    ASSERT_TRUE(PlayUntilLoss(h, 0, 4000));
    ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 1000));
    const int from = FirstFrameInState(h, kPlayStateRoundEnd);
    ASSERT_GE(from, 0);
    EXPECT_GT(h.Frame() - from, 230) << "the demo outlasts the lost side's count to the continue";
    EXPECT_EQ(FirstFrameInState(h, kPlayStateContinue, from), -1);
    EXPECT_EQ(FirstFrameInState(h, kPlayStateResults, from), -1);
    EXPECT_EQ(g_GameMode, kModeNone);
  }
}

// The set-up's song caption: a texture of powers of two round its measured text where
// the device can make one, none (and the stage goes on) where it cannot; the game state
// reset lets it go.
TEST(PlayFlow, TheSongCaptionIsMadeWhereItCanBeAndLetGoAtResets) {
  for (harness::DeviceKind device : {harness::DeviceKind::Recording, harness::DeviceKind::Null}) {
    const bool makesTargets = device == harness::DeviceKind::Recording;
    SCOPED_TRACE(makesTargets ? "recording" : "null");
    harness::Options options;
    options.device = device;
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
    gametest::StartGame(kModeTenStage, 0);
    g_StageIndex = 3;
    h.RunFrames(1);
    EXPECT_EQ(g_PlayState, kPlayStateIntro);
    const SongCaptionSize& size = g_PlayBlock.globals.run.songCaption;
    EXPECT_GT(size.textWidth, 0.0f);
    EXPECT_GE(size.textureWidth, size.textWidth);
    EXPECT_LT(size.textureWidth, 2.0f * size.textWidth);
    EXPECT_GE(size.textureHeight, size.textHeight);
    EXPECT_EQ(g_SongCaptionTexture != nullptr, makesTargets);
    if (makesTargets) {
      EXPECT_EQ(g_SongCaptionTexture->Width(), static_cast<int>(size.textureWidth));
      EXPECT_EQ(g_SongCaptionTexture->Height(), static_cast<int>(size.textureHeight));
    }
    ResetGameData(kResetToTitle);
    EXPECT_EQ(g_SongCaptionTexture, nullptr);
  }
}

}  // namespace
