// The characters' display names and profile lines, and the drawing of a profile: the
// character select shows it beside a lone player's list, the one-player profile screen
// inside each character panel.
// Main thread only, inside the frame render.
#pragma once

#include <cstdint>

#include "engine/image_table.h"
#include "engine/random.h"

namespace plat::gfx {
class Device;
}

constexpr int kProfileLines = 6;

// The display name of each character id (placeholder content, content_texts.cpp).
extern const char16_t* const g_CharacterNames[kCharacterCount];
// Six lines per character in character order: three of description, then home, likes
// and dislikes, each with its own label (placeholder content, content_texts.cpp).
extern const char16_t* const g_CharacterProfiles[kCharacterCount][kProfileLines];

// Lines 0 to 2 of character c's profile at (x, y − 88 sy + 32 sy·i), lines 3 to 5 at
// (x, y + 34 sy + 32 sy·i), font 19 at 0.55 of the scale, left-middle. A character id
// outside 0..34 draws nothing.
void DrawCharacterProfile(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                          uint32_t colour);
