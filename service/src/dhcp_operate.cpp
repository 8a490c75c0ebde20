// DHCP renew of adapter 0 (see dhcp_operate.h).
#include "service/src/dhcp_operate.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/win/time.h"
#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/service_config.h"

namespace {

bool Logging() { return GetServiceConfig().LogLevel != 0; }

uint32_t ThreadError(const std::system_error& e, int line) {
  const auto code = static_cast<uint32_t>(e.code().value());
  if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, line, "error: _beginthreadex()    code: 0x%08X", code);
  return code;
}

}  // namespace

int CDhcpOperate::Init(Callback callback, void* user, const Limits& limits) {
  m_callback = callback;
  m_user = user;
  m_limits = limits;
  try {
    m_monitor = std::thread(&CDhcpOperate::MonitorThread, this);
  } catch (const std::system_error& e) {
    m_lastError = ThreadError(e, __LINE__);
    return 0;
  }
  return 1;
}

int CDhcpOperate::RenewDhcp() {
  if (!DhcpEnabled()) return 0;
  std::lock_guard lock(m_lock);
  if (m_stop) return 0;
  if (m_renew.joinable()) {
    if (!m_renewEnded) return 1;  // the running renew answers this request too
    m_renew.join();               // ended before the monitor saw it: replaced by this one
  }
  // The lease is given back first; how that went does not matter.
  if (ReleaseDhcpSubst(&m_commandStop) == 0) return 0;
  m_renewEnded = false;
  try {
    m_renew = std::thread(&CDhcpOperate::RenewThread, this);
  } catch (const std::system_error& e) {
    m_lastError = ThreadError(e, __LINE__);
    return 0;
  }
  return 1;
}

void CDhcpOperate::RequestStop() {
  // The command first: RenewDhcp holds the lock while its release command runs.
  m_stop = true;
  m_commandStop.Request();
  { std::lock_guard lock(m_lock); }  // a waiter has either seen the flag or is waiting
  m_wake.notify_all();
}

void CDhcpOperate::Stop() {
  RequestStop();
  std::thread renew;
  {
    std::lock_guard lock(m_lock);
    renew = std::move(m_renew);
  }
  if (renew.joinable()) renew.join();
  if (m_monitor.joinable()) m_monitor.join();
}

void CDhcpOperate::RenewThread() {
  m_exitCode = Renew();
  {
    std::lock_guard lock(m_lock);
    m_renewEnded = true;
  }
  m_wake.notify_all();
}

int32_t CDhcpOperate::Renew() {
  if (RenewDhcpSubst(&m_commandStop) == 0) {
    if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: RenewDhcpSubst()    code: 0x%08X", 0u);
    return kFailed;
  }
  // The renew command has ended; an address that another agent of the machine gives
  // (a link-local one, say) may come a little later, but not without end.
  const uint32_t commandEnded = plat::TickCount();
  std::unique_lock lock(m_lock);
  while (!m_stop) {
    lock.unlock();
    char address[kAddressTextSize] = {};
    if (GetAdapterIpAddress(address) == 0) return kFailed;
    if (std::strncmp(address, "0.0.0.0", 7) != 0) {
      return std::strncmp(address, "169.254.", 8) == 0 ? kLinkLocal : kObtained;
    }
    int32_t link = 0;
    if (GetLinkState(&link) == 0 || link == 0) return kFailed;
    if (plat::TickCount() - commandEnded >= m_limits.addressWaitMs) {
      if (Logging()) {
        GetSystemLog().Write(1, "error: no address within %u ms of the dhcp renew command.", m_limits.addressWaitMs);
      }
      return kFailed;
    }
    lock.lock();
    m_wake.wait_for(lock, std::chrono::milliseconds(m_limits.pollMs), [this] { return m_stop.load(); });
  }
  return kStopped;
}

void CDhcpOperate::MonitorThread() {
  std::unique_lock lock(m_lock);
  while (!m_stop) {
    m_wake.wait_for(lock, std::chrono::milliseconds(m_limits.monitorMs),
                    [this] { return m_stop || (m_renew.joinable() && m_renewEnded); });
    if (m_stop || !m_renew.joinable() || !m_renewEnded) continue;
    std::thread ended = std::move(m_renew);
    const int32_t result = m_exitCode;
    lock.unlock();
    ended.join();
    if (result == kFailed && Logging()) GetSystemLog().Write(1, "error: during dhcp renew processing.");
    m_callback(result, this, m_user);
    lock.lock();
  }
}
