// The drawing of the mode select (title state 5) and of the character and song select
// (title state 6). It reads g_TitleScene and the select lists; of the record it changes
// only its animation counters: it ends a cursor move's slide (moving), counts the
// roulette's finish (rouletteDoneFrames) and scrolls the stripes (stripeScroll), so it
// runs every frame the select shows.
// Main thread only, inside the frame render.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}

// The panel names (3 is shown by nothing; 4 is the middle panel's free face).
extern const char16_t* const g_ModeNames[5];

void DrawModeSelect(plat::gfx::Device& device);
void DrawSelectScreen(plat::gfx::Device& device);
// One side's character name plate with its band to the screen edge.
void DrawSelectCharacterPanel(plat::gfx::Device& device, int32_t character, const Vec2& position, uint32_t colour,
                              int side, bool decided);
// One song's plate: title, artist and tempo of its music row.
void DrawSongPanel(plat::gfx::Device& device, int32_t song, const Vec2& position, const Vec2* scale, uint32_t colour);

// The remaining whole seconds of the select step shown in the corner (not below 0).
int32_t SelectSecondsLeft(int32_t selectStep, float stepMs);
