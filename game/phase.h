// The top-level phase word and the frame's game update and drawing.
//
// For now the least that lets the boot run, until the screens exist: the update fills
// the logical buttons and runs the sound engine's and the timers' per-frame work; the
// drawing makes the sprite and line objects and loads the fonts and the first images
// (phase 0), starts the sound system and loads the other images (phase 1), steps the
// preload sequence (phase 3) and then
// rests in phase 5, the title, which draws nothing yet; nor does the error phase 16.
// The phase dispatch replaces these bodies.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// 0..4 start-up, 5 title, 6 ranking, 7 play, 8 join-in, 15 test menu, 16 error screen.
extern int32_t g_GamePhase;

void UpdateGameFrame();
void RenderGameFrame(plat::gfx::Device& device);
// The game state reset between plays; the boot calls it with 0.
void ResetGameData(int kind);
