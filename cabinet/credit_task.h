// Coins and credits: the coin-slot assignment of the coin and credit state, and the
// credit task the cabinet manager creates (priority 0x1002001).
//
// For now the least the engine's build needs: the slot assignment is recorded and the
// task runs without counting anything (no coin, credit or start is ever reported). The
// coin update and the credit rules replace these bodies behind the same names.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

class CoinCreditState {
 public:
  // Which board coin counter (unit, slot) feeds the player's pool; -1, -1 for none.
  void AssignCoinSlot(int player, int unit, int slot);

  struct Slot {
    int32_t unit = -1;
    int32_t slot = -1;
  };
  Slot coinSlots[2];
};

CoinCreditState& GetCoinCreditState();

class GAME_CCreditTask : public QB_TaskNode {
 public:
  int32_t Execute() override { return 0; }
  int GetCoins(int /*player*/) const { return 0; }
  int GetCredits(int /*player*/) const { return 0; }
};

class GAMEJVS_CCreditTask final : public GAME_CCreditTask {};

class GAMEJVS_CCreditTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEJVS_CCreditTask; }
};
