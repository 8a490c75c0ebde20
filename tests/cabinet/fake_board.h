// An I/O board in the test's hands, for the coin rules: two units of four coin
// counters that behave as a real board's do, with the faults a test arms.
//
// A counter holds the coins on the board. What the game reads is the counter word as
// the last successful Update took it (status and count), as a board answers from its
// last exchange. A decrement the board accepts is carried out by the Update `lag`
// updates after the next one (lag 0: the next Update), and the board reports it in
// GetSubtractingCoins until an Update took a readable count without those coins.
//
// Faults: refusals of decrements (a test's function decides each), a one-at-a-time
// board that refuses while a decrement of that counter is in flight (as the JVS board
// does), failed updates (nothing exchanged, nothing taken), a board that is not ready
// (GetState 0), and a counter status (jam, disconnected, busy) reported from the next
// Update on. It records every decrement it accepted and counts those that asked for
// more coins than the counter had left.
//
// Main thread only; one test owns it through the facade (CabinetIo::Open).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "cabinet/kto_io.h"

namespace cabtest {

class FakeBoard final : public IKtoIO {
 public:
  struct Decrement {
    int coins;
    int updatesLeft;  // Updates before the one that carries it out
    bool carriedOut;
  };
  struct Counter {
    int coins = 0;                     // on the board
    int status = 0;                    // 0 normal, 1 jam, 2 disconnected, 3 busy: from the next Update
    uint16_t word = 0;                 // as the last Update took it
    std::deque<Decrement> decrements;  // accepted, not yet gone from a readable word
    // Coins on the board that no accepted decrement claims.
    int Unclaimed() const {
      int left = coins;
      for (const Decrement& d : decrements) {
        if (!d.carriedOut) left -= d.coins;
      }
      return left;
    }
  };
  struct Accepted {
    int unit, slot, coins;
  };

  explicit FakeBoard(int units = 1) : units_(units) {}

  // ---- the test's side ----
  void Insert(int unit, int slot, int coins) { counters[unit][slot].coins += coins; }
  Counter& At(int unit, int slot) { return counters[unit][slot]; }

  int lag = 0;
  bool oneAtATime = true;
  bool failUpdates = false;
  bool notReady = false;
  std::function<bool()> refuse;  // true: refuse this decrement
  std::vector<Accepted> accepted;
  int askedTooMany = 0;  // decrements beyond the unclaimed coins
  Counter counters[kBoardUnits][kCoinSlots];

  // ---- IKtoIO ----
  int Open() override { return 0; }
  int Close() override { return 0; }
  int GetState() override { return !updated_ || notReady ? 0 : 1; }
  int GetBoardCount() override { return units_; }
  int GetBoardInfo(int, uint32_t[5]) override { return 3; }
  int Update() override {
    if (failUpdates) return 6;
    updated_ = true;
    for (auto& unit : counters) {
      for (Counter& c : unit) Exchange(c);
    }
    return 0;
  }
  void Release() override { delete this; }
  int GetSwitches(int, uint8_t out[kSwitchRowBytes]) override {
    std::fill(out, out + kSwitchRowBytes, 0);
    return 0;
  }
  int GetAnalog(int) override { return 0; }
  int GetBoardConfig() override { return 1; }
  int GetCoinCount(int unit, int slot) override {
    if (!Valid(unit, slot)) return -1;
    const uint16_t word = counters[unit][slot].word;
    return (word & kCoinStatusMask) != 0 ? -1 : word & kCoinCountMask;
  }
  int GetCoinStatus(int unit, int slot) override { return Valid(unit, slot) ? counters[unit][slot].word >> 14 : 4; }
  int SubtractCoins(int unit, int slot, uint16_t count) override {
    if (unit < 0 || unit >= kBoardUnits) return 2;
    if (slot < 0 || slot >= kCoinSlots) return 1;
    Counter& c = counters[unit][slot];
    if (oneAtATime && !c.decrements.empty()) return 3;
    if (refuse && refuse()) return 3;
    if (count > c.Unclaimed()) ++askedTooMany;
    c.decrements.push_back({count, lag, false});
    accepted.push_back({unit, slot, count});
    return 0;
  }
  int GetSubtractState(int unit, int slot) override {
    if (unit < 0 || unit >= kBoardUnits) return 2;
    if (slot < 0 || slot >= kCoinSlots) return 1;
    return counters[unit][slot].decrements.empty() ? 0 : 3;
  }
  int GetSubtractingCoins(int unit, int slot) override {
    if (!Valid(unit, slot)) return -1;
    int coins = 0;
    for (const Decrement& d : counters[unit][slot].decrements) coins += d.coins;
    return coins;
  }
  int SendBoardValue(uint16_t) override { return 1; }
  int GetReaderBusy(int) override { return 0; }
  int GetReaderResult(int) override { return 0; }
  int CardStartDetect(int, uint32_t) override { return 4; }
  int CardGetDetectResult(int, uint32_t[4]) override { return 4; }
  int CardStartRead(int, const uint8_t*, uint32_t) override { return 4; }
  int CardGetReadResult(int, uint32_t[4]) override { return 4; }
  int CardStartDetectRead(int, uint32_t) override { return 4; }
  int CardFinish(int) override { return 0; }
  int CardCancel(int) override { return 4; }

 private:
  static bool Valid(int unit, int slot) { return unit >= 0 && unit < kBoardUnits && slot >= 0 && slot < kCoinSlots; }

  // Carries out the decrements that are due, then takes the word; a readable word
  // shows every decrement carried out so far.
  static void Exchange(Counter& c) {
    for (Decrement& d : c.decrements) {
      if (d.carriedOut) continue;
      if (d.updatesLeft > 0) {
        --d.updatesLeft;
        continue;
      }
      c.coins = std::max(0, c.coins - d.coins);
      d.carriedOut = true;
    }
    c.word = static_cast<uint16_t>(c.status << 14 | std::min(c.coins, static_cast<int>(kCoinCountMask)));
    if (c.status == 0) std::erase_if(c.decrements, [](const Decrement& d) { return d.carriedOut; });
  }

  int units_;
  bool updated_ = false;
};

}  // namespace cabtest
