// The paths around a stage that the whole runs rarely take: the introduction's jingle by
// the stage's song, the ready count-down's sounds, the free run's round end (the next
// song or the results), the attract demo's end with the network there, the battle
// result's end in EVENT MODE, and the mode select reopened after a lost battle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cabinet/operator_settings.h"
#include "engine/dev_settings.h"
#include "engine/game_data.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "game/battle_result.h"
#include "game/game_links.h"
#include "game/game_setup.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ranking_screen.h"
#include "game/ready_intro.h"
#include "game/round_end.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::HasCue;
using harness::Switch;

std::vector<int32_t> g_Music;
void OnMusic(CueEvent event, int32_t n) {
  if (event == CueEvent::Music) g_Music.push_back(n);
}

// The first seed from `from` on whose first draw of RandomInt (8) is (or is not) 0: the
// game's generator is the 32-bit Mersenne Twister, a draw its output shifted right once.
uint32_t SeedWhoseFirstEighthIs(bool zero, uint32_t from = 1) {
  for (uint32_t seed = from;; ++seed) {
    std::mt19937 reference(seed);
    if (((reference() >> 1) % 8 == 0) == zero) return seed;
  }
}

// The introduction's jingle on its 31st frame: 47, but one time in eight 48 for the songs
// 11 to 25 and 49 for 26 to 29, which the profile screens hear of.
TEST(StageIntro, JingleBySong) {
  auto device = plat::gfx::CreateNullDevice();
  struct Case {
    int32_t mode, stage;
    int32_t song;  // the song row the stage plays
    bool rareDraw;
    uint8_t rareBefore;
    int32_t music;
    uint8_t rareAfter;
  } cases[] = {
      {kModeFiveStage, 4, 5, true, 1, 47, 0}, {kModeFiveStage, 0, 4, true, 0, 47, 0},
      {kModeFree, 10, 41, true, 1, 47, 0},    {kModeFree, 19, 11, true, 0, 48, 1},
      {kModeFree, 17, 20, true, 0, 48, 1},    {kModeFree, 17, 20, false, 0, 47, 0},
      {kModeFree, 31, 25, true, 0, 48, 1},    {kModeFree, 33, 26, true, 0, 49, 1},
      {kModeFree, 32, 27, true, 0, 49, 1},    {kModeFree, 32, 27, false, 0, 47, 0},
      {kModeFree, 35, 29, true, 0, 49, 1},    {kModeFree, 36, 30, true, 1, 47, 0},
      {kModeTenStage, 9, 10, true, 1, 47, 0},
  };
  SetCueListener(&OnMusic);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stage " << c.stage);
    g_GameMode = c.mode;
    g_StageIndex = c.stage;
    ASSERT_EQ(GetSongForStage(c.mode, c.stage), c.song);
    g_RareJingle = c.rareBefore;
    IntroBlock& intro = g_PlayBlock.intro;
    intro = IntroBlock{};
    intro.introState = 1;  // waiting
    intro.introFrames = 29;
    SeedGameRng(SeedWhoseFirstEighthIs(c.rareDraw));
    g_Music.clear();
    RunStageIntro(*device);
    EXPECT_EQ(g_Music, std::vector<int32_t>{c.music});
    EXPECT_EQ(g_RareJingle, c.rareAfter);
    EXPECT_EQ(intro.introState, 2);
  }
  SetCueListener(nullptr);
  g_RareJingle = 0;
}

// The ready call as the count-down opens; a tick as it passes 0, 1000 and 2000 ms, one
// second apart; at 3000 ms the start, 31 with 33 twice; a second later the song.
TEST(ReadyCountdown, SoundsOnTheirMilliseconds) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::StartGame(kModeFiveStage, 0);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2000));
  const int ready = gametest::FirstFrameInState(h, kPlayStateReady);
  const int play = gametest::FirstFrameInState(h, kPlayStatePlay);
  ASSERT_GE(ready, 0);
  std::vector<int> calls, ticks, starts;
  for (int f = ready; f <= play; ++f) {
    for (const harness::Cue& cue : h.At(f).cues) {
      if (cue.event != CueEvent::Effect) continue;
      if (cue.n == 23) calls.push_back(f);
      if (cue.n == 22) ticks.push_back(f);
      if (cue.n == 31) starts.push_back(f);
    }
  }
  // The frame that enters the state sets it up; the count-down runs from the next.
  EXPECT_EQ(calls, std::vector<int>{ready + 1});
  ASSERT_EQ(ticks.size(), 3u);
  ASSERT_EQ(starts.size(), 1u);
  const int countdown = ticks[0];
  EXPECT_NEAR(countdown - (ready + 1), 61, 1) << "the count opens after the second of fade-in";
  EXPECT_NEAR(ticks[1] - countdown, 60, 1);
  EXPECT_NEAR(ticks[2] - countdown, 120, 1);
  EXPECT_NEAR(starts[0] - countdown, 180, 1);
  EXPECT_EQ(std::count(h.At(starts[0]).cues.begin(), h.At(starts[0]).cues.end(), harness::Cue{CueEvent::Effect, 33}), 2);
  EXPECT_NEAR(play - starts[0], 60, 1);
  EXPECT_TRUE(HasCue(h.At(play), CueEvent::Music, GetSongForStage(kModeFiveStage, 0)));
}

// The free run's round end books the human's stage, won or lost, and then lets the
// player choose the next song, or shows the results after the last stage (the run's
// stage count, one with the one-stage key).
TEST(FreeRunRoundEnd, NextSongOrTheResults) {
  struct Case {
    uint32_t stages;
    int32_t stageIndex;
    uint8_t oneStage;
    int32_t loser;
    bool results;
  } cases[] = {
      {3, 0, 0, 1, false},
      {3, 0, 0, 0, false},  // a lost stage is booked too
      {3, 2, 0, 1, true},
      {3, 0, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stageIndex << " of " << c.stages << ", loser " << c.loser
                                    << (c.oneStage != 0 ? ", one stage" : ""));
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
    g_OperatorSettings.words[kSetFreeModeStages] = c.stages;
    gametest::StartGame(kModeFree, 0);
    g_OneStageFlag = c.oneStage;
    g_FreeStageIndex = c.stageIndex;
    g_StageIndex = 7;  // the song the player chose
    ASSERT_TRUE(gametest::PlayUntilLoss(h, c.loser, 2000));
    ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateRoundEnd; }, 10));
    ASSERT_TRUE(h.RunUntil([] { return g_GamePhase != kPhasePlay || g_PlayState != kPlayStateRoundEnd; }, 600));
    const harness::FrameRecord& decided = h.At(h.Frame() - 1);
    const SidePlayRecord& record = g_SidePlayRecords[0];
    EXPECT_EQ(record.stagesReached, c.stageIndex + 1);
    EXPECT_GE(record.stageScore[c.stageIndex], 10);
    EXPECT_EQ(g_FreeStageIndex, c.stageIndex + 1);
    EXPECT_EQ(g_StageIndex, 7) << "the stage index is the song, left alone";
    if (c.results) {
      EXPECT_EQ(g_GamePhase, kPhasePlay);
      EXPECT_EQ(g_PlayState, kPlayStateResults);
    } else {
      EXPECT_EQ(g_GamePhase, kPhaseTitle);
      EXPECT_EQ(g_TitleState, kTitleSelect);
      EXPECT_EQ(g_TitleScene.selectStep, kSelectStepSong);
      EXPECT_EQ(g_TitleScene.keepCharacters, 0);
      EXPECT_EQ(g_TitleScene.rouletteRunning, 0);
      const int32_t cursor = g_TitleScene.songCursor[0];
      ASSERT_GE(cursor, 0);
      ASSERT_LT(static_cast<size_t>(cursor), g_SongList.size());
      EXPECT_TRUE(HasCue(decided, CueEvent::Music, GetSongForStage(kModeFree, g_SongList[static_cast<size_t>(cursor)])))
          << "the song under the cursor plays";
    }
    g_OneStageFlag = 0;
  }
}

// The demo's round over: with the network there the ranking tour (not the one opened
// from the title), otherwise the title with its music.
TEST(AttractDemoEnd, RankingWhenOnlineElseTheTitle) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  for (const uint32_t online : {1u, 0u}) {
    SCOPED_TRACE(online);
    gametest::StartGame(kModeAttractDemo, 0);
    GetGameData().players[0].state = kSlotNone;
    g_PlayState = kPlayStateRoundEnd;
    g_RankingScreen.fromTitle = 1;
    g_RankingScreen.list = 7;
    SceneOf(g_PlayFields[0]).roundEnd.roundEndKind = 2;
    GetGameLinks().liveTask->online = online;
    std::vector<int32_t> music;
    SetCueListener([](CueEvent event, int32_t n) {
      if (event == CueEvent::Music) g_Music.push_back(n);
    });
    g_Music.clear();
    UpdateRoundEnd(g_PlayFields[0]);
    music = g_Music;
    SetCueListener(nullptr);
    if (online != 0) {
      EXPECT_EQ(g_GamePhase, kPhaseRanking);
      EXPECT_EQ(g_RankingScreen.fromTitle, 0);
      EXPECT_EQ(g_RankingScreen.list, 0) << "the screen starts afresh";
      EXPECT_TRUE(music.empty());
    } else {
      EXPECT_EQ(g_GamePhase, kPhaseTitle);
      EXPECT_EQ(g_GameMode, kModeNone);
      EXPECT_EQ(music, std::vector<int32_t>{40}) << "the title music";
    }
  }
}

// In EVENT MODE the battle result ends the game: its end reported to the network with
// "EVENT:end", and the game over.
TEST(BattleResultEnd, EventModeEndsTheGame) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::SetCoinSetting(kCoinEventMode);
  gametest::StartGame(kModeVersus, 0);
  GetGameData().players[0].hasCard = 0;
  g_BattleResult = BattleResult{};
  g_PlayState = kPlayStateBattleResult;
  GAMEBRIMO_CLiveTask& live = *GetGameLinks().liveTask;
  live.queue.clear();
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateBattleResult; }, 700));
  const int end = h.Frame() - 1;
  EXPECT_EQ(g_PlayState, kPlayStateGameOver);
  EXPECT_EQ(g_GamePhase, kPhasePlay);
  EXPECT_TRUE(HasCue(h.At(end), CueEvent::Effect, 42));
  const auto request =
      std::find_if(live.queue.begin(), live.queue.end(), [](const LiveRequest& r) { return r.command == 7; });
  ASSERT_NE(request, live.queue.end()) << "the event's end is queued";
  EXPECT_STREQ(request->text, "EVENT:end\n");
  EXPECT_EQ(request->extra[0], '\0') << "no card, no card id";
  EXPECT_EQ(GetGameData().players[1].state, kSlotPlaying) << "EVENT MODE releases no one here";
}

// The mode select reopened after a battle the joiner won: a decision goes straight to
// the play scene (modes 9 to 11) or to the song step (the free run), never through the
// character select; opened as usual it goes to the character select.
TEST(ModeSelect, AfterABattleTheDecisionSkipsTheCharacterSelect) {
  struct Case {
    uint8_t reselect;
    int32_t cursor;
    bool down;
    int32_t mode, phase, titleState, step;
  } cases[] = {
      {1, 0, false, kModeFiveStage, kPhasePlay, kTitleModeSelect, -1},
      {1, 2, false, kModeUltra, kPhasePlay, kTitleModeSelect, -1},
      {1, 1, true, kModeFree, kPhaseTitle, kTitleSelect, kSelectStepSong},
      {0, 0, false, kModeFiveStage, kPhaseTitle, kTitleSelect, kSelectStepCharacters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reselect " << int{c.reselect} << " cursor " << c.cursor);
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
    GetGameData().players[0].state = kSlotPlaying;
    g_HumanSide = 0;
    g_TitleScene = TitleScene{};
    g_TitleScene.modeFramesLeft = 3100;
    g_TitleScene.stateFrames = 100;
    g_TitleScene.modeCursor[0] = c.cursor;
    g_TitleScene.reselectAfterBattle = c.reselect;
    g_TitleState = kTitleModeSelect;
    g_GamePhase = kPhaseTitle;
    const int press = gametest::NextScriptable(h);
    if (c.down) h.Hold(0, Switch::Down, press - 1, 3);
    h.Tap(0, Switch::Push1, press);
    h.RunFrames(press + 1 - h.Frame());
    EXPECT_EQ(g_GameMode, c.mode);
    EXPECT_EQ(g_GamePhase, c.phase);
    EXPECT_EQ(g_TitleState, c.titleState);
    if (c.step >= 0) {
      EXPECT_EQ(g_TitleScene.selectStep, c.step);
    }
  }
}

}  // namespace
