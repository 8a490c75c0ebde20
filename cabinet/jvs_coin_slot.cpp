// One coin counter's rule; see jvs_coin_slot.h.
#include "cabinet/jvs_coin_slot.h"

#include <algorithm>
#include <cstdio>

#include "cabinet/coin_log.h"
#include "cabinet/kto_io.h"
#include "platform/log.h"

void JvsCoinSlot::Name(int node, int slot) {
  node_ = node;
  slot_ = slot;
}

void JvsCoinSlot::Reset() {
  const int node = node_;
  const int slot = slot_;
  *this = JvsCoinSlot{};
  Name(node, slot);
}

int JvsCoinSlot::Request(uint16_t coins) {
  if (pending_ != 0) return 0;
  pending_ = coins;
  guessedNotTaken_ = false;
  return 1;
}

uint16_t JvsCoinSlot::Word() const {
  if (status_ != 0) return static_cast<uint16_t>(status_ | (known_ ? believed_ : 0));
  return known_ ? believed_ : kCountUnknown;
}

uint16_t JvsCoinSlot::MayGo() const {
  const bool baseIsBelieved = known_ && lastKnown_ && last_ == believed_ && !hasCandidate_;
  return !inDoubt_ && baseIsBelieved ? pending_ : uint16_t{0};
}

void JvsCoinSlot::OnAnswered() {
  guessedNotTaken_ = false;
  if (pending_ == 0) return;
  believed_ = static_cast<uint16_t>(std::max(0, believed_ - pending_));
  pending_ = 0;
  inDoubt_ = false;
  hasCandidate_ = false;
}

void JvsCoinSlot::OnLost() {
  guessedNotTaken_ = false;
  if (pending_ == 0 || inDoubt_) return;
  // The decrement went out only with the last certain count believed (MayGo).
  inDoubt_ = true;
  base_ = last_;
  baseAt_ = lastAt_;
  impossible_ = 0;
  seenCount_ = 0;
}

void JvsCoinSlot::OnLateAnswer() {
  if (pending_ == 0 || !(inDoubt_ || guessedNotTaken_)) return;
  plat::DebugLog("jvs: node %d slot %d: decrement of %d %s: its own answer came late: taken\n", node_, slot_ + 1,
                 pending_, inDoubt_ ? "in doubt" : "guessed not taken");
  // The guess is now known, right or wrong: it no longer counts as one.
  if (guessedNotTaken_ && guessUndecidable_) --undecidable_;
  OnAnswered();
}

void JvsCoinSlot::NoteSeen(int count) {
  if (seenCount_ < kSeenKept) seen_[seenCount_] = static_cast<uint16_t>(count);
  ++seenCount_;
}

// The counts seen while in doubt, for the log line: "12 9 13" (and "..." past the first
// few).
const char* JvsCoinSlot::Seen(char* text, int size) const {
  int at = 0;
  text[0] = '\0';
  for (int i = 0; i < std::min(seenCount_, kSeenKept) && at < size; ++i) {
    at += std::snprintf(text + at, static_cast<size_t>(size - at), "%s%d", i == 0 ? "" : " ", seen_[i]);
  }
  if (seenCount_ > kSeenKept && at < size) std::snprintf(text + at, static_cast<size_t>(size - at), " ...");
  return text;
}

bool JvsCoinSlot::Settle(int count, Clock::time_point at) {
  const int amount = pending_;
  const long long windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - baseAt_).count();
  // At most this many coins can have been counted since the base.
  const long long possible = 1 + std::max(0LL, windowMs) / kCoinInterval.count();
  NoteSeen(count);
  char seen[64];
  const bool canBeTrue = count >= base_ - amount && count <= base_ + possible;
  if (!canBeTrue && ++impossible_ <= kMostImpossible) {
    plat::DebugLog(
        "jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms; counts seen "
        "%s): cannot be true, settles nothing\n",
        node_, slot_ + 1, amount, base_, count, windowMs, Seen(seen, sizeof seen));
    return false;
  }
  inDoubt_ = false;
  if (count < base_) {
    plat::DebugLog(
        "jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms; counts seen "
        "%s): taken\n",
        node_, slot_ + 1, amount, base_, count, windowMs, Seen(seen, sizeof seen));
    OnAnswered();
    return true;
  }
  // Taken while coins arrived would read count - (base - amount) coins in the window.
  const bool undecidable = count - (base_ - amount) <= possible;
  if (undecidable) ++undecidable_;
  guessedNotTaken_ = true;
  guessUndecidable_ = undecidable;
  CoinLog(
      "jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms; counts seen "
      "%s): not taken, sent again%s\n",
      node_, slot_ + 1, amount, base_, count, windowMs, Seen(seen, sizeof seen),
      undecidable ? " (undecidable: also a decrement taken while coins arrived)" : "");
  return true;
}

void JvsCoinSlot::OnCount(uint16_t word, Clock::time_point at) {
  status_ = word & kCoinStatusMask;
  if (status_ != 0) {  // no reading: nothing is borne out, a doubt waits for a readable count
    lastKnown_ = false;
    hasCandidate_ = false;
    return;
  }
  const int count = word & kCoinCountMask;
  // A count that cannot be true is no certain count at all: nothing is learnt from it.
  if (inDoubt_ && !Settle(count, at)) return;
  lastKnown_ = true;
  last_ = static_cast<uint16_t>(count);
  lastAt_ = at;
  Believe(count);
}

void JvsCoinSlot::Believe(int count) {
  if (!known_) {
    const bool borneOut = hasCandidate_ && count >= candidate_ && count - candidate_ <= kCoinsPerCycle;
    if (!borneOut) {
      candidate_ = static_cast<uint16_t>(count);
      hasCandidate_ = true;
      return;
    }
    known_ = true;
    believed_ = candidate_;
    hasCandidate_ = false;
  } else if (hasCandidate_) {
    const bool borneOut = candidate_ > believed_ ? count >= candidate_ : count < believed_;
    if (borneOut) believed_ = candidate_;
    hasCandidate_ = false;
  }
  if (count != believed_) {
    candidate_ = static_cast<uint16_t>(count);
    hasCandidate_ = true;
  }
}
