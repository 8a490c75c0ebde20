// The stage results (play state 10) with g_RunResults, the record the stage tallies
// fill, and the play scene's overlays: each field's stage-score caption, the play-time
// caption and the drop trails.
//
// Stand-ins until the results screen is built: it ends in its first frame as it does
// after its fade (the continue offer after a lost round, else the ending), clearing
// the record; the overlays draw nothing. Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}
struct PlayField;

struct RunResults {
  int32_t state;
  float elapsedMs;
  int32_t frames;
  uint8_t continueAfter;  // opened after a lost round: the continue follows
  int64_t score;
  double seconds;
  int32_t perfectCount, goodCount, missCount;
  int32_t maxStreak;
  int32_t bestErase;
  int32_t continues;
  double continueRate;
  int64_t runScore;
  int32_t stagesCleared;
  int64_t stageBonus;
  int32_t totalStreak;
  int64_t streakBonus;
};
extern RunResults g_RunResults;

void RunStageResults(plat::gfx::Device& device);
void DrawFieldScoreCaption(plat::gfx::Device& device, const PlayField& field);
void DrawPlayTimeCaption(plat::gfx::Device& device);
void DrawDropTrails(plat::gfx::Device& device, PlayField& field);
