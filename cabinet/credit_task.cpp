// Coins and credits; see credit_task.h.
#include "cabinet/credit_task.h"

void CoinCreditState::AssignCoinSlot(int player, int unit, int slot) {
  if (player != 0 && player != 1) return;
  coinSlots[player] = Slot{unit, slot};
}

CoinCreditState& GetCoinCreditState() {
  static CoinCreditState state;
  return state;
}
