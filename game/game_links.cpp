// The game's links to the program; see game_links.h.
#include "game/game_links.h"

namespace {

GameLinks g_Links;

}  // namespace

void SetGameLinks(const GameLinks& links) { g_Links = links; }
const GameLinks& GetGameLinks() { return g_Links; }
