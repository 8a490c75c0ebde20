// The stage banner and run tallies; see run_tallies.h. Stand-ins.
#include "game/run_tallies.h"

#include "game/battle_result.h"
#include "game/stage_results.h"

void TallyRun(int32_t /*side*/) { g_RunResults = RunResults{}; }
void TallyBattle(int32_t /*winner*/) { g_BattleResult = BattleResult{}; }
void DrawStageBanner(plat::gfx::Device& /*device*/) {}
