// The select lists and the title parade; see select_lists.h.
#include "game/select_lists.h"

#include <algorithm>

#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/random.h"
#include "game/play_state.h"
#include "game/title_scene.h"

// Supplies what the title and select screens may choose from. Both the parade and the select lists
// begin with the basic ids and take the unlock tables below through AppendUnlockRows, the parade
// without condition and the select lists only for a card. BuildSelectLists has to run before
// SelectCardCharacter, which searches the finished list for a card's character.
const int32_t g_CharacterUnlockRows[kUnlockRows][kUnlockRowLength] = {
    {14, 13, 22, 16, 18, 20, 23, 15, 19, 17, -1},
    {21, 24, 25, 26, 27, 28, 29, 30, 31, 32, -1},
    {33, 34, -1},
};
const int32_t g_SongUnlockRows[kUnlockRows][kUnlockRowLength] = {
    {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, -1},
    {27, 28, 29, 30, 31, 32, 33, 34, 35, 36, -1},
    {37, 38, 39, 40, 41, 42, 43, 44, 45, -1},
};
const int32_t g_UnlockLastRow = 2;

std::vector<int32_t> g_TitleParadeCharacters;
std::vector<int32_t> g_TitleParadePoses;
std::vector<int32_t> g_CharacterLists[2];
std::vector<int32_t> g_SongList;

namespace {

constexpr int32_t kBasicCharacters = 13;
constexpr int32_t kBasicSongs = 17;

// Appends rows 0 to g_UnlockLastRow of an unlock table, each up to its terminator.
void AppendUnlockRows(std::vector<int32_t>& list, const int32_t (&rows)[kUnlockRows][kUnlockRowLength]) {
  // The second bound keeps the row index inside the table even if g_UnlockLastRow were raised past
  // it.
  for (int row = 0; row <= g_UnlockLastRow && row < kUnlockRows; ++row) {
    for (int32_t id : rows[row]) {
      if (id < 0) break;
      list.push_back(id);
    }
  }
}

}  // namespace

namespace {

void BuildParade(std::vector<int32_t>& characters, std::vector<int32_t>& poses) {
  std::vector<int32_t> working;
  for (int32_t id = 0; id < kBasicCharacters; ++id) working.push_back(id);
  AppendUnlockRows(working, g_CharacterUnlockRows);
  characters.clear();
  poses.clear();
  while (!working.empty()) {
    // Draws without replacement, so each of the 35 characters appears once; the index and the pose
    // draw alternate on one generator, so changing their order changes the parade.
    const auto r = static_cast<size_t>(RandomInt(static_cast<int32_t>(working.size())));
    characters.push_back(working[r]);
    poses.push_back(RandomInt(9));
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(r));
  }
}

}  // namespace

void BuildTitleParade() { BuildParade(g_TitleParadeCharacters, g_TitleParadePoses); }

void PredictTitleParade(std::vector<int32_t>* characters, std::vector<int32_t>* poses) {
  // Restoring the generator makes the next BuildTitleParade repeat this result, provided nothing
  // else draws from g_GameRng in between.
  const MtState saved = g_GameRng;
  BuildParade(*characters, *poses);
  g_GameRng = saved;
}

void BuildSelectLists() {
  const GameData& data = GetGameData();
  for (int side = 0; side < 2; ++side) {
    std::vector<int32_t>& list = g_CharacterLists[side];
    list.clear();
    for (int32_t id = 0; id < kBasicCharacters; ++id) list.push_back(id);
    if (data.players[side].hasCard != 0) AppendUnlockRows(list, g_CharacterUnlockRows);
  }
  g_SongList.clear();
  for (int32_t song = 0; song < kBasicSongs; ++song) g_SongList.push_back(song);
  if (data.players[0].hasCard != 0 || data.players[1].hasCard != 0) AppendUnlockRows(g_SongList, g_SongUnlockRows);
}

void SelectCardCharacter(int side, int32_t character) {
  if (side != 0 && side != 1) return;
  const std::vector<int32_t>& list = g_CharacterLists[side];
  const auto found = std::find(list.begin(), list.end(), character);
  // The cursor is a list position, not an id: with the unlock rows present, character 20 stands at
  // 13 + 5 = 18.
  const int32_t cursor = found != list.end() ? static_cast<int32_t>(found - list.begin()) : 0;
  g_TitleScene.characterCursor[side] = cursor;
  // An empty list leaves the cursor at 0 and the side's character unchanged.
  if (list.empty()) return;
  const int32_t chosen = list[static_cast<size_t>(cursor)];
  g_PlayFields[side].characterId = chosen;
  g_SidePlayRecords[side].characterId = chosen;
}
