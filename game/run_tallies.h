// The stage banner over the ready count-down and the tallies that turn a side's record
// into the numbers of the result screens: the stage tallies at the end of a run or
// after a lost stage (into g_RunResults) and the battle tallies of a decided versus
// match (into g_BattleResult).
//
// Stand-ins until the banner and tallies are built: each tally only clears the record it
// fills; the banner draws nothing. Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

void TallyRun(int32_t side);
void TallyBattle(int32_t winner);
void DrawStageBanner(plat::gfx::Device& device);
