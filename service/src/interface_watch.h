// CInterfaceWatch: the link watch of adapter 0. Every 250 ms its thread reads the
// link state (carrier) and, when it changed, calls the core back with the new state
// and adapter 0's MAC text. The callback runs on the watch thread; while it runs (it
// may wait for a DHCP renew), the link is not polled.
//
// Thread use: Init, RequestStop and Stop by the owner; the callback on the watch
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CInterfaceWatch {
 public:
  using Callback = void (*)(int32_t state, const char* mac, void* user);
  static constexpr uint32_t kPeriodMs = 250;

  CInterfaceWatch() = default;
  ~CInterfaceWatch() { Stop(); }
  CInterfaceWatch(const CInterfaceWatch&) = delete;
  CInterfaceWatch& operator=(const CInterfaceWatch&) = delete;

  // Reads the link state as the last one seen and starts the watch thread. 1, or 0
  // when the link cannot be read or the thread cannot start (LastError says why).
  int Init(Callback callback, void* user);
  // Tells the thread to end (it ends after a callback that runs) without waiting.
  void RequestStop();
  // RequestStop, then waits for the thread.
  void Stop();
  bool StopRequested() const { return m_stop; }
  bool Ready() const { return m_ready; }
  uint32_t LastError() const { return m_lastError; }

 private:
  void WatchThread();

  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<int32_t> m_lastLinkState{-1};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ready{false};
  uint32_t m_lastError = 0;
  std::mutex m_lock;  // with m_wake: a stop ends the period's wait at once
  std::condition_variable m_wake;
  std::thread m_thread;
};
