// The CPU opponent; see cpu_opponent.h. Stand-in: only the level is kept.
#include "game/cpu_opponent.h"

#include "game/play_field.h"

void ClearCpuState(PlayField& field) { field.cpu = CpuState{}; }
void SetCpuLevel(PlayField& field, int32_t level) { field.cpu.cpuLevel = level & 15; }

void ClearCpuPieceState(PlayField& /*field*/) {}
void AnalyseCpuBoard(PlayField& /*field*/, const int32_t (& /*colours*/)[3]) {}
void SelectCpuTarget(PlayField& /*field*/) {}
void PlanCpuMoves(PlayField& /*field*/) {}
void UpdateCpuAtEase(PlayField& /*field*/) {}
void DriveCpuButtons(PlayField& /*field*/) {}
