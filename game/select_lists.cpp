// The character and song lists' stand-ins; see select_lists.h.
#include "game/select_lists.h"

#include "engine/image_table.h"

const int32_t g_CharacterUnlockRows[kUnlockRows][kUnlockRowLength] = {
    {14, 13, 22, 16, 18, 20, 23, 15, 19, 17, -1},
    {21, 24, 25, 26, 27, 28, 29, 30, 31, 32, -1},
    {33, 34, -1},
};
const int32_t g_UnlockLastRow = 2;

std::vector<int32_t> g_SongList = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<int32_t> g_TitleParadeCharacters;
std::vector<int32_t> g_TitleParadePoses;

void BuildTitleParade() {
  g_TitleParadeCharacters.clear();
  g_TitleParadePoses.clear();
  for (int32_t character = 0; character < kCharacterCount; ++character) {
    g_TitleParadeCharacters.push_back(character);
    g_TitleParadePoses.push_back(0);
  }
}
