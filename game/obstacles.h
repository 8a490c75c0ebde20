// Obstacles and attacks: what one side erases becomes an attack that first cancels the
// obstacles waiting on its own field and then, thrown at the opponent, falls there as
// obstacles after the opponent's next landing.
//
// Stand-ins until obstacles are built: AddAttack adds the whole amount to pendingAttack
// (nothing is ever incoming), no obstacle drop ever starts, and the per-frame attack
// and drop updates do nothing. Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

// Called when a Korvasel's clear is done, with its attack.
void AddAttack(PlayField& field, int32_t amount);
void UpdateAttack(PlayField& field);
void UpdateObstacleDrop(PlayField& field);
// Clears the obstacle drop block but for the scatter counter.
void ResetObstacleDrop(PlayField& field);
