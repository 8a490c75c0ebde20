// Pieces of the title and select screens that the end-of-game screens use, gathered in
// one include: the explain bar's texts and the paid start (title_scene.h), the
// characters' names and profile lines with their drawing (character_profile.h), and the
// bounded conversion of a card's or a shop's code page 932 text for display.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/character_profile.h"
#include "game/title_scene.h"

// A code page 932 text of at most `size` bytes (stopping at a zero) as UTF-16 in `out`,
// cut to `units` − 1 characters and zero-ended; a byte without a mapping shows as '?'.
void WidenCardText(const char* text, size_t size, char16_t* out, int units);
