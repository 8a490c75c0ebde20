// The coin and credit state: turns the coins the I/O board counts into credits and
// keeps the players' start and continue requests. Updated once per frame by the credit
// task (credit_task.h), which is its only door towards the screens.
//
// Coins stay on the board's counters until they are used. Each update reads the
// counters, books newly arrived coins (the game data's coin history, the daily income
// row, a save of the settings file) and, when coins are needed for a credit or a
// continue fee, asks the board to take that many off (CabinetIo::SubtractCoins).
// Credits are capped at 9; coins arriving at the cap are taken off without a credit.
//
// Two pools: player p's pool is p under COIN SETTING INDIVIDUAL when p has a coin
// counter, else the shared pool 0. A counter's reading and the board's count of coins
// still being subtracted from it are taken together (CabinetIo::IsSubtractPending), so
// that (reading - subtracting) is always the coins left: a subtraction step stays open
// until the board's count shows it, and coins that arrive meanwhile count against it.
//
// What the state knows of each counter (its last good reading, the coins being
// subtracted from it, the step and the coins asked off it for the step) is kept in the
// counters' record (coin_record.h) whenever it changes, and before a booking is saved.
// The first reading of each counter after a boot is measured against that record
// (LoadCoinCounterRecord): coins the board counted while nothing read it (a bus error,
// a restart) are booked then, and a subtraction left open is settled by the counts.
//
// Main thread only. GetCoinCreditState is the singleton, cleared on first use.
#pragma once

#include <cstdint>

constexpr int32_t kMaxCredits = 9;

// Answers of the start and continue operations (negative as signed values).
enum : int32_t {
  kCreditNoCredit = static_cast<int32_t>(0xF0000000),  // or no coins for the fee
  kCreditFeeNotConsumed = static_cast<int32_t>(0xF0000002),
  kCreditStartAlreadyRequested = static_cast<int32_t>(0xF0000004),
  kCreditConfirmWithoutStart = static_cast<int32_t>(0xF0000005),
  kCreditAlreadyPlaying = static_cast<int32_t>(0xF0000006),
  kCreditContinueWhilePlaying = static_cast<int32_t>(0xF0000007),
  kCreditTakenNotApplied = static_cast<int32_t>(0xF0000008),
  kCreditContinueAlreadyRequested = static_cast<int32_t>(0xF0000009),
  kCreditFeeNotCovered = static_cast<int32_t>(0xF000000A),
  kCreditConfirmWithoutContinue = static_cast<int32_t>(0xF000000B),
};

// Start state of a player.
enum : int32_t { kStartNone = 0, kStartRequested = 1, kStartConfirmed = 2, kStartContinue = 3 };
// Subtraction step of a pool: coins asked off its counter and not yet gone from the
// count. A credit step adds its credit when it closes; a dropping step takes coins
// arriving at the cap; a paid step carries coins already accounted for (a continue
// fee, or coins kept as service coins).
enum : int32_t { kStepNone = 0, kStepCredit = 1, kStepDropping = 2, kStepPaid = 3 };

class CoinCreditState {
 public:
  // Also forgets the counters' record loaded at boot (LoadCoinCounterRecord loads it).
  void Clear();
  // The next update takes a new baseline (coins on the counters then are not booked).
  void RequestResync();
  // The counter (unit, slot) feeding the player's pool; -1, -1 for none.
  void AssignCoinSlot(int player, int unit, int slot);
  // The per-frame update; answers 1.
  int Update();

  // Board coins and service coins of the player's pool (of both counters when shared).
  int GetCoins(int player) const;
  int GetCoinCount(int pool) const;  // board coins of the pool
  int GetCredits(int player) const;
  int GetCreditsRaw(int pool) const;
  int GetServiceCoins(int pool) const;
  int GetCoinInserted(int player) const;  // a coin was booked for the pool this frame
  int GetPendingCoinEvents() const { return coinEvents; }
  void ConsumeCoinEvent();

  // A credit above those already taken is taken (applied by the next update): 1; else 0.
  int TakeCredit(int player);
  bool IsCreditSettled(int player) const;
  // n more coins of continue fee, when the pool's coins cover them: 1; else 0.
  int TakeContinueFee(int player, int n);
  bool IsContinueFeeSettled(int player) const;
  bool HasCredit(int player) const;
  bool CanContinue(int player) const;

  int32_t RequestStart(int player);
  int32_t ConfirmStart(int player);
  int32_t RequestContinue(int player);
  int32_t ConfirmContinue(int player);
  int32_t ClearStart(int player);  // start state 0; answers 0

  // One service coin into the player's pool (pool 0 unless INDIVIDUAL with a second
  // counter), unless it holds 9 credits.
  void AddServiceCoin(int player);
  void AddServiceCoinAll();

  int PoolOf(int player) const;
  // INDIVIDUAL with a counter for player 2: each pool is its own.
  bool IsSeparate() const;

  // ---- the words, in order (pairs: pool 0, pool 1) ----
  int32_t baselineTaken;
  int32_t unit[2];  // coin counter of each pool; -1 none
  int32_t slot[2];
  int32_t boardCoins[2];    // the last good reading; -1 until the first one
  int32_t subtracting[2];   // coins the board still counts that are being subtracted
  int32_t step[2];          // kStep*
  int32_t credits[2];       // 0..9
  int32_t creditsTaken[2];  // taken by requests, applied by the next update
  int32_t serviceCoins[2];  // not yet used
  int32_t servicePrevious[2];
  int32_t startState[2];    // per player: kStart*
  int32_t feeToPay[2];      // continue fee not yet paid, in coins
  int32_t coinInserted[2];  // per pool: a coin was booked this frame
  int32_t coinEvents;       // not yet shown

 private:
  struct Rates;
  struct Fresh;
  enum class RecordKind { kGame, kTestMenu };
  bool ReadCounter(int pool);
  void TakeBaseline();
  void CheckBootRecord();
  void SettleFromRecord(int pool);
  void SettleRecordedSteps();
  void BookUnreadCoins(int pool, int32_t coins);
  void Record(RecordKind kind);
  void FollowCounters();
  Fresh ReadNewCoins();
  void BookCoins(const Rates& rates, const Fresh& fresh, int32_t prospective[2]);
  void BookService(const Rates& rates, const int32_t prospective[2]);
  bool Subtract(int pool, int32_t coins);
  int32_t NetBoard(int pool) const;
  int32_t Available(int pool) const;
  void PayRestFromCredits(int pool, int32_t rest, int32_t coinsPerCredit);
  void SubtractSeparate(const Rates& rates);
  void PayFeeSeparate(const Rates& rates, int pool);
  void DropAtCapSeparate(int pool);
  void BuyCreditSeparate(const Rates& rates, int pool);
  void SubtractShared(const Rates& rates);
  void PayFeeShared(const Rates& rates);
  void BuyCreditShared(const Rates& rates);
};
static_assert(sizeof(CoinCreditState) == 26 * 4);

CoinCreditState& GetCoinCreditState();

// At boot, before the coin state's first update: reads the counters' record the last
// run left ("D:counters.dat"), for the first reading of each counter. A record that is
// missing or does not pass its checks is logged with what it may cost, and the first
// readings are then taken as already booked.
void LoadCoinCounterRecord();

// Coins per credit: the operator's COIN setting, or the registry's CoinCredit while it
// is 0 ("DEFAULT"). 0 makes credits free.
int32_t GetCoinsPerCredit();
// Coins per continue: FEE for CONTINUE PLAY while COIN is set, else the coins per credit.
int32_t GetCoinsPerContinue();

// The test menu's exit: asks the board to take off every coin left on the counters;
// 1 once both are empty with nothing pending.
int FlushCoinCounters();
