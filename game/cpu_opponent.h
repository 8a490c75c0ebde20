// The CPU opponent: plays a field whose isCpu flag is set by writing that side's
// button record, which the Triplet control then reads as it reads a player's.
//
// Stand-in until the opponent is built: its block holds only the level and the at-ease
// flag, SetCpuLevel keeps the level and ClearCpuState clears the block, and every other
// operation does nothing, so a CPU side's pieces fall untouched. The
// Triplet control already calls them at their three places (new piece, piece taken,
// each control frame). Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

// The CPU block of a play field; the opponent brings its other fields between these two.
struct CpuState {
  int32_t cpuLevel;
  uint8_t atEase;
};

// The whole CPU block cleared (the game set-up does this for every CPU side).
void ClearCpuState(PlayField& field);
// The level the side plays at; levels of 16 or more count modulo 16.
void SetCpuLevel(PlayField& field, int32_t level);
void ClearCpuPieceState(PlayField& field);
// Scores every placement of a piece of these three colours.
void AnalyseCpuBoard(PlayField& field, const int32_t (&colours)[3]);
void SelectCpuTarget(PlayField& field);
void PlanCpuMoves(PlayField& field);
void UpdateCpuAtEase(PlayField& field);
// Writes this frame's presses into g_SideButtons[field.side].
void DriveCpuButtons(PlayField& field);
