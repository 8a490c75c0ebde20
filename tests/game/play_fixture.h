// Game tests that play: a game started straight into the play scene the way the title's
// game start leaves it (the play-state block cleared but for the mode, the human's slot
// playing), boards filled so that a chosen side tops out on its next frame of play, and
// a driver that plays a run stage by stage, letting a chosen side lose each one.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "game/rules/cpu_opponent.h"
#include "game/join_in.h"
#include "game/rules/matching.h"
#include "game/phase.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/select_lists.h"
#include "tests/game/title_fixture.h"

namespace gametest {

// Starts mode `mode` at play state 0 with `human` as the human side, both sides playing
// character `character`, the human's slot playing.
inline void StartGame(int32_t mode, int32_t human, int32_t character = 0) {
  ClearPlayBlock();
  g_RunCarryArea = RunCarryArea{};
  g_GameMode = mode;
  g_HumanSide = human;
  // The game starts as the select ends: the sides' card entries are over.
  for (SidePlayRecord& record : g_SidePlayRecords) {
    record.characterId = character;
    record.entryDone = 1;
  }
  g_VsRoundsToWin = static_cast<int32_t>(g_OperatorSettings.words[kSetVsRoundMatch]);
  GameData& data = GetGameData();
  data.players[human].state = kSlotPlaying;
  if (mode == kModeVersus) data.players[1 - human].state = kSlotPlaying;
  BuildSelectLists();
  g_GamePhase = kPhasePlay;
  g_PlayState = kPlayStateSetup;
}

// A column of obstacles up to the top-out row: the field loses on its next frame of play.
inline void FillToTopOut(PlayField& field) {
  for (int32_t r = 0; r < field.rows - 1; ++r) {
    FieldCell& cell = field.cells[r][0];
    cell = FieldCell{};
    cell.occupied = 1;
    cell.isObstacle = 1;
    cell.cellState = kCellSettled;
  }
}

// Runs until play starts (state 7), then tops out `loser`; true when play started within
// `limit` frames.
inline bool PlayUntilLoss(harness::FrameHarness& h, int32_t loser, int limit) {
  if (!h.RunUntil([] { return g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; }, limit)) return false;
  FillToTopOut(g_PlayFields[loser]);
  return true;
}

// The first frame at or after `from` whose play state is `state`, or -1.
inline int FirstFrameInState(const harness::FrameHarness& h, int32_t state, int from = 0) {
  for (int f = from; f < static_cast<int>(h.Trace().size()); ++f) {
    if (h.At(f).phase == kPhasePlay && h.At(f).playState == state) return f;
  }
  return -1;
}

// The number of frames from `from` on that the trace stays in play state `state`.
inline int FramesInState(const harness::FrameHarness& h, int32_t state, int from) {
  int f = from;
  while (f < static_cast<int>(h.Trace().size()) && h.At(f).phase == kPhasePlay && h.At(f).playState == state) ++f;
  return f - from;
}

// Four rows in four colours, no two neighbours alike, so nothing rests matched.
inline void LayBoard(PlayField& field, int32_t shift) {
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < field.columns; ++c) {
      FieldCell& cell = field.cells[r][c];
      cell = FieldCell{};
      cell.occupied = 1;
      cell.cellState = kCellSettled;
      cell.colour = (r + 2 * c + shift) % 4;
      if (c > 0 && field.cells[r][c - 1].colour == cell.colour) cell.colour = (cell.colour + 1) % 4;
      if (r > 0 && field.cells[r - 1][c].colour == cell.colour) cell.colour = (cell.colour + 2) % 4;
    }
  }
  UpdateColumnHeights(field);
}

// A column of obstacles `height` high.
inline void RaiseColumn(PlayField& field, int32_t column, int32_t height) {
  for (int32_t r = 0; r < height; ++r) {
    FieldCell& cell = field.cells[r][column];
    cell = FieldCell{};
    cell.occupied = 1;
    cell.isObstacle = 1;
    cell.colour = r % 3;
    cell.cellState = kCellSettled;
  }
  UpdateColumnHeights(field);
}

// A versus started straight into the ready count-down, both sides played by the CPU
// (levels 10 and 11).
inline void StartCpuVersusAtTheCount(harness::FrameHarness& h) {
  StartGame(kModeVersus, 0);
  h.RunFrames(1);
  EnterReadyCountdown();
  for (int f = 0; f < 2; ++f) {
    g_PlayFields[f].isCpu = 1;
    ClearCpuState(g_PlayFields[f]);
    SetCpuLevel(g_PlayFields[f], 10 + f);
  }
}

}  // namespace gametest
