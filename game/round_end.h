// The round end: the win of the field whose opponent topped out, the per-frame
// round-end judgement, and the balance meter between the two fields during play.
//
// Stand-ins until the round end is built: WinRound ends the winner's round (state 11)
// and books its pending score; the judgement and the balance meter do nothing. Main
// thread only.
#pragma once

struct PlayField;

void WinRound(PlayField& winner);
void UpdateRoundEnd(PlayField& field);
void UpdateBalanceGauge();
void StepBalanceLights();
