// CEventSocket: the UDP socket of LAN discovery with its event thread, standing for a
// Winsock socket whose network events a thread turns into callbacks. The thread waits
// on the socket (bounded; Close wakes it at once) and calls back with event 4 when a
// datagram can be read; a failing wait calls back with -1 and ends the thread.
//
// Thread use: OpenUdp and Close by the owner; Receive on the event thread (from the
// callback); SendTo from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "platform/net/udp.h"

class CEventSocket {
 public:
  using EventCallback = void (*)(CEventSocket* socket, int32_t event, void* user);
  static constexpr int32_t kEventRead = 4;
  static constexpr int32_t kEventError = -1;

  CEventSocket() = default;
  ~CEventSocket() { Close(); }
  CEventSocket(const CEventSocket&) = delete;
  CEventSocket& operator=(const CEventSocket&) = delete;

  // Opens the socket on `port` (every address) and starts the event thread, unless a
  // socket is open already. 1, or 0 with LastError.
  int OpenUdp(uint16_t port, EventCallback callback, void* user);
  // Ends the event thread and closes the socket.
  void Close();
  bool IsOpen() const { return m_socket.IsOpen(); }
  int32_t LastError() const { return m_lastError; }

  // One datagram; its length, or -1 when there is none or on a failure.
  int Receive(std::span<uint8_t> buffer, uint32_t* sender);
  // One datagram to a host-order address; a failure is kept in LastError only.
  int SendTo(uint32_t address, uint16_t port, std::span<const uint8_t> data);

 private:
  void EventThread();

  plat::net::UdpSocket m_socket;
  EventCallback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<int32_t> m_lastError{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
