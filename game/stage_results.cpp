// The stage results and play-scene overlays; see stage_results.h. Stand-ins.
#include "game/stage_results.h"

#include "game/end_screens.h"
#include "game/play_state.h"
#include "game/ready_intro.h"

RunResults g_RunResults;

void RunStageResults(plat::gfx::Device& /*device*/) {
  if (g_RunResults.continueAfter != 0) {
    StartContinue();
  } else {
    g_Ending = EndingRecord{};
    g_PlayStateFrames = 0;
    g_PlayState = kPlayStateEnding;
  }
  g_RunResults = RunResults{};
}

void DrawFieldScoreCaption(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawPlayTimeCaption(plat::gfx::Device& /*device*/) {}
void DrawDropTrails(plat::gfx::Device& /*device*/, PlayField& /*field*/) {}
