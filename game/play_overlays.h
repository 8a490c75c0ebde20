// The play scene's overlays: each field's stage-score caption, the play-time caption
// and the drop trails of jewels that fell. Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}
struct PlayField;

// The score boxes' outer edges: the left of side 0's, the right of side 1's.
constexpr float kScoreBoxLeft = 293.0f;
constexpr float kScoreBoxRight = 987.0f;
constexpr int32_t kDropTrailFrames = 20;  // a trail's record is freed after this age

void DrawFieldScoreCaption(plat::gfx::Device& device, const PlayField& field);
void DrawPlayTimeCaption(plat::gfx::Device& device);
void DrawDropTrails(plat::gfx::Device& device, PlayField& field);

// A drop trail of a fall `fall` pixels high: its ghosts (one per 67.2 pixels, at least
// the start and the end) and ghost j's alpha byte at an age (not drawn at 0 or below).
int32_t TrailGhostCount(float fall);
int32_t TrailGhostAlpha(int32_t ghosts, int32_t ghost, int32_t age);
