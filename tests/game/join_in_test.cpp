// A second player's join-in in whole frames: through the board simulator program (the
// coin and the Start press on the serial line) during a stage of the ten-stage run, the
// 111 frames of the transition and the versus it opens at the select, with the joiner
// wiped and the runner kept; both ends of the versus; the joiner's character cursor;
// and, over random coins and presses, one credit and one play credit per join-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <random>

#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "game/battle_result.h"
#include "game/join_in.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "game/rules/triplet.h"
#include "game/tutorial.h"
#include "netclient/player_data_block.h"
#include "platform/win/paths.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::HasCue;
using harness::Switch;

void SetCommonCoins() {
  g_OperatorSettings.words[kSetCoinSetting] = kCoinCommon;
  GetGameData().settings.coinMode = kCoinCommon;
  g_OperatorSettings.words[kSetCoin] = 1;
}

// Marks the records of both sides so that a wipe shows.
void MarkRecords() {
  for (int side = 0; side < 2; ++side) {
    g_SidePlayRecords[side].stageScore[0] = 1000 + side;
    g_SidePlayRecords[side].stagesReached = 1;
    g_RunCarryArea.sides[side].stageScore[0] = 2000 + side;
    g_PlayerDataBlocks[side].Reset();
    g_PlayerDataBlocks[side].SetValue(3, 77);
  }
  g_StageIndex = 1;
}

bool AllZero(const void* p, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

class JoinIn : public ::testing::Test {
 protected:
  // Boots, starts a ten-stage run for side 0 at its second stage, and plays.
  void StartRun(const harness::Options& options) {
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_, options));
    gametest::DropNetworkRequests();
    SetCommonCoins();
    gametest::StartGame(kModeTenStage, 0, 4);
    MarkRecords();
    ASSERT_TRUE(h_.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2500));
  }

  // Player 2 pays and presses Start; true when the join-in began within `limit` frames.
  bool Challenge(int limit) {
    const int coin = gametest::NextCoinScriptable(h_);
    h_.InsertCoins(1, 1, coin);
    h_.Tap(1, Switch::Start, coin + 6);
    return h_.RunUntil([] { return g_GamePhase == kPhaseJoinIn; }, limit);
  }

  harness::FrameHarness h_;
};

TEST_F(JoinIn, ThroughTheBoardSimulatorProgramIntoTheVersusSelect) {
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  ASSERT_NO_FATAL_FAILURE(StartRun(options));
  const uint32_t playCredits = g_OperatorSettings.words[kSetPlayCredits];
  g_OperatorSettings.words[kSetVsRoundMatch] = 3;
  ASSERT_TRUE(Challenge(70)) << h_.Error();
  const int joined = h_.Frame() - 1;
  EXPECT_EQ(GetCoinCreditState().GetCredits(0), 0) << "the joiner's credit is taken";
  g_OperatorSettings.words[kSetVsRoundMatch] = 2;  // the setting at the moment of the versus start
  ASSERT_TRUE(h_.RunUntil([] { return g_GamePhase != kPhaseJoinIn; }, 200));
  const int ended = h_.Frame() - 1;
  EXPECT_EQ(ended - joined + 1, kJoinInFrames) << "the transition's frames, the versus start in its last";
  EXPECT_TRUE(HasCue(h_.At(joined + 21), CueEvent::Effect, 31)) << "the blast on its 22nd frame";
  EXPECT_TRUE(HasCue(h_.At(ended), CueEvent::Effect, 44));
  EXPECT_TRUE(HasCue(h_.At(ended), CueEvent::Music, 51));
  EXPECT_EQ(g_JoinCaptureTexture, nullptr);

  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  EXPECT_EQ(g_TitleState, kTitleSelect);
  EXPECT_EQ(g_TitleScene.modeFramesLeft, 3100);
  EXPECT_EQ(g_GameMode, kModeVersus);
  EXPECT_EQ(g_ReturnGameMode, kModeTenStage);
  EXPECT_EQ(g_VsRoundsToWin, 2);
  EXPECT_EQ(g_VsRoundCounter, 0);
  EXPECT_EQ(g_PlayState, kPlayStateSetup);

  EXPECT_TRUE(AllZero(g_PlayerDataBlocks[1].bytes, PlayerDataBlock::kSize));
  // Offline, the joiner's card entry is over at once: only its entry-done byte is set.
  EXPECT_TRUE(AllZero(&g_SidePlayRecords[1], offsetof(SidePlayRecord, entryDone)));
  EXPECT_TRUE(AllZero(&g_RunCarryArea.sides[1], sizeof(SidePlayRecord)));
  EXPECT_EQ(g_PlayFields[1].score, 0);
  EXPECT_EQ(g_PlayFields[1].side, 1);
  EXPECT_EQ(g_SidePlayRecords[0].stageScore[0], 1000);
  EXPECT_EQ(g_RunCarryArea.sides[0].stageScore[0], 2000);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(3), 77u);

  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], playCredits + 1);
  std::ifstream file(plat::MapWindowsPath("D:saved.dat"), std::ios::binary);
  OperatorSettings saved{};
  file.read(reinterpret_cast<char*>(&saved), sizeof saved);
  ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(sizeof saved));
  EXPECT_EQ(saved.words[kSetPlayCredits], playCredits + 1);
  EXPECT_TRUE(h_.Error().empty()) << h_.Error();
}

// A picture that could not be captured leaves nothing to draw under the transition: the
// band and the text are drawn over what the screen holds and the versus still starts.
// On the recording device, which captures, the frames of the held transition (after the
// zoom, before the fade) draw one quad fewer once the picture is gone, and the same
// band and text.
TEST_F(JoinIn, WithoutACapturedPictureTheRestIsDrawnAndTheVersusStarts) {
  harness::Options options;
  options.device = harness::DeviceKind::Recording;
  ASSERT_NO_FATAL_FAILURE(StartRun(options));
  ASSERT_TRUE(Challenge(70)) << h_.Error();
  ASSERT_NE(g_JoinCaptureTexture, nullptr) << "the recording device captures the picture";
  ASSERT_TRUE(h_.RunUntil([] { return g_JoinInProgress.joinFrames >= 30; }, 40));
  auto heldFrame = [&] {
    h_.RunFrames(1);
    const int f = h_.Frame() - 1;
    const harness::DrawEntry* band = h_.FindImage(f, 18);
    const harness::DrawEntry* text = h_.FindImage(f, 19);
    EXPECT_NE(band, nullptr) << f;
    EXPECT_NE(text, nullptr) << f;
    if (band != nullptr) {
      EXPECT_FLOAT_EQ(band->scale.y, 1.5f) << f;
    }
    if (text != nullptr) {
      EXPECT_FLOAT_EQ(text->scale.x, 1.0f) << f;
    }
    return h_.LastFrameQuads();
  };
  const int withPicture = heldFrame();
  EXPECT_EQ(heldFrame(), withPicture);
  g_JoinCaptureTexture.reset();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(heldFrame(), withPicture - 1) << "only the picture is missing";
  const int from = h_.Frame();
  ASSERT_TRUE(h_.RunUntil([] { return g_GamePhase != kPhaseJoinIn; }, 200));
  for (int f = from; f < h_.Frame(); ++f) {
    SCOPED_TRACE(f);
    for (const harness::DrawEntry& d : h_.Draws(f)) {
      EXPECT_FALSE(d.kind == harness::DrawEntry::Kind::Sprite && d.image == -1) << "an untextured picture";
    }
    EXPECT_NE(h_.FindImage(f, 18), nullptr) << "the band";
  }
  EXPECT_EQ(g_TitleState, kTitleSelect);
  EXPECT_EQ(g_GameMode, kModeVersus);
}

// Both players take what the select offers, pressing button A until the round starts.
void DecideTheSelect(harness::FrameHarness& h) {
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 200));
  ASSERT_EQ(g_GameMode, kModeVersus);
  const int from = gametest::NextScriptable(h);
  for (int k = 0; k < 120; ++k) {
    h.Tap(0, Switch::Push1, from + 10 * k);
    h.Tap(1, Switch::Push1, from + 10 * k + 5);
  }
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 1300));
}

// The versus of a join-in, played to its end: `loser` tops out in the single round.
void PlayJoinedVersus(harness::FrameHarness& h, int32_t loser) {
  g_OperatorSettings.words[kSetVsRoundMatch] = 1;
  ASSERT_NO_FATAL_FAILURE(DecideTheSelect(h));
  ASSERT_TRUE(gametest::PlayUntilLoss(h, loser, 2500));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateBattleResult; }, 600));
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateBattleResult || g_GamePhase != kPhasePlay; }, 600));
}

TEST_F(JoinIn, TheRunnerWinsAndTheInterruptedStageStartsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  ASSERT_TRUE(Challenge(40));
  ASSERT_NO_FATAL_FAILURE(PlayJoinedVersus(h_, 1));
  EXPECT_EQ(g_GamePhase, kPhasePlay);
  EXPECT_EQ(g_PlayState, kPlayStateSetup);
  EXPECT_EQ(g_GameMode, kModeTenStage);
  EXPECT_EQ(g_HumanSide, 0);
  EXPECT_EQ(g_StageIndex, 1);
  EXPECT_EQ(g_SidePlayRecords[0].stageScore[0], 1000);
  EXPECT_EQ(g_SidePlayRecords[0].matchWins, 1);
  EXPECT_EQ(GetGameData().players[1].state, kSlotNone);
}

TEST_F(JoinIn, TheJoinerWinsAndChoosesAModeWhileTheRunEnds) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  ASSERT_TRUE(Challenge(40));
  const int from = h_.Frame();
  ASSERT_NO_FATAL_FAILURE(PlayJoinedVersus(h_, 0));
  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  EXPECT_EQ(g_TitleState, kTitleModeSelect);
  EXPECT_EQ(g_HumanSide, 1);
  EXPECT_TRUE(HasCue(h_.At(h_.Frame() - 1), CueEvent::Music, 51));
  EXPECT_GT(h_.Frame(), from);
  EXPECT_EQ(GetGameData().players[0].state, kSlotNone) << "the runner's game is over";
}

// A join-in during the lesson leaves it active until a play drawing sees the versus;
// the versus' first pieces still get their normal limits, and the CPU-free versus plays.
TEST_F(JoinIn, MidLessonTheVersusPiecesHaveNormalLimits) {
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_));
  gametest::DropNetworkRequests();
  SetCommonCoins();
  gametest::StartGame(kModeFiveStage, 0, 4);
  ASSERT_TRUE(h_.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2500));
  h_.RunFrames(30);
  ASSERT_TRUE(IsTutorialGuiding());
  ASSERT_TRUE(Challenge(40));
  ASSERT_TRUE(h_.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 200));
  EXPECT_EQ(g_Tutorial.active, 1) << "no play drawing has ended it yet";
  ASSERT_NO_FATAL_FAILURE(DecideTheSelect(h_));
  ASSERT_TRUE(h_.RunUntil(
      [] {
        return g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay &&
               g_PlayFields[0].triplet.tripletState == kTripletControl;
      },
      2500));
  EXPECT_EQ(g_GameMode, kModeVersus);
  for (int side = 0; side < 2; ++side) EXPECT_EQ(g_PlayFields[side].triplet.dropTimeLimit, DropTimeLimit()) << side;
}

// The cursor goes to the card's last character where the side's list holds it.
TEST_F(JoinIn, CursorsFollowTheCardsLastCharacter) {
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_));
  const struct {
    uint32_t runner, joiner;
    int32_t runnerCursor, joinerCursor;
  } cases[] = {{5, 2, 5, 2}, {12, 30, 12, 0}, {0, 99, 0, 0}};
  for (const auto& c : cases) {
    gametest::StartGame(kModeFiveStage, 0, 1);
    GetGameData().players[1].hasCard = 0;
    BuildSelectLists();
    g_PlayerDataBlocks[0].SetValue(9, c.runner);
    g_PlayerDataBlocks[1].SetValue(9, c.joiner);
    StartVersusAfterJoinIn();
    EXPECT_EQ(g_TitleScene.characterCursor[0], c.runnerCursor);
    EXPECT_EQ(g_TitleScene.characterCursor[1], c.joinerCursor);
  }
}

// The runner played character 1 and the card last played 5: the select opens on 5 and
// shows, writes to the card and plays that one, whatever the run played.
TEST_F(JoinIn, TheSelectShowsWritesAndPlaysTheCursorsCharacter) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  g_SidePlayRecords[0].characterId = 1;
  g_PlayFields[0].characterId = 1;
  GetGameData().players[0].hasCard = 0;
  g_PlayerDataBlocks[0].SetValue(kCounterLastCharacter, 5);
  ASSERT_TRUE(Challenge(40));
  ASSERT_TRUE(h_.RunUntil([] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleSelect; }, 200));
  ASSERT_EQ(g_TitleScene.characterCursor[0], 5);
  h_.RunFrames(1);
  EXPECT_EQ(g_SidePlayRecords[0].characterId, 5) << "the character the select shows";
  // Both sides take the offer: the card keeps what the select showed.
  const int from = gametest::NextScriptable(h_);
  for (int k = 0; k < 40; ++k) h_.Tap(0, Switch::Push1, from + 5 * k);
  ASSERT_TRUE(h_.RunUntil([] { return g_TitleScene.decided[0] != 0; }, 200));
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(kCounterLastCharacter), 5u);
  ASSERT_NO_FATAL_FAILURE(DecideTheSelect(h_));
  EXPECT_EQ(g_SidePlayRecords[0].characterId, 5) << "the character played";
}

// Random coins in either slot and Start presses by either player during a run: every
// accepted join-in takes one credit and counts one play credit, and nothing else does.
TEST_F(JoinIn, PropertyOneCreditAndOnePlayCreditPerJoinIn) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  std::mt19937 rng(2121);
  int joins = 0;
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    gametest::StartGame(kModeTenStage, 0, 4);
    GetGameData().players[1].state = kSlotNone;
    ASSERT_TRUE(h_.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2500));
    const int32_t creditsBefore = GetCoinCreditState().GetCredits(0);
    const uint32_t playCreditsBefore = g_OperatorSettings.words[kSetPlayCredits];
    const int base = gametest::NextCoinScriptable(h_);
    int coins = 0;
    for (int k = 0, n = static_cast<int>(rng() % 3); k < n; ++k) {
      h_.InsertCoins(static_cast<int>(rng() % 2), 1, base + static_cast<int>(rng() % 30));
      ++coins;
    }
    for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
      h_.Tap(static_cast<int>(rng() % 2), Switch::Start, base + static_cast<int>(rng() % 40));
    }
    h_.RunFrames(45);
    const bool joined = g_GamePhase == kPhaseJoinIn;
    if (joined) {
      ASSERT_TRUE(h_.RunUntil([] { return g_GamePhase != kPhaseJoinIn; }, 200));
    }
    joins += joined;
    EXPECT_EQ(GetCoinCreditState().GetCredits(0), creditsBefore + coins - (joined ? 1 : 0));
    EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], playCreditsBefore + (joined ? 1u : 0u));
    // What stays in the pool is spent elsewhere between trials.
    gametest::SetMoney(0, 0, 0);
  }
  EXPECT_GT(joins, 0);
  EXPECT_LT(joins, 12);
}

}  // namespace
