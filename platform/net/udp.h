// A UDP socket for broadcasts on a LAN, standing for a Winsock datagram socket with
// its network event: bound to every address at one port, with SO_REUSEADDR (set
// before the bind, so that more than one socket of the machine may share the port)
// and SO_BROADCAST. A thread waits on it with a bound, and another can wake it.
//
// Open, Close: the owner, while no other thread uses the socket. Wait and Receive: one
// thread. SendTo and Interrupt: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plat::net {

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Non-blocking, bound to 0.0.0.0:port. False with the reason and the system's error
  // code.
  bool Open(uint16_t port, std::string* error, int* errorCode);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The port it is bound to (0 when closed).
  uint16_t LocalPort() const;

  enum class Ready { kReadable, kTimeout, kInterrupted, kFailed };
  // Waits at most waitMs for a datagram to read, or for Interrupt.
  Ready Wait(int waitMs, int* errorCode);
  // Wakes the thread in Wait (or its next Wait).
  void Interrupt();

  // Reads one datagram, cut to the buffer; its length (0 and more), or -1: nothing to
  // read (error code 0) or a failure (its code).
  int Receive(std::span<uint8_t> buffer, uint32_t* sender, uint16_t* senderPort, int* errorCode);
  // Sends one datagram to a host-order address. The bytes sent, or -1 with the code.
  int SendTo(uint32_t address, uint16_t port, std::span<const uint8_t> data, int* errorCode);

 private:
  int m_fd = -1;
  int m_wake = -1;  // an eventfd that Interrupt makes readable
};

}  // namespace plat::net
