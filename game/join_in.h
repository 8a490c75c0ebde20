// A second player's join-in (phase 8) and the run carry-over area.
//
// The join-in starts in the frame update (phase.h), which captures the picture last
// composed into g_JoinCaptureTexture and switches to phase 8; the transition shown over
// that picture belongs here. The carry-over area keeps a run's globals and side
// records across the resets between its stages and rounds.
//
// The transition (111 frames: 20 of zoom and turn, a blast at frame 22, a fade to black
// from frame 81) ends by turning the run into a two-player versus at the character and
// song select, remembering the one-player mode to return to.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/play_state.h"

namespace plat::gfx {
class Device;
class Texture;
}  // namespace plat::gfx

// The transition's progress, cleared when a join-in starts.
struct JoinInProgress {
  int32_t joinFrames;
  float joinMs;
};
extern JoinInProgress g_JoinInProgress;

// The picture captured when the join-in started (1280×720); null when the capture
// failed or no join-in is on.
extern std::unique_ptr<plat::gfx::Texture> g_JoinCaptureTexture;

// The run's globals from the game mode on and one saved side record per play field.
struct RunCarryArea {
  RunGlobals globals;
  SidePlayRecord sides[kPlayFieldSlots];
};
extern RunCarryArea g_RunCarryArea;

// The run carry-over around a reset of the play-state block between the stages and
// rounds of a run: SaveRunCarry (slot), ResetGameData (4), RestoreRunCarry (slot) for
// the slots concerned. Save copies the run's globals and the slot's side record into
// the carry-over area; Restore copies them back. A slot outside 0..3 carries only the
// globals.
void SaveRunCarry(int32_t slot);
void RestoreRunCarry(int32_t slot);
// Save for every slot, reset with mode 4, restore every slot.
void CarryRunOverReset();
// Save for every slot, clear the play-state block (no reset of the rest), restore every
// slot: how the select starts a game without losing the run.
void ClearPlayBlockKeepingRun();

constexpr int32_t kJoinInFrames = 111;

// Phase 8, logic and drawing; StartVersusAfterJoinIn at its end. Without a captured
// picture the rest is drawn over nothing.
void DrawJoinInTransition(plat::gfx::Device& device);
// The versus at the select: mode 12 returning to the run's mode, rounds to win from the
// operator setting, the joining side's card data, field and records wiped, a play
// credit counted and saved.
void StartVersusAfterJoinIn();
