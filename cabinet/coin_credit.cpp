// The coin and credit state; see coin_credit.h.
//
// Index
//   rates and pools
//   reading the counters, booking coins and service coins
//   subtraction: separate pools, the shared pool
//   queries, requests, service coins
//   flushing the counters
#include "cabinet/coin_credit.h"

#include <algorithm>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit_local.h"
#include "cabinet/coin_log.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"

// =================================================================================
// Rates and pools
// =================================================================================

namespace {

bool ValidPlayer(int player) { return player == 0 || player == 1; }
bool ValidPool(int pool) { return pool == 0 || pool == 1; }

int32_t CoinMode() { return GetGameData().settings.coinMode; }
bool IsFreeOrEvent(int32_t mode) {
  return mode == static_cast<int32_t>(kCoinFreePlay) || mode == static_cast<int32_t>(kCoinEventMode);
}

// The cause goes to the coin log once, as the error is raised; the counter stays in
// error and is read again every frame.
void RaiseCoinError(int unit, int slot) {
  uint32_t* errorCode = GetCabinetLinks().errorCode;
  if (errorCode == nullptr) return;
  if (*errorCode != 2)
    CoinLog("cabinet: COIN ERROR: coin counter %d/%d reads as jammed or in error\n", unit + 1, slot + 1);
  *errorCode = 2;
}

}  // namespace

// What one update works with, read once at its start.
struct CoinCreditState::Rates {
  int32_t coinsPerCredit;    // C
  int32_t coinsPerContinue;  // F
  int32_t creditsPerBuy;     // K
  int32_t mode;
  bool testMode;
  bool separate;
};

// New coins per pool found by this update's readings.
struct CoinCreditState::Fresh {
  int32_t coins[2] = {0, 0};
};

int32_t GetCoinsPerCredit() {
  const uint32_t coin = g_OperatorSettings.words[kSetCoin];
  if (coin != 0) return static_cast<int32_t>(coin);
  const uint32_t* registry = GetCabinetLinks().coinCredit;
  return registry != nullptr ? static_cast<int32_t>(*registry) : 1;
}

int32_t GetCoinsPerContinue() {
  if (g_OperatorSettings.words[kSetCoin] == 0) return GetCoinsPerCredit();
  return static_cast<int32_t>(g_OperatorSettings.words[kSetContinueFee]);
}

CoinCreditState& GetCoinCreditState() {
  static CoinCreditState state;
  return state;
}

void CoinCreditState::Clear() {
  *this = CoinCreditState{};
  coinrecord::Forget();
}

void CoinCreditState::RequestResync() { baselineTaken = 0; }

void CoinCreditState::AssignCoinSlot(int player, int counterUnit, int counterSlot) {
  if (!ValidPlayer(player)) return;
  unit[player] = counterUnit;
  slot[player] = counterSlot;
}

bool CoinCreditState::IsSeparate() const { return CoinMode() == static_cast<int32_t>(kCoinIndividual) && unit[1] >= 0; }

int CoinCreditState::PoolOf(int player) const {
  const bool own = CoinMode() == static_cast<int32_t>(kCoinIndividual) && ValidPlayer(player) && unit[player] >= 0;
  return own ? player : 0;
}

// Coins on the pool's counter not yet being subtracted.
int32_t CoinCreditState::NetBoard(int pool) const {
  if (unit[pool] < 0 || boardCoins[pool] == kUnread) return 0;
  return std::max(0, boardCoins[pool] - subtracting[pool]);
}

// What a pool could pay: its credits, its service coins and its counter's coins; the
// shared pool counts both counters.
int32_t CoinCreditState::Available(int pool) const {
  const int32_t c = GetCoinsPerCredit();
  if (IsSeparate()) return credits[pool] * c + serviceCoins[pool] + NetBoard(pool);
  return credits[0] * c + serviceCoins[0] + NetBoard(0) + NetBoard(1);
}

// =================================================================================
// Reading the counters, booking coins and service coins
// =================================================================================

// A reading and the board's count of coins being subtracted from it are taken
// together or not at all: a reading alone, or a count alone, would make coins that are
// leaving look like coins arriving. A counter with no reading (not ready, busy,
// disconnected, jammed) keeps its last good one.
bool CoinCreditState::ReadCounter(int pool) {
  CabinetIo& io = GetCabinetIo();
  const int reading = io.GetCoinCount(unit[pool], slot[pool]);
  if (reading == -2) RaiseCoinError(unit[pool], slot[pool]);
  if (reading < 0) return false;
  const int pending = io.IsSubtractPending(unit[pool], slot[pool]);
  if (pending < 0) return false;
  boardCoins[pool] = reading;
  subtracting[pool] = pending;
  return true;
}

// The first update takes what is on the counters as already booked, both counters in
// every coin mode (a restart must not book the coins left on the second counter again),
// but for what the counters' record shows the last run did not book (SettleFromRecord).
// A counter without a reading then takes its baseline from its first good one.
void CoinCreditState::TakeBaseline() {
  CheckBootRecord();
  for (int pool = 0; pool < 2; ++pool) {
    if (unit[pool] < 0) continue;
    if (!ReadCounter(pool)) {
      boardCoins[pool] = kUnread;
      continue;
    }
    SettleFromRecord(pool);
  }
  baselineTaken = 1;
}

// The test menu only shows the counters; nothing is booked or converted. A counter's
// first reading of the run is still measured against the record: the coins the last run
// did not book were inserted before the menu.
void CoinCreditState::FollowCounters() {
  for (int pool = 0; pool < 2; ++pool) {
    if (unit[pool] < 0) continue;
    if (boardCoins[pool] == kUnread && coinrecord::Awaits(pool)) {
      if (ReadCounter(pool)) SettleFromRecord(pool);
      continue;
    }
    const int reading = GetCabinetIo().GetCoinCount(unit[pool], slot[pool]);
    if (reading >= 0) boardCoins[pool] = reading;
  }
}

CoinCreditState::Fresh CoinCreditState::ReadNewCoins() {
  Fresh fresh;
  for (int pool = 0; pool < 2; ++pool) {
    coinInserted[pool] = 0;
    if (unit[pool] < 0) continue;
    const bool hadBaseline = boardCoins[pool] != kUnread;
    const int32_t lastReading = boardCoins[pool];
    int32_t previous = boardCoins[pool] - subtracting[pool];
    if (!ReadCounter(pool)) continue;
    if (!hadBaseline) {
      SettleFromRecord(pool);
      previous = boardCoins[pool] - subtracting[pool];
    }
    // A count word that sat at its cap and still does shows neither the coins that
    // arrive nor those taken off: a decrement that ended there would read as its coins
    // arriving again.
    if (lastReading == kCoinCountMask && boardCoins[pool] == kCoinCountMask) continue;
    fresh.coins[pool] = std::max(0, boardCoins[pool] - subtracting[pool] - previous);
  }
  return fresh;
}

// New coins are booked pool by pool; a coin event (the coin sound) is raised while the
// pool is below the cap, counting the credits the coins seen so far will make.
void CoinCreditState::BookCoins(const Rates& rates, const Fresh& fresh, int32_t prospective[2]) {
  GameData& data = GetGameData();
  // Both counters' coins are booked, then the record takes the readings and the daily
  // row's count with them, then the file is saved: whichever of the two writes a
  // restart cuts off, the next boot books these coins once (LoadCoinCounterRecord).
  if (fresh.coins[0] + fresh.coins[1] > 0) {
    for (const int32_t n : fresh.coins) {
      if (n <= 0) continue;
      data.AddHistoryCoins(static_cast<uint32_t>(n));
      AddDailyCoins(static_cast<uint32_t>(n));
    }
    Record(RecordKind::kGame);
    SaveSettingsFile();
  }
  int32_t sum = 0;
  for (int pool = 0; pool < 2; ++pool) {
    const int32_t n = fresh.coins[pool];
    if (n > 0) {
      const bool below = rates.separate ? credits[pool] < kMaxCredits
                                        : credits[0] + prospective[0] < kMaxCredits && !IsFreeOrEvent(rates.mode);
      if (below) {
        ++coinEvents;
        coinInserted[rates.separate ? pool : 0] = 1;
      }
    }
    const bool closing = step[pool] == kStepCredit && subtracting[pool] == 0;
    if (rates.separate) {
      if (n >= rates.coinsPerCredit || closing) prospective[pool] += rates.creditsPerBuy;
      continue;
    }
    sum += n;
    if (sum >= rates.coinsPerCredit) {
      prospective[0] += rates.creditsPerBuy;
      sum -= rates.coinsPerCredit;
    } else if (closing) {
      prospective[0] += rates.creditsPerBuy;
    }
  }
}

void CoinCreditState::BookService(const Rates& rates, const int32_t prospective[2]) {
  GameData& data = GetGameData();
  for (int pool = 0; pool < (rates.separate ? 2 : 1); ++pool) {
    const int32_t n = serviceCoins[pool] - servicePrevious[pool];
    if (n <= 0) continue;
    data.AddHistoryService(static_cast<uint32_t>(n));
    AddDailyService(static_cast<uint32_t>(n));
    SaveSettingsFile();
    const bool below = rates.separate ? credits[pool] + prospective[pool] < kMaxCredits
                                      : credits[0] + prospective[0] < kMaxCredits && !IsFreeOrEvent(rates.mode);
    if (below) {
      ++coinEvents;
      coinInserted[pool] = 1;
    }
  }
}

int CoinCreditState::Update() {
  GameData& data = GetGameData();
  Rates rates{};
  rates.coinsPerCredit = GetCoinsPerCredit();
  rates.coinsPerContinue = GetCoinsPerContinue();
  rates.creditsPerBuy = data.settings.creditsPerFee;
  rates.mode = data.settings.coinMode;
  rates.testMode = data.scene == kSceneTestMenu;
  rates.separate = IsSeparate();

  if (baselineTaken == 0) {
    TakeBaseline();
    Record(RecordKind::kGame);
    return 1;
  }
  if (rates.testMode) {
    FollowCounters();
    Record(RecordKind::kTestMenu);
    return 1;
  }
  const Fresh fresh = ReadNewCoins();
  int32_t prospective[2] = {0, 0};
  BookCoins(rates, fresh, prospective);
  BookService(rates, prospective);
  for (int pool = 0; pool < 2; ++pool) {
    credits[pool] -= creditsTaken[pool];
    creditsTaken[pool] = 0;
  }
  if (rates.separate) {
    SubtractSeparate(rates);
  } else {
    SubtractShared(rates);
  }
  // Service coins added from here on are new at the next update; coins moved into
  // service coins by this update (change of a fee, coins held back) are not.
  servicePrevious[0] = serviceCoins[0];
  servicePrevious[1] = serviceCoins[1];
  Record(RecordKind::kGame);
  return 1;
}

// =================================================================================
// Subtraction
// =================================================================================

// Asks the board to take coins off the pool's counter; taking none needs no board.
bool CoinCreditState::Subtract(int pool, int32_t coins) {
  if (coins <= 0) return true;
  if (unit[pool] < 0) return false;
  if (GetCabinetIo().SubtractCoins(unit[pool], slot[pool], static_cast<uint16_t>(coins)) != 1) return false;
  subtracting[pool] += coins;
  coinrecord::NoteStepCoins(pool, coins);
  return true;
}

// The part of a fee the counters could not give is paid from the credits; what is left
// of the credit that was broken stays as service coins.
void CoinCreditState::PayRestFromCredits(int pool, int32_t rest, int32_t coinsPerCredit) {
  if (coinsPerCredit <= 0) return;
  const int32_t value = credits[pool] * coinsPerCredit - rest;
  credits[pool] = value / coinsPerCredit;
  serviceCoins[pool] += value % coinsPerCredit;
}

// A step in flight closes once the board's count shows its coins gone: a credit step
// adds its credit then; the others have accounted for their coins already. A fee is
// reduced by each payment the board accepts, so a fee asked while a step is in flight
// (a credit's coins leaving, another player's fee being paid) is still owed whole.
void CoinCreditState::SubtractSeparate(const Rates& rates) {
  for (int pool = 0; pool < 2; ++pool) {
    if (step[pool] != kStepNone) {
      if (subtracting[pool] != 0) continue;
      if (step[pool] == kStepCredit) credits[pool] = std::min(credits[pool] + rates.creditsPerBuy, kMaxCredits);
      step[pool] = kStepNone;
      continue;
    }
    if (feeToPay[pool] > 0) {
      PayFeeSeparate(rates, pool);
    } else if (credits[pool] >= kMaxCredits) {
      DropAtCapSeparate(pool);
    } else {
      BuyCreditSeparate(rates, pool);
    }
  }
}

void CoinCreditState::PayFeeSeparate(const Rates& rates, int pool) {
  int32_t& fee = feeToPay[pool];
  int32_t& service = serviceCoins[pool];
  if (Available(pool) < fee) return;
  if (service >= fee) {
    service -= fee;
    fee = 0;
    return;
  }
  const int32_t owed = fee - service;
  const int32_t board = NetBoard(pool);
  if (!Subtract(pool, std::min(owed, board))) return;
  service = 0;
  fee = 0;
  step[pool] = kStepPaid;
  if (owed > board) PayRestFromCredits(pool, owed - board, rates.coinsPerCredit);
}

void CoinCreditState::DropAtCapSeparate(int pool) {
  if (serviceCoins[pool] + NetBoard(pool) == 0) return;
  serviceCoins[pool] = 0;
  if (Subtract(pool, NetBoard(pool))) step[pool] = kStepDropping;
}

void CoinCreditState::BuyCreditSeparate(const Rates& rates, int pool) {
  const int32_t c = rates.coinsPerCredit;
  int32_t& service = serviceCoins[pool];
  if (service + NetBoard(pool) < c) return;
  if (service >= c) {
    service -= c;
    credits[pool] = std::min(credits[pool] + rates.creditsPerBuy, kMaxCredits);
    return;
  }
  // The service coins go into the credit only once the board took the rest: a refused
  // subtraction keeps them for the next try.
  if (Subtract(pool, c - service)) {
    service = 0;
    step[pool] = kStepCredit;
  }
}

void CoinCreditState::SubtractShared(const Rates& rates) {
  if (step[0] != kStepNone || step[1] != kStepNone) {
    if (subtracting[0] != 0 || subtracting[1] != 0) return;
    if (step[0] == kStepCredit || step[1] == kStepCredit) {
      credits[0] = std::min(credits[0] + rates.creditsPerBuy, kMaxCredits);
    }
    step[0] = step[1] = kStepNone;
    return;
  }
  if (feeToPay[0] > 0) {
    PayFeeShared(rates);
  } else if (credits[0] >= kMaxCredits) {
    if (serviceCoins[0] + NetBoard(0) + NetBoard(1) == 0) return;
    serviceCoins[0] = 0;
    if (!Subtract(0, NetBoard(0))) return;
    step[0] = kStepDropping;
    if (Subtract(1, NetBoard(1))) step[1] = kStepDropping;
  } else {
    BuyCreditShared(rates);
  }
}

// The shared pool pays from counter 0 first, then counter 1, then its credits. What
// one counter gave stays paid when the other refuses; the rest is still owed.
void CoinCreditState::PayFeeShared(const Rates& rates) {
  int32_t& fee = feeToPay[0];
  int32_t& service = serviceCoins[0];
  if (Available(0) < fee) return;
  if (service >= fee) {
    service -= fee;
    fee = 0;
    return;
  }
  const int32_t board0 = NetBoard(0);
  const int32_t fromFirst = std::min(fee - service, board0);
  if (!Subtract(0, fromFirst)) return;
  fee -= service + fromFirst;
  service = 0;
  step[0] = kStepPaid;
  if (fee == 0) return;
  const int32_t fromSecond = std::min(fee, NetBoard(1));
  if (!Subtract(1, fromSecond)) return;
  fee -= fromSecond;
  step[1] = kStepPaid;
  if (fee > 0) PayRestFromCredits(0, fee, rates.coinsPerCredit);
  fee = 0;
}

void CoinCreditState::BuyCreditShared(const Rates& rates) {
  const int32_t c = rates.coinsPerCredit;
  int32_t& service = serviceCoins[0];
  const int32_t board0 = NetBoard(0);
  if (service + board0 + NetBoard(1) < c) return;
  if (service >= c) {
    service -= c;
    step[0] = kStepCredit;  // the credit is added when the step closes, next update
    return;
  }
  const int32_t need = c - service;
  if (need <= board0) {
    if (Subtract(0, need)) {
      service = 0;
      step[0] = kStepCredit;
    }
    return;
  }
  if (!Subtract(0, board0)) return;
  if (Subtract(1, need - board0)) {
    service = 0;
    step[0] = step[1] = kStepCredit;
    return;
  }
  // Counter 0 gave its coins and counter 1 refused: no credit is whole. The coins
  // taken off counter 0 are held as service coins until the next try.
  if (board0 == 0) return;
  service += board0;
  step[0] = kStepPaid;
}

// =================================================================================
// Queries, requests, service coins
// =================================================================================

int CoinCreditState::GetCoins(int player) const {
  if (!ValidPlayer(player)) return 0;
  if (IsSeparate()) {
    const int pool = PoolOf(player);
    return GetCoinCount(pool) + serviceCoins[pool];
  }
  return serviceCoins[0] + GetCoinCount(0) + GetCoinCount(1);
}

int CoinCreditState::GetCoinCount(int pool) const {
  return ValidPool(pool) && unit[pool] >= 0 ? std::max(0, boardCoins[pool]) : 0;
}

int CoinCreditState::GetCredits(int player) const { return ValidPlayer(player) ? credits[PoolOf(player)] : 0; }
int CoinCreditState::GetCreditsRaw(int pool) const { return ValidPool(pool) ? credits[pool] : 0; }
int CoinCreditState::GetServiceCoins(int pool) const { return ValidPool(pool) ? serviceCoins[pool] : 0; }
int CoinCreditState::GetCoinInserted(int player) const {
  return ValidPlayer(player) ? coinInserted[PoolOf(player)] : 0;
}

void CoinCreditState::ConsumeCoinEvent() { --coinEvents; }

int CoinCreditState::TakeCredit(int player) {
  if (!ValidPlayer(player)) return 0;
  const int pool = PoolOf(player);
  if (credits[pool] <= creditsTaken[pool]) return 0;
  ++creditsTaken[pool];
  return 1;
}

bool CoinCreditState::IsCreditSettled(int player) const {
  return ValidPlayer(player) && creditsTaken[PoolOf(player)] == 0;
}

int CoinCreditState::TakeContinueFee(int player, int n) {
  if (!ValidPlayer(player)) return 0;
  const int pool = PoolOf(player);
  if (Available(pool) < creditsTaken[pool] * GetCoinsPerCredit() + feeToPay[pool] + n) return 0;
  feeToPay[pool] += n;
  return 1;
}

bool CoinCreditState::IsContinueFeeSettled(int player) const {
  return ValidPlayer(player) && feeToPay[PoolOf(player)] == 0;
}

bool CoinCreditState::HasCredit(int player) const {
  if (!ValidPlayer(player)) return false;
  const int pool = PoolOf(player);
  return credits[pool] > creditsTaken[pool];
}

bool CoinCreditState::CanContinue(int player) const {
  if (!ValidPlayer(player)) return false;
  const int32_t c = GetCoinsPerCredit();
  const int32_t f = GetCoinsPerContinue();
  if (f == c) return HasCredit(player);
  const int pool = PoolOf(player);
  return Available(pool) >= creditsTaken[pool] * c + feeToPay[pool] + f;
}

int32_t CoinCreditState::RequestStart(int player) {
  if (!ValidPlayer(player)) return kCreditNoCredit;
  int32_t& state = startState[player];
  if (state == kStartConfirmed) return kCreditAlreadyPlaying;
  if (state == kStartRequested) return kCreditStartAlreadyRequested;
  if (!IsFreeOrEvent(CoinMode()) && TakeCredit(player) == 0) return kCreditNoCredit;
  state = kStartRequested;
  return 1;
}

int32_t CoinCreditState::ConfirmStart(int player) {
  if (!ValidPlayer(player)) return kCreditConfirmWithoutStart;
  int32_t& state = startState[player];
  if (state == kStartConfirmed) return kCreditAlreadyPlaying;
  if (state != kStartRequested) return kCreditConfirmWithoutStart;
  if (!IsFreeOrEvent(CoinMode()) && !IsCreditSettled(player)) return kCreditTakenNotApplied;
  state = kStartConfirmed;
  return 2;
}

int32_t CoinCreditState::RequestContinue(int player) {
  if (!ValidPlayer(player)) return kCreditNoCredit;
  int32_t& state = startState[player];
  if (state == kStartConfirmed) return kCreditContinueWhilePlaying;
  if (state == kStartContinue) return kCreditContinueAlreadyRequested;
  if (!IsFreeOrEvent(CoinMode())) {
    const int32_t f = GetCoinsPerContinue();
    if (f == GetCoinsPerCredit()) {
      if (TakeCredit(player) == 0) return kCreditNoCredit;
    } else if (TakeContinueFee(player, f) == 0) {
      return kCreditFeeNotCovered;
    }
  }
  state = kStartContinue;
  return 3;
}

int32_t CoinCreditState::ConfirmContinue(int player) {
  if (!ValidPlayer(player)) return kCreditConfirmWithoutContinue;
  int32_t& state = startState[player];
  if (state == kStartConfirmed) return kCreditAlreadyPlaying;
  if (state != kStartContinue) return kCreditConfirmWithoutContinue;
  if (!IsFreeOrEvent(CoinMode())) {
    const bool byCredit = GetCoinsPerContinue() == GetCoinsPerCredit();
    if (byCredit && !IsCreditSettled(player)) return kCreditTakenNotApplied;
    if (!byCredit && !IsContinueFeeSettled(player)) return kCreditFeeNotConsumed;
  }
  state = kStartConfirmed;
  return 2;
}

int32_t CoinCreditState::ClearStart(int player) {
  if (ValidPlayer(player)) startState[player] = kStartNone;
  return 0;
}

void CoinCreditState::AddServiceCoin(int player) {
  if (!ValidPlayer(player)) return;
  const int pool = IsSeparate() ? player : 0;
  if (credits[pool] < kMaxCredits) ++serviceCoins[pool];
}

void CoinCreditState::AddServiceCoinAll() {
  for (int pool = 0; pool < (IsSeparate() ? 2 : 1); ++pool) {
    if (credits[pool] < kMaxCredits) ++serviceCoins[pool];
  }
}

// =================================================================================
// Flushing the counters
// =================================================================================

int FlushCoinCounters() {
  const CoinCreditState& state = GetCoinCreditState();
  CabinetIo& io = GetCabinetIo();
  bool clear = true;
  for (int pool = 0; pool < 2; ++pool) {
    if (state.unit[pool] < 0) continue;
    const int reading = io.GetCoinCount(state.unit[pool], state.slot[pool]);
    if (reading == -2) RaiseCoinError(state.unit[pool], state.slot[pool]);
    const int pending = io.IsSubtractPending(state.unit[pool], state.slot[pool]);
    if (pending >= 0 && reading > pending) {
      io.SubtractCoins(state.unit[pool], state.slot[pool], static_cast<uint16_t>(reading - pending));
    }
    if (reading != 0 || pending != 0) clear = false;
  }
  return clear ? 1 : 0;
}
