// The character and song lists, the two unlock tables they are built from, and the
// title's character parade.
//
// Stand-ins until the lists exist: BuildTitleParade puts all 35 characters in id order,
// each in pose row 0, without drawing a random number (so it leaves the game's random
// sequence as it was); the song list holds the songs offered without a card (0 to 16)
// and nothing rebuilds it.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Rows of ids, each ended by its first negative entry; rows 0 to g_UnlockLastRow count.
constexpr int kUnlockRowLength = 15;
constexpr int kUnlockRows = 3;
extern const int32_t g_CharacterUnlockRows[kUnlockRows][kUnlockRowLength];
extern const int32_t g_UnlockLastRow;

// The song numbers the song select offers, shared by both sides.
extern std::vector<int32_t> g_SongList;

// The order in which the title parade shows the characters, and the pose row (0..8) of each.
extern std::vector<int32_t> g_TitleParadeCharacters;
extern std::vector<int32_t> g_TitleParadePoses;

void BuildTitleParade();
