// The top-level phase word and the frame's game update and drawing.
//
// For now the least that lets the boot run, until the screens exist: the update fills
// the logical buttons and steps the timers; the drawing steps the preload sequence
// during the start-up phases and then rests in phase 5 (the title, not drawn yet); the
// error phase 16 draws nothing of its own. The phase dispatch replaces these bodies.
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
