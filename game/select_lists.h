// The character and song lists of the select screen, the two unlock tables they are
// built from, and the title's character parade.
//
// Stand-ins until the lists exist: BuildTitleParade puts all 35 characters in id order,
// each in pose row 0, without drawing a random number (so it leaves the game's random
// sequence as it was); BuildSelectLists builds the lists in the order the unlock rows
// give them; the song list starts as the songs offered without a card (0 to 16), so the
// song step of a game started without the select still has songs to offer.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Rows of ids, each ended by its first negative entry; rows 0 to g_UnlockLastRow count.
constexpr int kUnlockRowLength = 15;
constexpr int kUnlockRows = 3;
extern const int32_t g_CharacterUnlockRows[kUnlockRows][kUnlockRowLength];
extern const int32_t g_SongUnlockRows[kUnlockRows][kUnlockRowLength];
extern const int32_t g_UnlockLastRow;

// The order in which the title parade shows the characters, and the pose row (0..8) of each.
extern std::vector<int32_t> g_TitleParadeCharacters;
extern std::vector<int32_t> g_TitleParadePoses;

// Per side, the character ids it may choose: 0 to 12, then with a card the 22 others.
extern std::vector<int32_t> g_CharacterLists[2];
// The song numbers, shared by both sides: 0 to 16, then with a card on either side 17 to 45.
extern std::vector<int32_t> g_SongList;

void BuildTitleParade();
void BuildSelectLists();
// A card's last character: the side's character cursor moves to it in the side's list
// (to the first entry when the list lacks it), and the character under the cursor
// becomes the side's character, in its play field and its side record.
void SelectCardCharacter(int side, int32_t character);
