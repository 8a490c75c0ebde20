// The balance meter between the two fields: a gauge that follows the difference of
// their obstacles (on the boards and on the way), drifts back toward the middle, and
// lights the meter's lamps one by one as it moves. It runs in the frame update of the
// play states; main thread only.
#pragma once

// The gauge, its level and the obstacle counts from both fields: each frame of play.
void UpdateBalanceGauge();
// The lamps' switching toward the gauge's level: each frame of play and of the round end.
void StepBalanceLights();
// The gauge at its end for the human side that won, or lost, the round.
void SetBalanceWon();
void SetBalanceLost();
// Every lamp lit, no switch under way.
void SetBalanceLightsOn();
