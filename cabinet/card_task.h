// The per-player card-reader task (priorities 0x1007000 and 0x1007001).
//
// For now the least the engine's build needs: the task knows its reader (unit) and
// player and can be disabled, and reads no card. The reading sequence replaces the body
// behind the same names. Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

class GAMEKtoIO_CCardTask final : public QB_TaskNode {
 public:
  int32_t Execute() override { return 0; }
  // No board: the task never asks for a card.
  void Disable() { disabled = 1; }
  // Stand-ins until the reading sequence exists (it reads nothing yet, so there is
  // nothing to stop or forget): the credit task stops the reader at a game over and
  // forgets the card at a start.
  void RequestStop() {}
  void ClearCardData() {}

  int32_t unit = 0;    // the I/O unit whose reader the task uses
  int32_t player = 0;  // 0 or 1
  uint8_t disabled = 0;
};

class GAME_CCardTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEKtoIO_CCardTask; }
};
