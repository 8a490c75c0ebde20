// What surrounds the two fields in the play scene: the stage background in the stage's
// skin, the full-picture dimming that deepens while chains run, the metronome at the
// bottom centre with the song's tempo or caption, and beside each field the beat lane
// with its judgement line, arcing beat marks, perfect-press flash and press window.
// Also the clear of the balance gauge block and the beat pulse the front-end screens
// throb with.
//
// The dimming keeps the brightness of the last 60 drawn frames for the whole run.
// Main thread only, inside the frame render (ClearBalanceGauge: from the updates).
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}
struct PlayField;

// The four tiles and the top piece of skin k (0..9), at the alpha.
void DrawStageBackground(plat::gfx::Device& device, float alpha, int32_t skin);
// max(0.7, 1 − 0.03 × chainCount).
float GetDimFactor(const PlayField& field);
// Once per drawn frame of the play scene: the history moves on and the picture darkens
// by its average.
void DrawDimmingOverlay(plat::gfx::Device& device);
void DrawTempoMeter(plat::gfx::Device& device);
// The lane unless the style is 0 or 1.
void DrawBeatLaneIfShown(plat::gfx::Device& device, PlayField& field, int32_t style);
void DrawBeatLane(plat::gfx::Device& device, PlayField& field);
// Sets the whole balance gauge block to zero.
void ClearBalanceGauge();
// value on the beat, falling to 0 at half a beat and rising back: value × (1 − √(d / 480)),
// d the ticks to the nearest beat.
float BeatPulse(float value);
