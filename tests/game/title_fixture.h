// Game tests that start on the title: the harness boots the program and runs it
// through the start-up phases until the title shows (phase 5, title sub-state 3).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "game/phase.h"
#include "game/game_links.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_overlay.h"
#include "platform/gfx/gfx.h"
#include "tests/support/frame_harness.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace gametest {

// Boots with `options` and runs to the title; ASSERT in the caller with
// ASSERT_NO_FATAL_FAILURE. On the board simulator the start-up waits on a real process,
// so on a busy machine it takes more frames; the bound only catches a start-up that
// never ends.
inline void BootToTitle(harness::FrameHarness& h, const harness::Options& options = {}) {
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleAttract; }, 10000));
}

// Tests of the credit task's own doors call TryStartFromTitle themselves, and tests of
// the captions look for texts no screen draws: the title would take the start first
// and draw its own. Title state 2, which no screen stores, runs and draws nothing.
inline void ParkTitle() { g_TitleState = 2; }

// The frame a script can still reach: the board carries switches two frames ahead,
// coins three (a changed count is believed once the next cycle bears it out).
inline int NextScriptable(const harness::FrameHarness& h) { return h.Frame() + 2; }
inline int NextCoinScriptable(const harness::FrameHarness& h) { return h.Frame() + 3; }

// A pool's money set directly: coins held as service coins (already booked, so the
// next update books nothing) and credits. Coins below the coins per credit stay coins.
inline void SetMoney(int pool, int coins, int credits) {
  CoinCreditState& state = GetCoinCreditState();
  state.serviceCoins[pool] = coins;
  state.servicePrevious[pool] = coins;
  state.credits[pool] = credits;
  state.creditsTaken[pool] = 0;
  state.step[pool] = kStepNone;
}

// COIN SETTING as the operator menu would leave it after a restart: in the operator
// block (the captions read it) and in the game data's copy (the coin rules read it).
inline void SetCoinSetting(uint32_t setting) {
  g_OperatorSettings.words[kSetCoinSetting] = setting;
  GetGameData().settings.coinMode = static_cast<int32_t>(setting);
}

inline bool HasCue(const harness::FrameRecord& record, CueEvent event, int n) {
  for (const harness::Cue& cue : record.cues) {
    if (cue.event == event && cue.n == n) return true;
  }
  return false;
}

// No service answers the game in these tests, so the start-up's network requests wait
// in the live queue, refused one after another, each showing the network error box. A
// test of another screen's picture drops them (the offline line stays: it is true).
inline void DropNetworkRequests() {
  GAMEBRIMO_CLiveTask& live = *GetGameLinks().liveTask;
  live.queue.clear();
  live.state = kLiveIdle;
  live.tries = 0;
  live.errorShown = 0;
}

// A text of the network status line or of the network error box.
inline bool IsNetworkOverlayText(const harness::DrawEntry& e) {
  if (e.kind != harness::DrawEntry::Kind::Text) return false;
  const GAMEBRIMO_CDrawTask* draw = GetNetLinks().drawTask;
  const GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
  return (draw != nullptr && e.text == NetStatusText(*draw).text) ||
         (live != nullptr && e.text == NetErrorText(live->errorKind));
}

#ifdef QUILLON_GOLDEN_DIR
// The picture last presented against the golden reference of that name (QUILLON_GOLDEN_DIR
// of the test target).
inline void ExpectPictureMatches(harness::FrameHarness& h, const char* name) {
  testsupport::TempDir dir;
  const std::filesystem::path shot = dir.path() / name;
  std::string error;
  ASSERT_TRUE(h.Device().SavePng(nullptr, shot, &error)) << error;
  const std::filesystem::path reference = std::filesystem::path(QUILLON_GOLDEN_DIR) / name;
  std::string failure;
  EXPECT_TRUE(testsupport::MatchesGolden(shot, reference, &failure)) << failure;
}
#endif

// The select at a step, without the paid start: the lists built, the sides' entries over.
inline void OpenSelect(int32_t mode, int32_t human, int32_t step) {
  ClearPlayBlock();
  g_GameMode = mode;
  g_HumanSide = human;
  BuildSelectLists();
  for (SidePlayRecord& r : g_SidePlayRecords) r.entryDone = 1;
  g_SidePlayRecords[0].characterId = 3;
  g_SidePlayRecords[1].characterId = 8;
  g_TitleScene = TitleScene{};
  g_TitleState = kTitleSelect;
  g_TitleScene.selectStep = step;
  g_TitleScene.characterCursor[0] = 3;
  g_TitleScene.characterCursor[1] = 8;
  g_TitleScene.songCursor[human] = 4;
  StopBgm();
}

}  // namespace gametest
