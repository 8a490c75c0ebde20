// One coin counter's rule; see jvs_coin_slot.h.
#include "cabinet/jvs_coin_slot.h"

#include <algorithm>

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

void JvsCoinSlot::OnAnswered(bool taken) {
  if (pending_ == 0 || !taken) return;
  believed_ = static_cast<uint16_t>(std::max(0, believed_ - pending_));
  pending_ = 0;
  inDoubt_ = false;
  hasCandidate_ = false;
}

void JvsCoinSlot::OnLost() {
  if (pending_ == 0 || inDoubt_) return;
  // The decrement went out only with the last certain count believed (MayGo).
  inDoubt_ = true;
  base_ = last_;
  baseAt_ = lastAt_;
}

void JvsCoinSlot::Settle(int count, Clock::time_point at) {
  const int amount = pending_;
  const long long windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - baseAt_).count();
  inDoubt_ = false;
  if (count < base_) {
    plat::DebugLog("jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms): taken\n",
                   node_, slot_ + 1, amount, base_, count, windowMs);
    OnAnswered(true);
    return;
  }
  // Taken while coins arrived would read count - (base - amount) coins in the window.
  const long long possible = 1 + windowMs / kCoinInterval.count();
  const bool undecidable = count - (base_ - amount) <= possible;
  if (undecidable) ++undecidable_;
  plat::DebugLog(
      "jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms): not taken, sent again%s\n",
      node_, slot_ + 1, amount, base_, count, windowMs,
      undecidable ? " (undecidable: also a decrement taken while coins arrived)" : "");
}

void JvsCoinSlot::OnCount(uint16_t word, Clock::time_point at) {
  status_ = word & kCoinStatusMask;
  if (status_ != 0) {  // no reading: nothing is borne out, a doubt waits for a readable count
    lastKnown_ = false;
    hasCandidate_ = false;
    return;
  }
  const int count = word & kCoinCountMask;
  if (inDoubt_) Settle(count, at);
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
