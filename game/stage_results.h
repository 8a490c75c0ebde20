// The stage results (play state 10) with g_RunResults, the record the stage tallies
// fill, and the play scene's overlays: each field's stage-score caption, the play-time
// caption and the drop trails. The frame and rows of the tally panel are shared with
// the battle statistics panel. Main thread only, in the frame render.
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

// The screen waits for the end-of-run upload before a press or its 5 s count, but not
// longer than this: a live task that never finishes would hold the cabinet for good.
constexpr float kResultUploadWaitMs = 60000.0f;

// The score boxes' outer edges: the left of side 0's, the right of side 1's.
constexpr float kScoreBoxLeft = 293.0f;
constexpr float kScoreBoxRight = 987.0f;
constexpr int32_t kDropTrailFrames = 20;  // a trail's record is freed after this age

void RunStageResults(plat::gfx::Device& device);
void DrawRunTallyPanel(plat::gfx::Device& device, float x);
void DrawFieldScoreCaption(plat::gfx::Device& device, const PlayField& field);
void DrawPlayTimeCaption(plat::gfx::Device& device);
void DrawDropTrails(plat::gfx::Device& device, PlayField& field);

// A drop trail of a fall `fall` pixels high: its ghosts (one per 67.2 pixels, at least
// the start and the end) and ghost j's alpha byte at an age (not drawn at 0 or below).
int32_t TrailGhostCount(float fall);
int32_t TrailGhostAlpha(int32_t ghosts, int32_t ghost, int32_t age);

// The tally panels' parts: the white bar and black panel from x, a dashed rule at row y,
// and the "FINAL SCORE" rows.
void DrawTallyFrame(plat::gfx::Device& device, float x);
void DrawTallyRule(plat::gfx::Device& device, float x, float y);
void DrawTallyFinal(plat::gfx::Device& device, float x, int64_t finalScore);
