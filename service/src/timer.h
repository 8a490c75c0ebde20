// CTimer: the service's small timer queue. Up to 8 timers, each named by an id (the
// service uses single bits, so ids can be collected in a mask), each due first after
// a delay and then every period (period 0: once). Their actions run one at a time on
// the timer thread, under the action lock, through one callback.
//
// A one-shot timer that has fired keeps its slot until it is deleted, as a queue timer
// does: adding its id again fails until then.
//
// Missed periods coalesce: when an action ran long (or the clock jumped), a periodic
// timer runs once and is next due at the first period boundary still ahead, never in
// a burst.
//
// Time comes from a clock of milliseconds (the monotonic counter by default). A test
// puts a manual clock in its place and, instead of the timer thread, calls `RunDue`
// itself after moving the clock (TimerDrive::kCaller).
//
// Thread use: `Start` and `Stop` by the owner. `AddTimer`, `DeleteTimer` and the
// getters from any thread, including from inside an action: they take only the slot
// lock, which is never held while an action runs, so they never wait for an action.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

enum class TimerDrive {
  kOwnThread,  // the timer's own thread runs the actions when they are due
  kCaller,     // the owner calls RunDue (tests with a manual clock)
};

class CTimer {
 public:
  using Callback = void (*)(uint32_t id, void* user);
  using Clock = int64_t (*)();  // milliseconds, never going back
  static constexpr int kSlots = 8;

  CTimer() = default;
  ~CTimer() { Stop(); }
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Ready to take timers; with kOwnThread the timer thread starts. A null clock is the
  // monotonic counter. 1, or 0 when already started or the thread cannot start.
  int Start(Callback callback, void* user, Clock clock = nullptr, TimerDrive drive = TimerDrive::kOwnThread);
  // Deletes every timer and ends the timer thread after the action it runs, if any.
  // Safe twice. Later AddTimer calls fail.
  void Stop();

  // A timer for an id that has none: first due after dueMs, then every periodMs (0:
  // once). 0 when not started, when the id has a timer already (a timer is never
  // replaced or restarted) or when all 8 slots are taken.
  int AddTimer(uint32_t id, uint64_t dueMs, uint64_t periodMs);
  // Deletes the timer of that id without waiting for its running action. 1, or 0 when
  // there is none.
  int DeleteTimer(uint32_t id);

  bool HasTimer(uint32_t id) const;
  // When the timer of that id is next due on the clock; nothing when it has none or
  // it will not fire again.
  std::optional<int64_t> DueAt(uint32_t id) const;
  int64_t Now() const;

  // Runs, one by one under the action lock, every action due by now, earliest first.
  // The timer thread calls it; with TimerDrive::kCaller the owner does.
  void RunDue();

 private:
  struct Slot {
    bool used = false;
    bool armed = false;  // false once a one-shot has fired
    uint32_t id = 0;
    int64_t due = 0;
    uint64_t period = 0;
  };
  // Takes the earliest due timer off the schedule (rescheduling a periodic one); its
  // id, or nothing when none is due.
  std::optional<uint32_t> TakeDue();
  void ThreadLoop();

  Callback m_callback = nullptr;
  void* m_user = nullptr;
  Clock m_clock = nullptr;
  mutable std::mutex m_slotLock;  // guards m_slots, m_started and m_stop
  std::condition_variable m_changed;
  Slot m_slots[kSlots];
  bool m_started = false;
  bool m_stop = false;
  std::mutex m_actionLock;  // held while an action runs: no two run at once
  std::thread m_thread;
};
