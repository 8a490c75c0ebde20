// Field pools, group states and field sounds: the per-frame steps that keep a board
// lively (pairs and groups pulsing, resting jewels twinkling, the labels over an erase,
// the drop trails of a hit, the bump of the field when obstacles land) and the field's
// sounds, which play only on the song's sixteenth steps. Main thread only; the label
// drawing runs inside the frame render.
#pragma once

#include <cstdint>
#include <span>

#include "game/rules/play_field.h"

namespace plat::gfx {
class Device;
}

// Hue in degrees of jewel colours 0..4.
extern const float g_JewelHues[kJewelColours];

// Plays the rotation sound on a new sixteenth step (an eighth from 140 BPM on).
void PlayFieldSounds(PlayField& field);
// Starts the bump when an obstacle landing asks for one, and steps it.
void UpdateLandingBump(PlayField& field);
// Ages every used cell and steps its twinkle (one random draw per cell per frame);
// during the Korvasel the erasing cells leave the board.
void UpdateCellIdle(PlayField& field);
// Pairs and groups of three or more take their pulsing states; an erasing cell keeps its own.
void UpdateGroupStates(PlayField& field);
// A label "N+" over the first cell of every erased group.
void MakeGroupLabels(PlayField& field);
void UpdateGroupLabels(PlayField& field);
void DrawGroupLabels(plat::gfx::Device* device, const PlayField& field);
// The head-up flashes the rules start: the grade pop-up of a judged drop press and the
// obstacle meter's flash on the field an attack reached.
enum : int32_t { kGradePopupBest = 0, kGradePopupGood = 1, kGradePopupBad = 2 };
void StartGradePopup(PlayField& field, int32_t grade);
void StartMeterFlash(PlayField& field);
// A trail from `from` to `to`; false when all nine are busy.
bool SpawnDropTrail(PlayField& field, int32_t colour, PointF from, PointF to);
// How close a column is to the top, at most 2 (negative for low columns).
int32_t ColumnDangerLevel(const PlayField& field, int32_t column);
// out.size() points on a circle round centre, evenly spaced from angle 0.
void RingOfPoints(PointF centre, std::span<PointF> out, float radius);
