// The character and song lists of the select screen, the two unlock tables they are
// built from, and the title's character parade.
//
// A player who entered with a card gets the 22 characters of the unlock rows; a card on
// either side unlocks the 29 songs of the song rows for both. The lists start empty and
// change only when BuildSelectLists runs; rebuilds keep the basic entries at the front,
// so a cursor taken before one stays valid.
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
// The parade BuildTitleParade would build now, leaving the game generator and the
// parade as they are (for decoding its pictures ahead of the title).
void PredictTitleParade(std::vector<int32_t>* characters, std::vector<int32_t>* poses);
void BuildSelectLists();
// A card's last character: the side's character cursor moves to it in the side's list
// (to the first entry when the list lacks it), and the character under the cursor
// becomes the side's character, in its play field and its side record.
void SelectCardCharacter(int side, int32_t character);
