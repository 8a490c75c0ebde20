// ICMP echo sockets over raw or ICMP datagram sockets (see icmp.h).
#include "platform/net/icmp.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/adapter.h"

namespace plat::net {
namespace {

// Size of an IPv4 header without options. Receive leaves this much room at the front of the buffer
// on a datagram socket, and WriteIpHeader fills it.
constexpr size_t kIpHeaderSize = 20;

// Gives the descriptor, or -1 with errno still telling which error stopped it, since Open builds
// its message from errno.
int OpenSocket(int type, int timeToLive) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &timeToLive, sizeof timeToLive) != 0) {
    // close may overwrite errno, so the setsockopt error is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The 20-byte IPv4 header a datagram socket does not hand over, rebuilt.
void WriteIpHeader(uint8_t* out, size_t totalLength, uint8_t timeToLive, uint32_t source, uint32_t destination) {
  // Fields not written below, the header checksum among them, stay zero, so a reader cannot verify
  // the checksum of a rebuilt header.
  std::memset(out, 0, kIpHeaderSize);
  out[0] = 0x45;  // version 4, 5 words
  // Network byte order, high byte first: a total of 84 gives 0x00, 0x54.
  out[2] = static_cast<uint8_t>(totalLength >> 8);
  out[3] = static_cast<uint8_t>(totalLength);
  out[8] = timeToLive;
  out[9] = IPPROTO_ICMP;
  for (int i = 0; i < 4; ++i) {
    // Host-order addresses go out from the top byte down: 0xC0A80001 shifts by 24, 16, 8 and 0
    // into 192, 168, 0, 1.
    out[12 + i] = static_cast<uint8_t>(source >> (24 - 8 * i));
    out[16 + i] = static_cast<uint8_t>(destination >> (24 - 8 * i));
  }
}

}  // namespace

bool ResolveIpv4(std::string_view host, uint32_t* out, std::string* error) {
  if (const std::optional<uint32_t> dotted = ParseIpv4(host)) {
    *out = *dotted;
    return true;
  }
  const std::string name(host);
  addrinfo hints{};
  // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  // An empty name never reaches the resolver; it takes the same failure path as an unknown name.
  const int failure = name.empty() ? EAI_NONAME : ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (failure != 0 || found == nullptr) {
    *error = std::string("getaddrinfo: ") + ::gai_strerror(failure != 0 ? failure : EAI_NONAME);
    return false;
  }
  *out = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return true;
}

bool IcmpSocket::Open(int timeToLive, std::string* error, int* errorCode) {
  Close();
  m_fd = OpenSocket(SOCK_RAW, timeToLive);
  if (m_fd >= 0) {
    m_kind = Kind::kRaw;
    return true;
  }
  // The second attempt overwrites errno, and the message names both failures. The error code
  // handed back is that of the datagram attempt.
  const int rawError = errno;
  m_fd = OpenSocket(SOCK_DGRAM, timeToLive);
  if (m_fd < 0) {
    *errorCode = errno;
    *error = std::string("raw ICMP socket: ") + std::strerror(rawError) +
             "; ICMP datagram socket: " + std::strerror(errno);
    return false;
  }
  // The kernel's identifier is the port the socket is bound to; bind now to learn it.
  const int on = 1;
  // The port stays zero, so bind lets the kernel pick a free identifier, and getsockname then
  // writes it into this same struct.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t size = sizeof local;
  // The TTL and packet information arrive as control messages from which Receive rebuilds the
  // header; IP_RECVERR turns on the error queue it reads. The chain stops at the first failing
  // call, so errno belongs to that call.
  if (::setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
      ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
      ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    *errorCode = errno;
    *error = std::string("ICMP datagram socket: ") + std::strerror(errno);
    // Closing comes after the error is recorded, because it can change errno.
    Close();
    return false;
  }
  m_kernelIdentifier = ntohs(local.sin_port);
  m_kind = Kind::kDatagram;
  return true;
}

// Open and the destructor call this whatever the state; with m_fd at -1 it only resets the fields.
void IcmpSocket::Close() {
  if (m_fd >= 0) {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
  }
  m_fd = -1;
  m_kind = Kind::kClosed;
  m_kernelIdentifier.reset();
}

int IcmpSocket::SendTo(uint32_t address, std::span<const uint8_t> message, int* errorCode) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  for (;;) {
    const ssize_t sent =
        ::sendto(m_fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    *errorCode = errno;
    // The socket does not block, so a full send buffer also ends here, with EAGAIN as the code.
    return -1;
  }
}

IcmpSocket::Received IcmpSocket::Receive(int waitMs, std::span<uint8_t> buffer) {
  Received received;
  if (m_fd < 0) {
    received.kind = Received::Kind::kFailed;
    received.systemError = EBADF;
    return received;
  }
  pollfd ready{m_fd, POLLIN, 0};
  int polled;
  while ((polled = ::poll(&ready, 1, waitMs)) < 0 && errno == EINTR) {
  }
  if (polled < 0) {
    received.kind = Received::Kind::kFailed;
    received.systemError = errno;
    return received;
  }
  if (polled == 0) return received;

  const bool datagram = m_kind == Kind::kDatagram;
  // poll reports POLLERR unasked. One call handles either the queued error or a datagram, errors
  // first; a reply that is also waiting stays for the next call.
  const bool errorQueued = datagram && (ready.revents & POLLERR) != 0;
  // A datagram socket's message goes behind the header we rebuild.
  const size_t offset = datagram && !errorQueued ? kIpHeaderSize : 0;
  // Without this check the size subtraction below would wrap: a 10-byte buffer minus 20 becomes a
  // huge length.
  if (buffer.size() < offset) {
    received.kind = Received::Kind::kTooLong;
    return received;
  }
  sockaddr_in from{};
  alignas(cmsghdr) uint8_t control[256];
  iovec data{buffer.data() + offset, buffer.size() - offset};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = ::recvmsg(m_fd, &message, errorQueued ? MSG_ERRQUEUE : 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) {
    // Readiness is only a hint, and the read can still find nothing; the result then keeps its
    // initial kNothing.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return received;
    received.kind = Received::Kind::kFailed;
    received.systemError = errno;
    return received;
  }
  if ((message.msg_flags & MSG_TRUNC) != 0) {
    received.kind = Received::Kind::kTooLong;
    return received;
  }
  received.sender = ntohl(from.sin_addr.s_addr);
  int timeToLive = 0;
  uint32_t destination = 0;
  // Open requests these items only for the datagram socket; a raw socket's buffer already begins
  // with the real header.
  for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
    if (item->cmsg_level != IPPROTO_IP) continue;
    if (item->cmsg_type == IP_TTL) {
      std::memcpy(&timeToLive, CMSG_DATA(item), sizeof timeToLive);
    } else if (item->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(item), sizeof info);
      destination = ntohl(info.ipi_addr.s_addr);
    } else if (item->cmsg_type == IP_RECVERR && errorQueued) {
      sock_extended_err failure;
      std::memcpy(&failure, CMSG_DATA(item), sizeof failure);
      // An ICMP origin means a host or router sent the error, so its type and code are passed on.
      // Other origins, such as a local failure, have only an errno to give.
      if (failure.ee_origin == SO_EE_ORIGIN_ICMP) {
        received.kind = Received::Kind::kError;
        received.errorType = failure.ee_type;
        received.errorCode = failure.ee_code;
        // The offender's address lies right behind the error record in the control buffer, so the
        // macro must be given that record and not the local copy. It replaces the sender taken
        // from the message name.
        const auto* offender =
            reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(item))));
        received.sender = ntohl(offender->sin_addr.s_addr);
      } else {
        received.kind = Received::Kind::kFailed;
        received.systemError = static_cast<int>(failure.ee_errno);
      }
      return received;
    }
  }
  // The queue was read but held no error record, so there is nothing to describe and a general I/O
  // error stands in.
  if (errorQueued) {
    received.kind = Received::Kind::kFailed;
    received.systemError = EIO;
    return received;
  }
  received.kind = Received::Kind::kDatagram;
  // A 64-byte message from a datagram socket gives 20 + 64 = 84; for a raw socket the offset is 0
  // and got already includes the header.
  received.length = offset + static_cast<size_t>(got);
  if (datagram) {
    WriteIpHeader(buffer.data(), received.length, static_cast<uint8_t>(timeToLive), received.sender, destination);
  }
  return received;
}

}  // namespace plat::net
