// The service's timer queue (see timer.h).
#include "service/src/timer.h"

#include <chrono>
#include <system_error>

#include "platform/win/time.h"

namespace {

int64_t MonotonicMs() { return plat::QueryCounter() / 1'000'000; }

// With a clock of our own we cannot sleep until a deadline of its time: the thread
// looks at it again at least this often.
constexpr int64_t kForeignClockPollMs = 20;

}  // namespace

int CTimer::Start(Callback callback, void* user, Clock clock, TimerDrive drive) {
  std::unique_lock lock(m_slotLock);
  if (m_started || callback == nullptr) return 0;
  m_callback = callback;
  m_user = user;
  m_clock = clock != nullptr ? clock : &MonotonicMs;
  m_stop = false;
  // Stop does not clear this flag, so a timer that was started and then stopped cannot be started
  // again.
  m_started = true;
  if (drive == TimerDrive::kOwnThread) {
    try {
      // The new thread first needs the slot lock held here, so it does no work before Start has
      // returned.
      m_thread = std::thread(&CTimer::ThreadLoop, this);
    } catch (const std::system_error&) {
      m_started = false;
      return 0;
    }
  }
  return 1;
}

void CTimer::Stop() {
  {
    std::lock_guard lock(m_slotLock);
    m_stop = true;
    for (Slot& slot : m_slots) slot = Slot{};
  }
  m_changed.notify_all();
  // The slot lock is released by now, because the thread needs it to see m_stop. An action that
  // calls Stop runs on the timer thread itself, which cannot join itself, so the join is skipped.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

int64_t CTimer::Now() const { return m_clock != nullptr ? m_clock() : MonotonicMs(); }

int CTimer::AddTimer(uint32_t id, uint64_t dueMs, uint64_t periodMs) {
  {
    std::lock_guard lock(m_slotLock);
    if (!m_started || m_stop) return 0;
    Slot* free = nullptr;
    for (Slot& slot : m_slots) {
      // The scan goes on after a free slot is found, since the same id may sit in a later slot.
      if (slot.used && slot.id == id) return 0;
      if (!slot.used && free == nullptr) free = &slot;
    }
    if (free == nullptr) return 0;
    *free = Slot{true, true, id, Now() + static_cast<int64_t>(dueMs), periodMs};
  }
  // Wakes the thread to work out its wait again; otherwise a timer due sooner than the current
  // deadline would fire late.
  m_changed.notify_all();
  return 1;
}

// An id that TakeDue has already handed out still gets its action, even after this returns 1.
int CTimer::DeleteTimer(uint32_t id) {
  std::lock_guard lock(m_slotLock);
  for (Slot& slot : m_slots) {
    if (slot.used && slot.id == id) {
      slot = Slot{};
      return 1;
    }
  }
  return 0;
}

bool CTimer::HasTimer(uint32_t id) const {
  std::lock_guard lock(m_slotLock);
  for (const Slot& slot : m_slots) {
    if (slot.used && slot.id == id) return true;
  }
  return false;
}

std::optional<int64_t> CTimer::DueAt(uint32_t id) const {
  std::lock_guard lock(m_slotLock);
  for (const Slot& slot : m_slots) {
    if (slot.used && slot.id == id && slot.armed) return slot.due;
  }
  return std::nullopt;
}

std::optional<uint32_t> CTimer::TakeDue() {
  std::lock_guard lock(m_slotLock);
  if (m_stop) return std::nullopt;
  const int64_t now = Now();
  Slot* earliest = nullptr;
  for (Slot& slot : m_slots) {
    if (slot.used && slot.armed && slot.due <= now && (earliest == nullptr || slot.due < earliest->due)) {
      earliest = &slot;
    }
  }
  if (earliest == nullptr) return std::nullopt;
  if (earliest->period == 0) {
    earliest->armed = false;
  } else {
    const int64_t period = static_cast<int64_t>(earliest->period);
    const int64_t missed = (now - earliest->due) / period;
    // Stepping from the old due time keeps the timer on its original grid. With due 1000, period
    // 100 and now 1250, missed is 2 and the next due time is 1300.
    earliest->due += (missed + 1) * period;
  }
  return earliest->id;
}

void CTimer::RunDue() {
  while (const std::optional<uint32_t> id = TakeDue()) {
    // TakeDue has released the slot lock by now, so the action may add or delete timers.
    std::lock_guard action(m_actionLock);
    m_callback(*id, m_user);
  }
}

void CTimer::ThreadLoop() {
  const bool ownClock = m_clock == &MonotonicMs;
  for (;;) {
    RunDue();
    // The lock is held from the stop check until the wait releases it, so a Stop or AddTimer in
    // between cannot go unnoticed.
    std::unique_lock lock(m_slotLock);
    if (m_stop) return;
    std::optional<int64_t> next;
    for (const Slot& slot : m_slots) {
      if (slot.used && slot.armed && (!next || slot.due < *next)) next = slot.due;
    }
    int64_t waitMs = next ? *next - Now() : INT32_MAX;
    if (!ownClock && waitMs > kForeignClockPollMs) waitMs = kForeignClockPollMs;
    // A deadline already passed skips the wait and goes straight back to RunDue. An early wake-up
    // does no harm, as each round computes the deadline afresh.
    if (waitMs > 0) m_changed.wait_for(lock, std::chrono::milliseconds(waitMs));
  }
}
