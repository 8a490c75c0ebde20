// The coin state's counters' record: what the last run left, measured against this
// run's first readings, and what this run knows, written as it changes. See
// coin_credit.h and coin_record.h.
//
// Index
//   shared state
//   loading at boot, and the save the last run did not finish
//   the first readings
//   writing the record
#include <algorithm>

#include "cabinet/coin_credit_local.h"
#include "cabinet/coin_log.h"
#include "cabinet/coin_record.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"

// =================================================================================
// Shared state
// =================================================================================

namespace {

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

// Counters as the board numbers them (node and slot from 1), in the log.
int Shown(int32_t index) { return index + 1; }

// A daily row's date as one number; 0 for a cleared row.
int32_t DayKey(const uint32_t* row) {
  if (row[kRowYear] == 0 || row[kRowYear] > 9999 || row[kRowMonth] > 12 || row[kRowDay] > 31) return 0;
  return static_cast<int32_t>(row[kRowYear] * 10000 + row[kRowMonth] * 100 + row[kRowDay]);
}

}  // namespace

void coinrecord::Forget() {
  g_boot = {};
  g_written = {};
  g_stepCoins[0] = g_stepCoins[1] = 0;
}

bool coinrecord::Awaits(int pool) { return g_boot.usable && g_boot.waiting[pool]; }

void coinrecord::NoteStepCoins(int pool, int32_t coins) { g_stepCoins[pool] = coins; }

// =================================================================================
// Loading at boot, and the save the last run did not finish
// =================================================================================

namespace {

constexpr const char* kUnbookedLoss =
    "coins the board counted after the last run's last reading, if any, are credited without being booked, and a "
    "subtraction the last run left open gives no credit for coins the board took";

void BookUnsavedCoins();
const char* Disagreement(const CoinRecord& r);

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
    CoinLog("coins: the counter record is %s: the first reading of each counter is taken as booked; %s\n",
            DescribeCoinRecordCheck(check), kUnbookedLoss);
    return;
  }
  // Its readings and open steps are believed only beside the settings file they were
  // written with: beside a later one they would book again, or credit again, what
  // that file already holds.
  if (const char* why = Disagreement(record)) {
    CoinLog("coins: the counter record is not believed: %s; the first reading of each counter is taken as booked; %s\n",
            why, kUnbookedLoss);
    return;
  }
  g_boot.usable = true;
  g_boot.record = record;
  g_written.has = true;
  g_written.record = record;
  BookUnsavedCoins();
}

namespace {

// Why the record does not agree with the settings file as loaded; null when it does.
// A record of the current layout is believed when the settings file's CRC-32 equals
// one of its two seals: the file as it stood when the record was written, or the file
// the save then due writes (that save landed). An unsealed one (the first layout) agrees
// where the file's rows show that no coin was booked after it and no step of it is
// open: the same count in its day's row and none in a newer row. The seals or rows of
// a file the boot could not read show nothing.
const char* Disagreement(const CoinRecord& r) {
  if (GetSettingsFileState() == SettingsFileState::kUnreadable) return "the settings file could not be read";
  if (r.version != kCoinRecordUnsealed) {
    const uint32_t seal = SettingsFileSeal();
    if (seal == r.fileSeal || seal == r.saveSeal) return nullptr;
    return "the settings file was saved after it (a copied or restored file)";
  }
  for (const CoinCounterRecord& c : r.counter) {
    if (c.step != kStepNone || c.subtracting != 0) {
      return "it is of the first layout, which cannot show that the subtraction open in it is not settled";
    }
  }
  bool agrees = r.bookedCoins == 0;  // a file without its day's row, and no coin anywhere
  for (int row = 0; row < kDailyRows; ++row) {
    const uint32_t* daily = g_OperatorSettings.Row(row);
    if (r.bookedDay != 0 && DayKey(daily) == r.bookedDay) {
      agrees = daily[kRowCoins] == static_cast<uint32_t>(r.bookedCoins);
      break;
    }
    if (daily[kRowCoins] != 0) {  // coins booked on a day after the record's
      agrees = false;
      break;
    }
  }
  if (agrees) return nullptr;
  return "it is of the first layout, and the settings file's rows do not show the coins it booked";
}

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
    // The record's count is not negative (CoinRecordFromBytes), so the difference fits.
    if (daily[kRowCoins] >= static_cast<uint32_t>(r.bookedCoins)) return;
    const auto coins = static_cast<int32_t>(static_cast<uint32_t>(r.bookedCoins) - daily[kRowCoins]);
    CoinLog(
        "coins: the last run's save of its last %d booked coins did not reach the settings file: they are "
        "booked now\n",
        coins);
    GetGameData().AddHistoryCoins(static_cast<uint32_t>(coins));
    AddDailyCoins(static_cast<uint32_t>(coins));
    r.bookedDay = DayKey(g_OperatorSettings.Row(0));
    r.bookedCoins = static_cast<int32_t>(g_OperatorSettings.Row(0)[kRowCoins]);
    r.fileSeal = SettingsFileSeal();
    r.saveSeal = SettingsSaveSeal();
    r.version = kCoinRecordVersion;
    if (WriteCoinRecordFile(r)) g_written.record = r;
    else g_written.has = false;
    SaveSettingsFile();
    return;
  }
}

}  // namespace

// =================================================================================
// The first readings
// =================================================================================

// The record must be of this run's counters and coin setting; the test menu books
// nothing (it only follows the counters and takes every coin off them at its exit), so a
// run that ended there leaves nothing to book.
void CoinCreditState::CheckBootRecord() {
  if (!g_boot.usable || g_boot.checked) return;
  g_boot.checked = true;
  const CoinRecord& r = g_boot.record;
  if ((r.flags & kCoinRecordTestMenu) != 0) {
    CoinLog("coins: the last run ended in the test menu, which books no coin: the counters are taken as they are\n");
    g_boot.usable = false;
    return;
  }
  bool same = ((r.flags & kCoinRecordSeparate) != 0) == IsSeparate();
  for (int pool = 0; pool < 2; ++pool)
    same = same && r.counter[pool].unit == unit[pool] && r.counter[pool].slot == slot[pool];
  if (!same) {
    CoinLog(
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
    CoinLog("coins: counter %d/%d had no reading in the last run: its %d coins are taken as booked\n", u, k, now);
  } else if (now < level) {
    CoinLog(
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
    CoinLog(
        "coins: counter %d/%d: subtraction of %d for %s open when the last run stopped, count %d before, %d "
        "now: taken\n",
        u, k, s, StepName(r.step), r.reading, now);
  } else {
    booked = level + s;
    CoinLog(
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
  CoinLog("coins: counter %d/%d: %d coins counted while nothing read it are booked\n", Shown(unit[pool]),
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
        CoinLog("coins: the credit of the last run's open subtraction is given (pool %d)\n", pool);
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
    CoinLog("coins: the credit of the last run's open subtraction is given\n");
    return;
  }
  serviceCoins[0] += taken;
  servicePrevious[0] += taken;  // coins, not service coins: never booked as service
  CoinLog("coins: %d coins the last run's open subtraction took are kept towards the next credit\n", taken);
}

// =================================================================================
// Writing the record
// =================================================================================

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
  r.fileSeal = SettingsFileSeal();
  r.saveSeal = SettingsSaveSeal();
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
