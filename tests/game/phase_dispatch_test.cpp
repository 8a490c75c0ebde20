// The frame update and the phase dispatch through whole frames of the frame harness:
// the test and service buttons in every phase, the test menu opened before the
// start-up loading ran, a scripted press reaching its own frame (on the in-process
// board and on the simulator program), a second player's join-in on the recording and
// the null device, the board check, and a run repeated with the same seed and script.
#include <gtest/gtest.h>

#include <climits>

#include "cabinet/cabinet_io.h"
#include "cabinet/credit_task.h"
#include "engine/beat_clock.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/sound.h"
#include "engine/program/system_manager.h"
#include "game/game_links.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "netclient/live_task.h"
#include "tests/game/title_fixture.h"

namespace {

using gametest::BootToTitle;
using gametest::HasCue;
using gametest::NextScriptable;
using harness::FrameHarness;
using harness::Switch;

int PoolMoney(int pool) {
  const CoinCreditState& state = GetCoinCreditState();
  return state.GetCoinCount(pool) + state.GetServiceCoins(pool) + state.GetCreditsRaw(pool);
}

// ---------------------------------------------------------------------------------
// Test and service buttons
// ---------------------------------------------------------------------------------

// Test opens the operator menu from every phase but the menu itself, with its effects;
// a service press in the same frame still books its coin. In the menu neither button
// does anything here.
TEST(PhaseDispatch, TestAndServiceInEveryPhase) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  GAMEBRIMO_CLiveTask& live = *GetGameLinks().liveTask;
  for (int32_t phase : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16}) {
    SCOPED_TRACE(phase);
    const int f = NextScriptable(h);
    h.Tap(0, Switch::Test, f);
    h.Tap(0, Switch::Service, f);
    h.RunFrames(2);
    GameData& data = GetGameData();
    data.players[0].state = kSlotPlaying;
    data.scene = 0;
    data.launcherExitEnabled = 1;
    const uint32_t notices = live.shellHolds;
    gametest::SetMoney(0, 0, 0);
    const int money = PoolMoney(0);
    g_GamePhase = phase;
    h.RunFrames(1);

    const bool handled = phase != kPhaseTestMenu;
    EXPECT_EQ(h.At(f).phase, kPhaseTestMenu);
    EXPECT_EQ(HasCue(h.At(f), CueEvent::MusicStop, -1), handled);
    EXPECT_EQ(data.players[0].state, handled ? kSlotNone : kSlotPlaying);
    EXPECT_EQ(data.scene, handled ? 18 : 0);
    EXPECT_EQ(data.launcherExitEnabled, handled ? 0 : 1);
    EXPECT_EQ(live.shellHolds, notices + (handled ? 1u : 0u));
    EXPECT_EQ(PoolMoney(0), money + (handled ? 1 : 0));
  }
}

// The operator menu opened in the first frame, or in the second, runs on the start-up
// loading those frames would have done: the sprite object and fonts (its text draws),
// the sound system and the images.
TEST(PhaseDispatch, TestMenuInTheFirstFramesRunsTheStartUpLoadingFirst) {
  for (int frame : {0, 1}) {
    SCOPED_TRACE(frame);
    FrameHarness h;
    h.Tap(0, Switch::Test, frame);
    ASSERT_TRUE(h.Boot({})) << h.Error();
    h.RunFrames(frame + 1);
    EXPECT_EQ(h.At(frame).phase, kPhaseTestMenu);
    EXPECT_NE(h.FindText(frame, u"TEST MODE", 19), nullptr);
    EXPECT_EQ(g_SoundState.ready, 1);
    EXPECT_NE(ImageTexture(11), nullptr);                   // the effect images
    EXPECT_NE(g_CharacterPoseTextures[34][0][0], nullptr);  // the last character's
  }
}

// A switch scripted for frame F is seen by frame F's update: Test turns the phase in
// exactly that frame.
TEST(PhaseDispatch, AScriptedPressReachesItsOwnFrame) {
  for (int f : {0, 1, 2, 37, 150}) {
    SCOPED_TRACE(f);
    FrameHarness h;
    h.Tap(0, Switch::Test, f);
    ASSERT_TRUE(h.Boot({})) << h.Error();
    h.RunFrames(f + 2);
    EXPECT_EQ(h.FirstFrame([](const harness::FrameRecord& r) { return r.phase == kPhaseTestMenu; }), f);
  }
}

TEST(PhaseDispatch, TestOnTheSimulatorProgramReachesItsOwnFrame) {
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  FrameHarness h;
  h.Tap(1, Switch::Test, 20);
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  h.RunFrames(24);
  EXPECT_EQ(h.FirstFrame([](const harness::FrameRecord& r) { return r.phase == kPhaseTestMenu; }), 20);
  EXPECT_TRUE(h.Error().empty()) << h.Error();
}

// ---------------------------------------------------------------------------------
// Join-in
// ---------------------------------------------------------------------------------

// A one-player run and a challenger on side 1 who presses Start with credits in the
// pool: his start is asked for in that frame and confirmed in the next, when he joins:
// the join-in takes the picture (where the device keeps one), stops the music, plays
// effect 6 and switches to phase 8; the rest of the frame's update (the beat clock,
// the money bookkeeping) still runs. The picture is let go as soon as the phase
// leaves 8.
TEST(PhaseDispatch, JoinInOnTheRecordingAndTheNullDevice) {
  for (harness::DeviceKind device : {harness::DeviceKind::Recording, harness::DeviceKind::Null}) {
    const bool keepsPictures = device == harness::DeviceKind::Recording;
    SCOPED_TRACE(keepsPictures ? "recording" : "null");
    FrameHarness h;
    harness::Options options;
    options.device = device;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h, options));
    g_GamePhase = kPhasePlay;
    g_GameMode = 9;
    g_PlayState = kPlayStatePlay;
    g_HumanSide = 0;
    gametest::SetMoney(0, 0, 2);
    const int f = NextScriptable(h);
    h.Tap(1, Switch::Start, f);
    h.RunFrames(f - h.Frame());
    g_BeatClockSnapshot.bar = 999;  // a frame whose clock never stepped keeps this
    h.RunFrames(1);
    EXPECT_EQ(h.At(f).phase, kPhasePlay) << "the start is asked for";
    EXPECT_EQ(GetCoinCreditState().startState[1], kStartRequested);
    g_BeatClockSnapshot.bar = 999;
    h.RunFrames(1);

    const harness::FrameRecord& joined = h.Trace().back();
    EXPECT_EQ(joined.phase, kPhaseJoinIn);
    ASSERT_EQ(joined.cues.size(), 2u);
    EXPECT_EQ(joined.cues[0], (harness::Cue{CueEvent::MusicStop, -1}));
    EXPECT_EQ(joined.cues[1], (harness::Cue{CueEvent::Effect, 6}));
    EXPECT_NE(g_BeatClockSnapshot.bar, 999);
    EXPECT_EQ(g_LastCredits, 1) << "the challenger's credit is used";
    EXPECT_EQ(GetGameData().players[1].state, kSlotEntering);
    EXPECT_EQ(g_JoinCaptureTexture != nullptr, keepsPictures);
    EXPECT_EQ(g_JoinInProgress.joinFrames, 1);  // the transition ran in the same frame

    g_GamePhase = kPhaseTitle;
    h.RunFrames(1);
    EXPECT_EQ(g_JoinCaptureTexture, nullptr);
  }
}

// ---------------------------------------------------------------------------------
// Board check
// ---------------------------------------------------------------------------------

// The start-up check of the board finds none (it went away after the build): it
// reports the I/O error rather than calling a board that is not there.
TEST(PhaseDispatch, BoardCheckWithoutABoardReportsTheIoError) {
  FrameHarness h;
  ASSERT_TRUE(h.Boot({})) << h.Error();
  h.RunFrames(1);
  GetCabinetIo().Close();
  h.RunFrames(2);
  EXPECT_EQ(g_JvsSystemManager->errorCode, 1u);
  EXPECT_EQ(h.At(2).phase, kPhaseErrorScreen);
}

// ---------------------------------------------------------------------------------
// The same run twice
// ---------------------------------------------------------------------------------

struct RunTexts {
  std::string trace, draws;
};

RunTexts RunScript(uint32_t seed) {
  FrameHarness h;
  h.InsertCoins(0, 1, 230);
  h.Tap(1, Switch::Service, 240);
  h.Hold(0, Switch::Start, 250, 5);
  h.InsertCoins(1, 2, 260);
  h.Tap(0, Switch::Test, 280);
  harness::Options options;
  options.seed = seed;
  if (!h.Boot(options)) return {};
  h.RunFrames(300);
  return {h.TraceText(), h.DrawLogText()};
}

TEST(PhaseDispatch, SameSeedAndScriptGiveTheSameTraceAndDrawLog) {
  const RunTexts first = RunScript(4242);
  const RunTexts second = RunScript(4242);
  ASSERT_FALSE(first.trace.empty());
  EXPECT_EQ(first.trace, second.trace);
  EXPECT_EQ(first.draws, second.draws);
  EXPECT_NE(first.trace.find("280 phase=15"), std::string::npos);
}

}  // namespace
