// The stage results (play state 10) with g_RunResults, the record the stage tallies
// fill. The frame and rows of the tally panel are shared with the battle statistics
// panel. Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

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

// The screen waits for the end-of-run upload before a press or its 5 s count, but not
// longer than this: a live task that never finishes would hold the cabinet for good.
constexpr float kResultUploadWaitMs = 60000.0f;

void RunStageResults(plat::gfx::Device& device);
void DrawRunTallyPanel(plat::gfx::Device& device, float x);

// The tally panels' parts: the white bar and black panel from x, a dashed rule at row y,
// and the "FINAL SCORE" rows.
void DrawTallyFrame(plat::gfx::Device& device, float x);
void DrawTallyRule(plat::gfx::Device& device, float x, float y);
void DrawTallyFinal(plat::gfx::Device& device, float x, int64_t finalScore);
