// MessageRing (see message_ring.h).
#include "netclient/pipe/message_ring.h"

#include <chrono>
#include <cstring>
#include <new>

int MessageRing::Push(const void* data, uint32_t length) {
  if (data == nullptr || length == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (CountLocked() >= kCapacity) return 0;
  // Widening to size_t before adding 1 keeps the sum from wrapping to 0 for a length of 0xFFFFFFFF
  // where size_t has 64 bits. The trailing () zeroes the block, and memcpy leaves its last byte
  // alone.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t{length} + 1]());
  if (!block) return 0;
  std::memcpy(block.get(), data, length);
  // Adding kSlots - 1 steps back by one without going below zero: head 0 becomes 7, and with tail
  // 0 CountLocked then gives (0 - 7) % 8 = 1.
  head_ = (head_ + kSlots - 1) % kSlots;
  slots_[head_].length = length;
  slots_[head_].block = std::move(block);
  changed_.notify_all();
  return 1;
}

std::span<const uint8_t> MessageRing::Peek() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The slot Pop will free next. The span outlives this lock, so it dangles once that Pop resets
  // the block.
  const Slot& slot = slots_[(tail_ + kSlots - 1) % kSlots];
  if (CountLocked() == 0 || slot.length == 0 || !slot.block) return {};
  return {slot.block.get(), slot.length};
}

int MessageRing::Pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (CountLocked() == 0) return 0;
  tail_ = (tail_ + kSlots - 1) % kSlots;
  slots_[tail_].block.reset();
  slots_[tail_].length = 0;
  changed_.notify_all();
  return 1;
}

uint32_t MessageRing::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountLocked();
}

namespace {

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

}  // namespace

bool MessageRing::WaitForMessage(uint32_t timeoutMs, const std::atomic<bool>* stop) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Taken under the lock, so a later Wake changes the number and ends the wait even if the ring
  // itself has not changed.
  const uint64_t wakeups = wakeups_;
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return CountLocked() != 0 || wakeups_ != wakeups || Stopped(stop); });
  return CountLocked() != 0;
}

bool MessageRing::WaitForRoom(uint32_t timeoutMs, const std::atomic<bool>* stop) const {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t wakeups = wakeups_;
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return CountLocked() < kCapacity || wakeups_ != wakeups || Stopped(stop); });
  // Tested afresh, so a wait ended by Wake, the flag or the time-out still reports whether there
  // is room.
  return CountLocked() < kCapacity;
}

bool MessageRing::WaitForEmpty(uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t wakeups = wakeups_;
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return CountLocked() == 0 || wakeups_ != wakeups; });
  return CountLocked() == 0;
}

void MessageRing::Wake() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted under the mutex, so a Wake cannot slip in between a waiter's test and its sleep.
  ++wakeups_;
  changed_.notify_all();
}
