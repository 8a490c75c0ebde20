// Coins and credits; see credit_task.h.
#include "cabinet/credit_task.h"

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"

namespace {

constexpr int32_t kCoinEffect = 9;

int (*g_TryJoinInStandIn)(int, int) = nullptr;

bool ValidPlayer(int player) { return player == 0 || player == 1; }

// Every GetCoinsPerCredit coins become a credit, up to the cap; with no price (free
// play) coins stay coins.
void ConvertCoins(CoinCreditState::Pool& pool, int32_t coinsPerCredit) {
  if (coinsPerCredit <= 0) return;
  while (pool.coins >= coinsPerCredit && pool.credits < kMaxCredits) {
    pool.coins -= coinsPerCredit;
    ++pool.credits;
  }
}

}  // namespace

void CoinCreditState::AssignCoinSlot(int player, int unit, int slot) {
  if (!ValidPlayer(player)) return;
  coinSlots[player] = Slot{unit, slot};
}

int CoinCreditState::PoolOf(int player) const {
  const bool individual = g_OperatorSettings.words[kSetCoinSetting] == kCoinIndividual;
  return individual && ValidPlayer(player) && coinSlots[player].unit >= 0 ? player : 0;
}

CoinCreditState& GetCoinCreditState() {
  static CoinCreditState state;
  return state;
}

int32_t GetCoinsPerCredit() {
  const uint32_t coin = g_OperatorSettings.words[kSetCoin];
  if (coin != 0) return static_cast<int32_t>(coin);
  const uint32_t* registry = GetCabinetLinks().coinCredit;
  return registry != nullptr ? static_cast<int32_t>(*registry) : 1;
}

// =================================================================================
// Credit task
// =================================================================================

int32_t GAME_CCreditTask::Execute() {
  CoinCreditState& coins = GetCoinCreditState();
  CabinetIo& io = GetCabinetIo();
  for (int player = 0; player < 2; ++player) {
    const CoinCreditState::Slot& slot = coins.coinSlots[player];
    if (slot.unit < 0) continue;
    const int reading = io.GetCoinCount(slot.unit, slot.slot);
    if (reading < 0) continue;  // not ready, or the counter reports a fault
    int32_t& seen = coins.counterSeen[player];
    if (seen >= 0 && reading > seen) {
      coins.pools[coins.PoolOf(player)].coins += reading - seen;
      coins.coinEvents += reading - seen;
    }
    seen = reading;
  }
  const int32_t k = GetCoinsPerCredit();
  for (CoinCreditState::Pool& pool : coins.pools) ConvertCoins(pool, k);
  if (coins.coinEvents > 0) {
    --coins.coinEvents;
    PlaySe(kCoinEffect);
  }
  return 0;
}

int GAME_CCreditTask::GetCoins(int player) const {
  const CoinCreditState& coins = GetCoinCreditState();
  return coins.pools[coins.PoolOf(player)].coins;
}

int GAME_CCreditTask::GetCredits(int player) const {
  const CoinCreditState& coins = GetCoinCreditState();
  return coins.pools[coins.PoolOf(player)].credits;
}

void GAME_CCreditTask::AddServiceCoin(int player) {
  CoinCreditState& coins = GetCoinCreditState();
  CoinCreditState::Pool& pool = coins.pools[coins.PoolOf(player)];
  if (pool.credits >= kMaxCredits) return;
  ++pool.coins;
  ++coins.coinEvents;
  ConvertCoins(pool, GetCoinsPerCredit());
}

void GAME_CCreditTask::ReleasePlayer(int player) {
  if (!ValidPlayer(player)) return;
  GameData& data = GetGameData();
  data.ResetPlayerSlot(data.players[player]);
  if (data.players[0].state == kSlotNone && data.players[1].state == kSlotNone) data.StopPlayTime();
}

int TryJoinIn(int player, int hold) {
  return g_TryJoinInStandIn != nullptr ? g_TryJoinInStandIn(player, hold) : 0;
}

void SetTryJoinInStandIn(int (*answer)(int, int)) { g_TryJoinInStandIn = answer; }
