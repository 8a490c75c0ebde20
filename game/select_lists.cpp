// The select lists' stand-ins; see select_lists.h.
#include "game/select_lists.h"

#include <algorithm>
#include <iterator>

#include "engine/game_data.h"
#include "engine/image_table.h"
#include "game/play_state.h"
#include "game/title_scene.h"

std::vector<int32_t> g_TitleParadeCharacters;
std::vector<int32_t> g_TitleParadePoses;
std::vector<int32_t> g_CharacterLists[2];
std::vector<int32_t> g_SongList;

namespace {

constexpr int32_t kBasicCharacters = 13;
constexpr int32_t kBasicSongs = 17;
constexpr int32_t kAllSongs = 46;
// The characters a card unlocks, in the order of the unlock rows.
constexpr int32_t kUnlockedCharacters[] = {14, 13, 22, 16, 18, 20, 23, 15, 19, 17, 21,
                                           24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};

}  // namespace

void BuildTitleParade() {
  g_TitleParadeCharacters.clear();
  g_TitleParadePoses.clear();
  for (int32_t character = 0; character < kCharacterCount; ++character) {
    g_TitleParadeCharacters.push_back(character);
    g_TitleParadePoses.push_back(0);
  }
}

void BuildSelectLists() {
  const GameData& data = GetGameData();
  for (int side = 0; side < 2; ++side) {
    std::vector<int32_t>& list = g_CharacterLists[side];
    list.clear();
    for (int32_t id = 0; id < kBasicCharacters; ++id) list.push_back(id);
    if (data.players[side].hasCard != 0) list.insert(list.end(), std::begin(kUnlockedCharacters), std::end(kUnlockedCharacters));
  }
  g_SongList.clear();
  const bool carded = data.players[0].hasCard != 0 || data.players[1].hasCard != 0;
  for (int32_t song = 0; song < (carded ? kAllSongs : kBasicSongs); ++song) g_SongList.push_back(song);
}

void SelectCardCharacter(int side, int32_t character) {
  if (side != 0 && side != 1) return;
  const std::vector<int32_t>& list = g_CharacterLists[side];
  const auto found = std::find(list.begin(), list.end(), character);
  const int32_t cursor = found != list.end() ? static_cast<int32_t>(found - list.begin()) : 0;
  g_TitleScene.characterCursor[side] = cursor;
  if (list.empty()) return;
  const int32_t chosen = list[static_cast<size_t>(cursor)];
  g_PlayFields[side].characterId = chosen;
  g_SidePlayRecords[side].characterId = chosen;
}
