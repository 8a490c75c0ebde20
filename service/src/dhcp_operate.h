// CDhcpOperate: the DHCP renew of adapter 0. `RenewDhcp` gives the lease back (the
// release command) and starts a renew thread, which runs the renew command and then
// looks at adapter 0's address every 500 ms until it has one; a monitor thread turns
// the renew's end into one callback:
//
//   2  an address was obtained       3  only a link-local (169.254) address
//   4  stopped                       -1 failed: no adapter, no renew command, the link
//                                       went down, or no address within the bound
//
// A renew that runs already is left running (its one callback answers every request
// made meanwhile). Stop kills a renew command that runs and waits for both threads;
// no callback comes after it.
//
// Thread use: Init, RequestStop and Stop by the owner; RenewDhcp from any thread; the
// callback on the monitor thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/win/process.h"

struct DhcpLimits {
  uint32_t pollMs = 500;          // between two looks at the address
  uint32_t addressWaitMs = 5000;  // for an address once the renew command has ended
  uint32_t monitorMs = 500;       // the monitor's period (it is also woken at the end)
};

class CDhcpOperate {
 public:
  using Callback = void (*)(int32_t result, CDhcpOperate* dhcp, void* user);
  enum Result : int32_t { kObtained = 2, kLinkLocal = 3, kStopped = 4, kFailed = -1 };
  using Limits = DhcpLimits;

  CDhcpOperate() = default;
  ~CDhcpOperate() { Stop(); }
  CDhcpOperate(const CDhcpOperate&) = delete;
  CDhcpOperate& operator=(const CDhcpOperate&) = delete;

  // Starts the monitor thread. 1, or 0 when it cannot start (LastError).
  int Init(Callback callback, void* user, const Limits& limits = DhcpLimits{});
  // Starts a renew (see above). 1 when one runs now; 0 when DHCP is disabled (no
  // renew command), adapter 0 cannot be found, after a stop, or when the thread
  // cannot start.
  int RenewDhcp();
  // Kills a running DHCP command and tells the threads to end, without waiting.
  void RequestStop();
  // RequestStop, then waits for both threads.
  void Stop();
  uint32_t LastError() const { return m_lastError; }

 private:
  void RenewThread();
  int32_t Renew();
  void MonitorThread();

  Callback m_callback = nullptr;
  void* m_user = nullptr;
  Limits m_limits;
  uint32_t m_lastError = 0;
  std::mutex m_lock;  // guards the renew thread's handle and the stop flag's changes
  std::condition_variable m_wake;
  std::atomic<bool> m_stop{false};
  std::thread m_renew;
  std::atomic<bool> m_renewEnded{false};
  std::atomic<int32_t> m_exitCode{0};
  std::thread m_monitor;
  plat::process::CommandStop m_commandStop;  // requested once, at stop
};
