// The title parade's stand-in; see select_lists.h.
#include "game/select_lists.h"

#include "engine/image_table.h"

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
