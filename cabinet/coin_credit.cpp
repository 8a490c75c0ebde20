// The coin and credit state; see coin_credit.h.
//
// Index
//   rates and pools
//   the counters' record: the last run's counters at this run's first readings
//   reading the counters, booking coins and service coins
//   subtraction: separate pools, the shared pool
//   queries, requests, service coins
//   flushing the counters
#include "cabinet/coin_credit.h"

#include <algorithm>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_record.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/log.h"

// =================================================================================
// Rates and pools
// =================================================================================

namespace {

constexpr int32_t kUnread = -1;  // board coins before a pool's first good reading

bool ValidPlayer(int player) { return player == 0 || player == 1; }
bool ValidPool(int pool) { return pool == 0 || pool == 1; }

int32_t CoinMode() { return GetGameData().settings.coinMode; }
bool IsFreeOrEvent(int32_t mode) {
  return mode == static_cast<int32_t>(kCoinFreePlay) || mode == static_cast<int32_t>(kCoinEventMode);
}

void RaiseCoinError() {
  if (uint32_t* errorCode = GetCabinetLinks().errorCode) *errorCode = 2;
}

// What the last run left in the counters' record, for this run's first readings:
// loaded at boot, checked against this run's counters at the first baseline, and used
// up counter by counter as each gives its first good reading.
struct BootRecord {
  bool usable = false;  // loaded, good, and (once checked) of these counters
  bool checked = false;
  CoinRecord record;
  bool waiting[2] = {false, false};  // the counter's first reading is still to come
  bool taken[2] = {false, false};    // the coins of its open step are gone from it
};
BootRecord g_boot;

// The record as last written (or as loaded at boot): a new one is written only when it
// differs. A write that failed is not tried again until the record changes.
struct WrittenRecord {
  bool has = false;
  CoinRecord record;
  bool hasFailed = false;
  CoinRecord failed;
};
WrittenRecord g_written;

// Coins asked off each counter for its open step: the state's words keep only those
// still being subtracted, and a shared step whose first counter already gave its coins
// needs them if the second one's are lost.
int32_t g_stepCoins[2] = {0, 0};

void ForgetCounterRecords() {
  g_boot = {};
  g_written = {};
  g_stepCoins[0] = g_stepCoins[1] = 0;
}

// Counters as the board numbers them (node and slot from 1), in the log.
int Shown(int32_t index) { return index + 1; }

// A daily row's date as one number; 0 for a cleared row.
int32_t DayKey(const uint32_t* row) {
  if (row[kRowYear] == 0 || row[kRowYear] > 9999 || row[kRowMonth] > 12 || row[kRowDay] > 31) return 0;
  return static_cast<int32_t>(row[kRowYear] * 10000 + row[kRowMonth] * 100 + row[kRowDay]);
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
  ForgetCounterRecords();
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
// The counters' record: the last run's counters at this run's first readings
// =================================================================================

namespace {

constexpr const char* kUnbookedLoss =
    "coins the board counted after the last run's last reading, if any, are credited without being booked, and a "
    "subtraction the last run left open gives no credit for coins the board took";

void BookUnsavedCoins();

const char* StepName(int32_t step) {
  switch (step) {
    case kStepCredit: return "a credit";
    case kStepDropping: return "coins at the credit cap";
    case kStepPaid: return "coins already paid for";
    default: return "nothing";
  }
}

}  // namespace

void LoadCoinCounterRecord() {
  g_boot = {};
  g_written = {};
  CoinRecord record;
  const CoinRecordCheck check = ReadCoinRecordFile(&record);
  if (check != CoinRecordCheck::kOk) {
    plat::DebugLog("coins: the counter record is %s: the first reading of each counter is taken as booked; %s\n",
                   DescribeCoinRecordCheck(check), kUnbookedLoss);
    return;
  }
  g_boot.usable = true;
  g_boot.record = record;
  g_written.has = true;
  g_written.record = record;
  BookUnsavedCoins();
}

namespace {

// The last run wrote the record of a booking and may have stopped before the settings
// file took the booking: the file's row of the record's date then counts fewer coins
// than the record says, and those coins (in the record's readings, so never counted
// again) are booked now. A row no longer in the file (rolled off, cleared) books
// nothing. The new count goes into the record before the save, as at any booking.
void BookUnsavedCoins() {
  CoinRecord& r = g_boot.record;
  if ((r.flags & kCoinRecordTestMenu) != 0 || r.bookedDay == 0) return;
  for (int row = 0; row < kDailyRows; ++row) {
    const uint32_t* daily = g_OperatorSettings.Row(row);
    if (DayKey(daily) != r.bookedDay) continue;
    const auto inFile = static_cast<int32_t>(daily[kRowCoins]);
    if (inFile >= r.bookedCoins) return;
    const int32_t coins = r.bookedCoins - inFile;
    plat::DebugLog(
        "coins: the last run's save of its last %d booked coins did not reach the settings file: they are "
        "booked now\n",
        coins);
    GetGameData().AddHistoryCoins(static_cast<uint32_t>(coins));
    AddDailyCoins(static_cast<uint32_t>(coins));
    r.bookedDay = DayKey(g_OperatorSettings.Row(0));
    r.bookedCoins = static_cast<int32_t>(g_OperatorSettings.Row(0)[kRowCoins]);
    if (WriteCoinRecordFile(r)) g_written.record = r;
    else g_written.has = false;
    SaveSettingsFile();
    return;
  }
}

}  // namespace

// The record must be of this run's counters and coin setting; the test menu books
// nothing (it only follows the counters and takes every coin off them at its exit), so a
// run that ended there leaves nothing to book.
void CoinCreditState::CheckBootRecord() {
  g_boot.checked = true;
  const CoinRecord& r = g_boot.record;
  if ((r.flags & kCoinRecordTestMenu) != 0) {
    plat::DebugLog(
        "coins: the last run ended in the test menu, which books no coin: the counters are taken as they are\n");
    g_boot.usable = false;
    return;
  }
  bool same = ((r.flags & kCoinRecordSeparate) != 0) == IsSeparate();
  for (int pool = 0; pool < 2; ++pool)
    same = same && r.counter[pool].unit == unit[pool] && r.counter[pool].slot == slot[pool];
  if (!same) {
    plat::DebugLog(
        "coins: the counter record is of other counters or another coin setting: the first reading of each "
        "counter is taken as booked; %s\n",
        kUnbookedLoss);
    g_boot.usable = false;
    return;
  }
  for (int pool = 0; pool < 2; ++pool) g_boot.waiting[pool] = unit[pool] >= 0;
}

// A counter's first good reading of the run, against what the last run knew of it.
// What the last run had booked and not seen leave is its last reading less the coins
// being subtracted; coins above that were counted while nothing read the counter (a
// bus error, a restart) and are booked now. An open subtraction is settled by the
// count: one below the reading it was asked at can only come after the board took its
// coins (a count never falls by itself); one at or above cannot tell a subtraction taken
// while as many coins arrived from one not taken, and is settled as not taken (its coins
// stay on the counter, booked), the guess that never books or credits a coin twice. A
// count below the level means the board lost its counts (a power cut): nothing is
// booked.
void CoinCreditState::SettleFromRecord(int pool) {
  if (!g_boot.usable || !g_boot.waiting[pool]) return;
  g_boot.waiting[pool] = false;
  const CoinCounterRecord& r = g_boot.record.counter[pool];
  const int32_t now = boardCoins[pool] - subtracting[pool];
  const int32_t s = r.subtracting;
  const int32_t level = r.reading - s;
  const int u = Shown(unit[pool]);
  const int k = Shown(slot[pool]);
  int32_t booked = now;
  if (r.reading < 0) {
    plat::DebugLog("coins: counter %d/%d had no reading in the last run: its %d coins are taken as booked\n", u, k, now);
  } else if (now < level) {
    plat::DebugLog(
        "coins: counter %d/%d reads %d, below the %d the last run had booked: the board lost its counts; "
        "coins it counted after the last run's last reading are not booked%s%s\n",
        u, k, now, level, r.stepCoins > 0 ? ", and the coins asked off it for " : "",
        r.stepCoins > 0 ? StepName(r.step) : "");
  } else if (s == 0) {
    booked = level;
    g_boot.taken[pool] = r.step != kStepNone && r.stepCoins > 0;
  } else if (now < r.reading) {
    booked = level;
    g_boot.taken[pool] = true;
    plat::DebugLog(
        "coins: counter %d/%d: subtraction of %d for %s open when the last run stopped, count %d before, %d "
        "now: taken\n",
        u, k, s, StepName(r.step), r.reading, now);
  } else {
    booked = level + s;
    plat::DebugLog(
        "coins: counter %d/%d: subtraction of %d for %s open when the last run stopped, count %d before, %d "
        "now: undecidable, settled as not taken (had the board taken it, its %d coins are lost)\n",
        u, k, s, StepName(r.step), r.reading, now, s);
  }
  if (now > booked) BookUnreadCoins(pool, now - booked);
  if (!g_boot.waiting[0] && !g_boot.waiting[1]) SettleRecordedSteps();
}

// Coins counted while nothing read the counter: booked as coins, without the coin
// sound (nobody is inserting them now); the record between the booking and its save,
// as for any coin (BookCoins).
void CoinCreditState::BookUnreadCoins(int pool, int32_t coins) {
  plat::DebugLog("coins: counter %d/%d: %d coins counted while nothing read it are booked\n", Shown(unit[pool]),
                 Shown(slot[pool]), coins);
  GetGameData().AddHistoryCoins(static_cast<uint32_t>(coins));
  AddDailyCoins(static_cast<uint32_t>(coins));
  Record(RecordKind::kGame);
  SaveSettingsFile();
}

// Once every counter gave its first reading: the last run's open credit step gives its
// credit when the board took all the coins asked for it. A shared step of which only
// one counter's coins were taken keeps those coins as service coins towards the next
// credit, as a payment half refused does. The other steps had their coins accounted for.
void CoinCreditState::SettleRecordedSteps() {
  const CoinRecord& r = g_boot.record;
  const int32_t k = GetGameData().settings.creditsPerFee;
  const bool separate = (r.flags & kCoinRecordSeparate) != 0;
  bool credit = false;
  bool whole = true;
  int32_t taken = 0;
  for (int pool = 0; pool < 2; ++pool) {
    const CoinCounterRecord& c = r.counter[pool];
    if (c.stepCoins <= 0 || c.step == kStepNone) continue;
    if (separate) {
      if (c.step == kStepCredit && g_boot.taken[pool]) {
        credits[pool] = std::min(credits[pool] + k, kMaxCredits);
        plat::DebugLog("coins: the credit of the last run's open subtraction is given (pool %d)\n", pool);
      }
      continue;
    }
    credit = credit || c.step == kStepCredit;
    if (g_boot.taken[pool]) {
      taken += c.stepCoins;
    } else {
      whole = false;
    }
  }
  if (separate || !credit || taken == 0) return;
  if (whole) {
    credits[0] = std::min(credits[0] + k, kMaxCredits);
    plat::DebugLog("coins: the credit of the last run's open subtraction is given\n");
    return;
  }
  serviceCoins[0] += taken;
  servicePrevious[0] += taken;  // coins, not service coins: never booked as service
  plat::DebugLog("coins: %d coins the last run's open subtraction took are kept towards the next credit\n", taken);
}

// The record of what the state knows now, written when it differs from the last one. A
// counter still waiting for its first reading keeps the last run's entry, so that a
// restart before that reading loses nothing. The test menu's record says only that it
// ran; while a counter waits it is not written, so the last run's entry survives.
// While the settings file is left alone (it could not be read at boot) this run's
// bookings are never saved, and the record is left alone with it: the record there
// still matches the file, so the next boot books what it can of this run's coins
// rather than taking them all as booked.
void CoinCreditState::Record(RecordKind kind) {
  if (GetSettingsFileState() == SettingsFileState::kUnreadable) return;
  CoinRecord r;
  r.flags = (IsSeparate() ? kCoinRecordSeparate : 0u) | (kind == RecordKind::kTestMenu ? kCoinRecordTestMenu : 0u);
  if (kind == RecordKind::kGame) {
    r.bookedDay = DayKey(g_OperatorSettings.Row(0));
    r.bookedCoins = static_cast<int32_t>(g_OperatorSettings.Row(0)[kRowCoins]);
  }
  for (int pool = 0; pool < 2; ++pool) {
    if (step[pool] == kStepNone) g_stepCoins[pool] = 0;
    CoinCounterRecord& c = r.counter[pool];
    if (g_boot.usable && g_boot.waiting[pool]) {
      if (kind == RecordKind::kTestMenu) return;
      c = g_boot.record.counter[pool];
      continue;
    }
    c.unit = unit[pool];
    c.slot = slot[pool];
    if (unit[pool] < 0) continue;
    c.reading = boardCoins[pool];
    c.subtracting = subtracting[pool];
    c.step = step[pool];
    c.stepCoins = g_stepCoins[pool];
  }
  if (g_written.has && r == g_written.record) return;
  if (g_written.hasFailed && r == g_written.failed) return;
  if (WriteCoinRecordFile(r)) {
    g_written.has = true;
    g_written.record = r;
    g_written.hasFailed = false;
  } else {
    g_written.hasFailed = true;
    g_written.failed = r;
  }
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
  if (reading == -2) RaiseCoinError();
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
  if (g_boot.usable && !g_boot.checked) CheckBootRecord();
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
    if (boardCoins[pool] == kUnread && g_boot.waiting[pool]) {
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
  g_stepCoins[pool] = coins;  // a step opens with its one subtraction per counter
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
    if (reading == -2) RaiseCoinError();
    const int pending = io.IsSubtractPending(state.unit[pool], state.slot[pool]);
    if (pending >= 0 && reading > pending) {
      io.SubtractCoins(state.unit[pool], state.slot[pool], static_cast<uint16_t>(reading - pending));
    }
    if (reading != 0 || pending != 0) clear = false;
  }
  return clear ? 1 : 0;
}
