// Coins and credits: the coin and credit state with its two pools, the credit task the
// cabinet manager creates (priority 0x1002001), and the start and join-in doors the
// screens use.
//
// Stand-ins until the coin and credit rules exist, each the least the screens rely on:
//   - pools: a player's pool is his own under COIN SETTING INDIVIDUAL when he has a
//     coin slot, else the shared pool 0. Once per frame the task books the coins the
//     board's counters gained since the last frame into the pools (the counters are
//     never decreased), and turns every GetCoinsPerCredit coins of a pool into a credit,
//     at most 9 credits; a service coin counts as a coin. Tests set a pool's coins and
//     credits directly (CoinCreditState::pools).
//   - TryJoinIn answers 0 (nobody joins) unless a test answers it through
//     SetTryJoinInStandIn.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

constexpr int32_t kMaxCredits = 9;

class CoinCreditState {
 public:
  // Which board coin counter (unit, slot) feeds the player's pool; -1, -1 for none.
  void AssignCoinSlot(int player, int unit, int slot);
  // The pool player p draws from under the current coin setting.
  int PoolOf(int player) const;

  struct Slot {
    int32_t unit = -1;
    int32_t slot = -1;
  };
  struct Pool {
    int32_t coins = 0;    // coins not yet a credit, service coins included
    int32_t credits = 0;  // 0..9
  };
  Slot coinSlots[2];
  Pool pools[2];
  int32_t counterSeen[2] = {-1, -1};  // each slot's counter at the last update; -1 unread
  int32_t coinEvents = 0;             // coins and service coins booked, not yet sounded
};

CoinCreditState& GetCoinCreditState();

// Coins per credit: the operator's COIN setting, or the registry's CoinCredit when that
// is 0.
int32_t GetCoinsPerCredit();

class GAME_CCreditTask : public QB_TaskNode {
 public:
  // Books new coins from the board, and sounds one coin event per frame (effect 9).
  int32_t Execute() override;
  int GetCoins(int player) const;    // coins of the player's pool
  int GetCredits(int player) const;  // credits of the player's pool
  // One service coin into the player's pool, unless it holds 9 credits already.
  void AddServiceCoin(int player);
  // Resets the player's game-data slot; the play clock stops once neither is in use.
  void ReleasePlayer(int player);
};

class GAMEJVS_CCreditTask final : public GAME_CCreditTask {};

class GAMEJVS_CCreditTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEJVS_CCreditTask; }
};

// During play: 1 when the idle player p has paid and entered the game as a challenger.
int TryJoinIn(int player, int hold);
// Replaces the stand-in's answer (null: 0 again).
void SetTryJoinInStandIn(int (*answer)(int player, int hold));
