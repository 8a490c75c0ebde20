// The stage background's services; see stage_background.h.
#include "game/stage_background.h"

#include "game/play_state.h"

void ClearBalanceGauge() { g_PlayBlock.balance = BalanceGauge{}; }
