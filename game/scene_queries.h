// Questions about the scene on show that the phase dispatch, the credit captions and
// the cabinet's attract sound ask, and the player's card name as the select screen and
// the play scene's name plates show it.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}

// True while the game shows its attract: phase 7 with the attract demo (game mode 7),
// phase 6 (the ranking screen), or phase 5 with the title (g_TitleState 3).
bool IsAttractShowing();
// True when a second player may join: during a one-player mode's profile screen, ready
// count-down and play (phase 7, play states 4, 6, 7), and in its character and song
// select while no name entry is open.
bool IsJoinInAllowed();

// The card name as shown: at most eight characters of the name's code page 932 bytes
// (at most `size` bytes, stopping at a zero; a byte that is no character shows "?"),
// cut at a character, trimmed of spaces at both ends, zero-terminated.
void CardNameForDisplay(const char* name, size_t size, char16_t (&out)[9]);
// The player's card name (font 19, white with a black shadow offset by 3 × the scale).
// Nothing without the network client's manager for the player.
void DrawPlayerName(plat::gfx::Device& device, int player, const Vec2& position, const Vec2& scale, int anchor);
// The card name at the top of a side in the play scene, for a player with a card only.
void DrawPlayerNamePlate(plat::gfx::Device& device, int side);
