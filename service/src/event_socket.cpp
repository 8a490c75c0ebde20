// The LAN discovery socket and its event thread (see event_socket.h).
#include "service/src/event_socket.h"

#include <string>
#include <system_error>

#include "service/src/log_file.h"
#include "service/src/service_config.h"

namespace {

// A stop wakes the thread at once; the bound only keeps a lost wake-up from holding it.
constexpr int kWaitMs = 1000;

}  // namespace

int CEventSocket::OpenUdp(uint16_t port, EventCallback callback, void* user) {
  // With a socket open already, the new port, callback and user are ignored and the first ones
  // stay in force.
  if (m_socket.IsOpen()) return 1;
  std::string error;
  int code = 0;
  if (!m_socket.Open(port, &error, &code)) {
    m_lastError = code;
    if (GetServiceConfig().LogLevel != 0) GetSystemLog().Write(1, "error: lan discovery socket: %s", error.c_str());
    return 0;
  }
  m_callback = callback;
  m_user = user;
  // Close leaves the flag true, so without this a reopened socket's thread would end at once.
  // Callback, user and flag are set before the thread starts because it reads them without a lock.
  m_stop = false;
  try {
    m_thread = std::thread(&CEventSocket::EventThread, this);
  } catch (const std::system_error& e) {
    m_lastError = e.code().value();
    m_socket.Close();
    return 0;
  }
  return 1;
}

void CEventSocket::Close() {
  // The flag goes up before the wake-up, so the woken thread finds it set. The socket closes after
  // the join because the thread may still be waiting on it.
  m_stop = true;
  m_socket.Interrupt();
  if (m_thread.joinable()) m_thread.join();
  m_socket.Close();
}

int CEventSocket::Receive(std::span<uint8_t> buffer, uint32_t* sender) {
  uint16_t port = 0;
  int code = 0;
  const int got = m_socket.Receive(buffer, sender, &port, &code);
  // A negative length with code 0 means no datagram was there, so LastError keeps its earlier
  // value.
  if (got < 0 && code != 0) m_lastError = code;
  return got;
}

int CEventSocket::SendTo(uint32_t address, uint16_t port, std::span<const uint8_t> data) {
  int code = 0;
  const int sent = m_socket.IsOpen() ? m_socket.SendTo(address, port, data, &code) : -1;
  if (sent < 0) m_lastError = m_socket.IsOpen() ? code : -1;
  return sent;
}

void CEventSocket::EventThread() {
  while (!m_stop) {
    int code = 0;
    switch (m_socket.Wait(kWaitMs, &code)) {
      case plat::net::UdpSocket::Ready::kReadable: m_callback(this, kEventRead, m_user); break;
      case plat::net::UdpSocket::Ready::kFailed:
        m_lastError = code;
        m_callback(this, kEventError, m_user);
        // The thread ends but the socket stays open until Close.
        return;
      case plat::net::UdpSocket::Ready::kTimeout:
      case plat::net::UdpSocket::Ready::kInterrupted: break;
    }
  }
}
