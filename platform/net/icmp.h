// ICMP echo sockets and host names, standing for Winsock's raw ICMP socket and
// gethostbyname.
//
// A raw ICMP socket needs CAP_NET_RAW. Without it the socket is an ICMP datagram
// socket, which any process whose group lies in net.ipv4.ping_group_range may open:
// the kernel then writes its own identifier into each echo request (the socket's
// port, `KernelIdentifier`), fills in the checksum, hands back only the ICMP message
// of a reply, and queues the ICMP errors about our requests apart (IP_RECVERR). So
// that the caller reads one format either way, `Receive` gives every datagram as the
// wire had it, IPv4 header first: for a datagram socket a 20-byte header is rebuilt
// from what the kernel tells (TTL, source, destination).
//
// One thread at a time per socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plat::net {

// A dotted address as it stands, else the first IPv4 address the resolver gives for a
// name. False with a reason when there is none.
bool ResolveIpv4(std::string_view host, uint32_t* out, std::string* error);

class IcmpSocket {
 public:
  enum class Kind { kClosed, kRaw, kDatagram };

  IcmpSocket() = default;
  ~IcmpSocket() { Close(); }
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  // A non-blocking raw socket, else a datagram one, sending with this time to live.
  // False with the reason and the system's error code when neither opens.
  bool Open(int timeToLive, std::string* error, int* errorCode);
  void Close();
  Kind GetKind() const { return m_kind; }
  // The identifier the kernel puts into our echo requests; nothing for a raw socket,
  // which sends the caller's.
  std::optional<uint16_t> KernelIdentifier() const { return m_kernelIdentifier; }

  // Sends one ICMP message (header included) to a host-order address. The bytes sent,
  // or -1 with the system's error code.
  int SendTo(uint32_t address, std::span<const uint8_t> message, int* errorCode);

  struct Received {
    enum class Kind {
      kDatagram,  // `length` bytes in the buffer: IPv4 header, then the ICMP message
      kError,     // the kernel reported an ICMP error about one of our requests
      kNothing,   // nothing came within the wait
      kTooLong,   // the datagram did not fit the buffer
      kFailed,    // `systemError` says why
    };
    Kind kind = Kind::kNothing;
    size_t length = 0;
    uint32_t sender = 0;  // host order
    uint8_t errorType = 0;
    uint8_t errorCode = 0;
    int systemError = 0;
  };
  // Waits at most waitMs (0: only looks) for one datagram or error.
  Received Receive(int waitMs, std::span<uint8_t> buffer);

 private:
  int m_fd = -1;
  Kind m_kind = Kind::kClosed;
  std::optional<uint16_t> m_kernelIdentifier;
};

}  // namespace plat::net
