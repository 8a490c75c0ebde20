// UDP socket for LAN broadcasts (see udp.h).
#include "platform/net/udp.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::net {

bool UdpSocket::Open(uint16_t port, std::string* error, int* errorCode) {
  Close();
  // Records errno before Close can change it, and leaves no half-opened socket behind whichever
  // step failed.
  const auto fail = [&](const char* step) {
    *errorCode = errno;
    *error = std::string(step) + ": " + std::strerror(errno);
    Close();
    return false;
  };
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (m_fd < 0) return fail("socket()");
  // The counter starts at zero, so a fresh socket has no wake-up pending. Being non-blocking keeps
  // the read in Wait and the write in Interrupt from stalling.
  m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wake < 0) return fail("eventfd()");
  const int on = 1;
  // Reuse takes effect only when it is set before the bind.
  if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail("setsockopt(SO_REUSEADDR)");
  // Without this option the kernel refuses a send to a broadcast address with EACCES.
  if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail("setsockopt(SO_BROADCAST)");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 0 lets the kernel choose one, which LocalPort then reports.
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail("bind()");
  return true;
}

void UdpSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Tested apart from m_fd, because Open can fail with the socket made and the eventfd not.
  if (m_wake >= 0) ::close(m_wake);
  m_fd = -1;
  m_wake = -1;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

UdpSocket::Ready UdpSocket::Wait(int waitMs, int* errorCode) {
  if (m_fd < 0) {
    *errorCode = EBADF;
    return Ready::kFailed;
  }
  pollfd events[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
  int polled;
  while ((polled = ::poll(events, 2, waitMs)) < 0 && errno == EINTR) {
  }
  if (polled < 0) {
    *errorCode = errno;
    return Ready::kFailed;
  }
  // The wake-up is looked at first, so it wins when both are ready; the datagram stays queued for
  // the next Wait.
  if ((events[1].revents & POLLIN) != 0) {
    uint64_t count = 0;
    // Reading sets the counter back to zero, so three Interrupt calls before one Wait add up to 3
    // and cause a single kInterrupted.
    if (::read(m_wake, &count, sizeof count) < 0) count = 0;  // another waiter took it
    return Ready::kInterrupted;
  }
  // A pending socket error counts as readable too, so that the caller goes on to Receive and
  // collects its code there.
  if ((events[0].revents & (POLLIN | POLLERR)) != 0) return Ready::kReadable;
  return Ready::kTimeout;
}

void UdpSocket::Interrupt() {
  // An eventfd takes eight-byte values and adds them to its counter, which holds until Wait reads
  // it; an Interrupt sent before the wait begins is therefore not lost.
  const uint64_t one = 1;
  // Fails only when the counter is full, and then it is readable anyway.
  if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) return;
}

int UdpSocket::Receive(std::span<uint8_t> buffer, uint32_t* sender, uint16_t* senderPort, int* errorCode) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  ssize_t got;
  while ((got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size)) < 0 &&
         errno == EINTR) {
  }
  if (got < 0) {
    *errorCode = errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    return -1;
  }
  *sender = ntohl(from.sin_addr.s_addr);
  *senderPort = ntohs(from.sin_port);
  // Zero is a valid result here: an empty datagram, not a closed peer.
  return static_cast<int>(got);
}

int UdpSocket::SendTo(uint32_t address, uint16_t port, std::span<const uint8_t> data, int* errorCode) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  for (;;) {
    const ssize_t sent =
        ::sendto(m_fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent >= 0) return static_cast<int>(sent);
    // A signal arrived before anything was sent, so repeating the call does not duplicate the
    // datagram.
    if (errno == EINTR) continue;
    *errorCode = errno;
    return -1;
  }
}

}  // namespace plat::net
