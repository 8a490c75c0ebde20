// The link watch (see interface_watch.h).
#include "service/src/interface_watch.h"

#include <chrono>
#include <system_error>

#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/service_config.h"

// Watches the link on its own thread and reports changes through a callback. Init stores the
// present state, the callback and the cleared stop flag before the thread starts, so the thread
// finds them ready and an unchanged link is not reported. WatchThread then alternates between
// waiting on m_wake and reading the link, until RequestStop ends the wait; Stop also joins.
int CInterfaceWatch::Init(Callback callback, void* user) {
  int32_t state = -1;
  if (GetLinkState(&state) == 0) {
    m_lastError = 0x20000003;
    return 0;
  }
  m_lastLinkState = state;
  m_callback = callback;
  m_user = user;
  m_stop = false;
  try {
    m_thread = std::thread(&CInterfaceWatch::WatchThread, this);
  } catch (const std::system_error& e) {
    m_lastError = static_cast<uint32_t>(e.code().value());
    if (GetServiceConfig().LogLevel != 0) {
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: _beginthreadex()    code: 0x%08X", m_lastError);
    }
    return 0;
  }
  m_ready = true;
  return 1;
}

void CInterfaceWatch::RequestStop() {
  {
    // The waiting thread tests the flag under this lock, so the notification cannot slip in
    // between its test and its sleep.
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
}

void CInterfaceWatch::Stop() {
  RequestStop();
  if (m_thread.joinable()) m_thread.join();
  m_ready = false;
}

void CInterfaceWatch::WatchThread() {
  for (;;) {
    {
      std::unique_lock lock(m_lock);
      if (m_wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [this] { return m_stop.load(); })) return;
    }
    int32_t state = -1;
    // A failed reading keeps the last known state, so a change that happened meanwhile is reported
    // by the next good one.
    if (GetLinkState(&state) == 0 || state == m_lastLinkState) continue;
    m_lastLinkState = state;
    // Zeroed so that the callback gets an empty text when the MAC cannot be read.
    char mac[kAddressTextSize] = {};
    GetAdapterMacAddress(mac);
    m_callback(state, mac, m_user);
  }
}
