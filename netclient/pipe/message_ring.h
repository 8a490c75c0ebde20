// MessageRing: the first-in first-out queue of whole pipe messages between an endpoint's
// reader or writer thread and its owner. Eight slots, of which at most seven hold a
// message; each message is copied into a zero-filled block one byte longer than the
// message, so every queued message is followed by a zero byte.
//
// Push fills the slot before head and moves head back; the oldest message sits before
// tail, where Peek looks and Pop frees. The ring has a lock of its own, taken inside
// every operation; the endpoint's ring locks (PipeEndpoint::LockRing) are held around
// sequences of them. A Peek'ed message stays valid until the one consumer pops it: the
// producers' pushes never touch the oldest slot. Waiters are woken by Push, Pop and Wake.
//
// A waiter that stops on a flag passes the flag to its wait: the wait reads it under
// the ring's lock, so a stopper that sets it and then calls Wake is never missed, and no
// thread's stop depends on its time-out (a clock that does not move never ends it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

class MessageRing {
 public:
  static constexpr uint32_t kSlots = 8;
  static constexpr uint32_t kCapacity = kSlots - 1;

  MessageRing() = default;
  MessageRing(const MessageRing&) = delete;
  MessageRing& operator=(const MessageRing&) = delete;

  // 1 when queued; 0 when seven messages wait, for an empty message (it could never be
  // peeked, and would block the ring), or when the block cannot be allocated.
  int Push(const void* data, uint32_t length);
  // The oldest message, or an empty span.
  std::span<const uint8_t> Peek() const;
  // Frees the oldest message; 1 when there was one.
  int Pop();
  uint32_t Count() const;

  // Wait up to timeoutMs for a message to be there / for room; true when there is. With
  // `stop`, the wait also ends once *stop is set (the setter calls Wake after it).
  bool WaitForMessage(uint32_t timeoutMs, const std::atomic<bool>* stop = nullptr) const;
  bool WaitForRoom(uint32_t timeoutMs, const std::atomic<bool>* stop = nullptr) const;
  // Wait up to timeoutMs for the ring to hold no message; true when it is empty.
  bool WaitForEmpty(uint32_t timeoutMs) const;
  // Wakes every waiter (used when the endpoint or its owner stops).
  void Wake() const;

 private:
  struct Slot {
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> block;
  };
  uint32_t CountLocked() const { return (tail_ - head_) % kSlots; }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Slot slots_[kSlots];
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  mutable uint64_t wakeups_ = 0;  // Wake calls, so that a waiter sees one
};
