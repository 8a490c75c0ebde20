// Obstacles and attacks; see obstacles.h. Stand-ins.
#include "game/obstacles.h"

#include "game/play_field.h"

void AddAttack(PlayField& field, int32_t amount) { field.attack.pendingAttack += amount; }

void UpdateAttack(PlayField& /*field*/) {}

void UpdateObstacleDrop(PlayField& /*field*/) {}

void ResetObstacleDrop(PlayField& field) {
  // The whole block is replaced by a default one, so the counter is read out first and written
  // back after the reset.
  const int32_t scatter = field.drop.scatterCounter;
  field.drop = ObstacleDropBlock{};
  field.drop.scatterCounter = scatter;
}
