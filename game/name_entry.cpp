// The name entry's stand-in; see name_entry.h.
#include "game/name_entry.h"

#include <algorithm>
#include <iterator>

#include "game/play_state.h"
#include "game/title_scene.h"

NameEntryRecord g_NameEntry;

void OpenNameEntry(const char16_t (&name)[9]) {
  g_NameEntry = NameEntryRecord{};
  g_NameEntry.player = g_HumanSide;
  std::copy(std::begin(name), std::end(name), std::begin(g_NameEntry.name));
  g_NameEntry.name[8] = u'\0';
  g_TitleScene.nameEntryOpen = 1;
}
