// The round end; see round_end.h. Stand-ins.
#include "game/round_end.h"

#include "game/play_field.h"
#include "game/round_end_show.h"

void WinRound(PlayField& winner) {
  SetFieldState(winner, kFieldRoundOver);
  ResetRoundEndBlock(winner);
  winner.score += winner.scorePending;
  winner.scorePending = 0;
  winner.attack.incomingObstacles = 0;
  winner.attack.pendingAttack = 0;
  winner.roundEnd.roundEndKind = 1;
}

void UpdateRoundEnd(PlayField& /*field*/) {}
void UpdateBalanceGauge() {}
void StepBalanceLights() {}
