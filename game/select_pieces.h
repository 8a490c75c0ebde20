// Pieces of the title and select screens that the end-of-game screens use: the explain
// bar's texts, the characters' names and profile lines with their drawing, the paid
// start from the title, and the bounded conversion of a card's or a shop's code page
// 932 text for display.
//
// Stand-ins until the title and select screens land with their own: the names are
// "CHARACTER nn", the profile lines placeholders; the start asks the credit task for a
// confirmed start and opens the mode select, without the bookkeeping and the game-start
// report of the real one. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image_table.h"
#include "engine/random.h"

namespace plat::gfx {
class Device;
}

constexpr int kExplainTextCount = 28;
extern const char16_t* const g_ExplainTexts[kExplainTextCount];

extern const char16_t* const g_CharacterNames[kCharacterCount];
constexpr int kProfileLines = 6;  // three of description, then home, likes, dislikes
extern const char16_t* const g_CharacterProfiles[kCharacterCount][kProfileLines];

// The six profile lines of character c (nothing for a character outside the table).
void DrawCharacterProfile(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                          uint32_t colour);

// A paid start confirmed this frame: true when the game started.
bool StartGameFromTitle();

// A code page 932 text of at most `size` bytes (stopping at a zero) as UTF-16 in `out`,
// cut to `units` − 1 characters and zero-ended; a byte without a mapping shows as '?'.
void WidenCardText(const char* text, size_t size, char16_t* out, int units);
