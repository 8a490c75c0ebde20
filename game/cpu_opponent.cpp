// The CPU opponent; see cpu_opponent.h. Stand-in: every operation does nothing.
#include "game/cpu_opponent.h"

void ClearCpuPieceState(PlayField& /*field*/) {}
void AnalyseCpuBoard(PlayField& /*field*/, const int32_t (& /*colours*/)[3]) {}
void SelectCpuTarget(PlayField& /*field*/) {}
void PlanCpuMoves(PlayField& /*field*/) {}
void UpdateCpuAtEase(PlayField& /*field*/) {}
void DriveCpuButtons(PlayField& /*field*/) {}
