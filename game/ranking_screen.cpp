// The ranking screen's stand-in; see ranking_screen.h.
#include "game/ranking_screen.h"

#include "game/phase.h"

RankingScreen g_RankingScreen;

void DrawRankingScreen(plat::gfx::Device& /*device*/) { g_GamePhase = kPhaseTitle; }
