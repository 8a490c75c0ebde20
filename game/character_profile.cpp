// The character profile's drawing; see character_profile.h.
#include "game/character_profile.h"

#include "engine/font.h"

// Draws a character's six profile lines as two blocks of three, one above and one below the given
// position, with spacing and text size following the scale.
void DrawCharacterProfile(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                          uint32_t colour) {
  if (character < 0 || character >= kCharacterCount) return;
  const char16_t* const* lines = g_CharacterProfiles[character];
  const Vec2 textScale(0.55f * scale.x, 0.55f * scale.y);
  for (int i = 0; i < 3; ++i) {
    // With y at 300 and a scale of 1, the upper lines fall at 212, 244 and 276, the lower at 334,
    // 366 and 398.
    const float above = position.y - 88.0f * scale.y + 32.0f * scale.y * static_cast<float>(i);
    const float below = position.y + 34.0f * scale.y + 32.0f * scale.y * static_cast<float>(i);
    DrawText(&device, 19, lines[i], Vec2(position.x, above), textScale, Vec2(0.0f, 0.0f), false, colour, 3, true);
    DrawText(&device, 19, lines[3 + i], Vec2(position.x, below), textScale, Vec2(0.0f, 0.0f), false, colour, 3, true);
  }
}
