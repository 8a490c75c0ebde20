// The stage banner over the ready count-down and the tallies that turn a side's record
// into the numbers of the result screens: the stage tallies at the end of a run or
// after a lost stage (into g_RunResults) and the battle tallies of a decided versus
// match (into g_BattleResult).
//
// Amounts are signed 64-bit; every percentage division truncates toward zero.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The streak bonus percentage of a streak: 0 up to 10, rising by 1 a step over 11..20,
// by 2 over 21..30 and so on up to 450 at 100; beyond 100, 10 t − 550, at most 3000.
int32_t StreakBonusPercent(int32_t streak);
// The continue bonus percentage: 100 with no continue, 10 less for each up to 5, then 0.
int32_t ContinueBonusPercent(int32_t continues);

// The stage tallies of a side: its record's run totals and bonuses, and g_RunResults.
void TallyRun(int32_t side);
// The battle tallies of a decided match's winner into g_BattleResult, from its field,
// its record and its card data block (whose counters already count this match).
void TallyBattle(int32_t winner);
// The banner of the stage or round about to start, with its song's title and artist;
// drawn by the ready count-down, sliding off during its last second.
void DrawStageBanner(plat::gfx::Device& device);
