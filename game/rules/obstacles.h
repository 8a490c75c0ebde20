// Obstacles and attacks: what one side erases becomes an attack that first cancels the
// obstacles waiting on its own field; the rest waits as pendingAttack until the side's
// character throws it. When the throw reaches the opponent, SendAttack hands it over:
// it first cancels the opponent's own pending attack, and what is left arrives as
// incomingObstacles. After the opponent's next landing the waiting obstacles fall, at
// most g_ObstacleDropRows rows at a time, into the columns NextScatterColumn chooses;
// they land on the first frame the field is not erasing or falling.
//
// The frame of play runs UpdateAttack and UpdateObstacleDrop for each played field;
// SendAttack comes from the thrown effect (in the drawing pass). Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

// Called when a Korvasel's clear is done, with its attack.
void AddAttack(PlayField& field, int32_t amount);
// The thrown attack reached `to`: from's whole pendingAttack moves over.
void SendAttack(PlayField& from, PlayField& to, int32_t amount);
void UpdateAttack(PlayField& field);

// Spawns n obstacles row by row (15 frames' wait for the first row, 3 more per row) and
// takes them off incomingObstacles, spawned or not.
void DropObstacles(PlayField& field, int32_t n);
// One falling obstacle rowOffset rows above its column's top; nothing when the pool is
// full or the column has no room left.
void SpawnObstacle(PlayField& field, int32_t rowOffset, int32_t delay);
void UpdateObstacleDrop(PlayField& field);
// Clears the obstacle drop block but for the scatter counter.
void ResetObstacleDrop(PlayField& field);

// The first level 0..5 whose threshold (g_JammerThresholds) the amount reaches; 5 when none.
int32_t PendingAttackLevel(const PlayField& field);
int32_t IncomingLevel(const PlayField& field);
