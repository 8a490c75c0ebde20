// CPing: one ICMP echo to a host (a dotted address or a name) and the wait for its
// reply, for the game's echo request and for LAN discovery, which pings hosts so that
// they answer ARP before it reads the table.
//
// Echo request (32 bytes, numbers big-endian): type 8, code 0, the Internet checksum,
// the identifier (the low 16 bits of our process id; on an ICMP datagram socket the
// kernel writes its own), the sequence number, the tick count when it was built, and
// DE AD BE EF five times. The sequence number is one for the whole process: the first
// echo draws it from Random32, each later one adds 1, whichever thread it runs on.
//
// A reply is ours when its identifier and sequence number are the request's and it
// comes from the destination. The wait ends after 3,000 ms at most; with a time-out
// under 1,000 ms (LAN discovery's 500) the socket is only looked at once.
//
// A CPing lives for one echo, on its caller's stack; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "netclient/pipe/reply_payloads.h"
#include "platform/net/icmp.h"

inline constexpr int32_t kPingDefaultTimeoutMs = 3000;
inline constexpr size_t kEchoRequestSize = 32;
inline constexpr size_t kPingReceiveBufferSize = 1044;

// What a received datagram (IPv4 header, then the ICMP message) is to the echo.
struct EchoDatagram {
  enum class Kind {
    kTooShort,      // shorter than its header and the part of the ICMP message it needs
    kNotOurs,       // another identifier, sequence or sender, or our own request
    kReply,         // our echo reply: `record` holds it
    kUnreachable,   // ICMP 3 about our request
    kTimeExceeded,  // ICMP 11 about our request
    kOtherIcmp,     // any other ICMP type about our request
  };
  Kind kind = Kind::kTooShort;
  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t sequence = 0;  // as the datagram says
  EchoRecord record;      // a reply's TTL, echo time, source, destination, bytes received
};

// Checks one received datagram against the request that was sent (identifier,
// sequence, destination in host order) at tick count `now`. An echo reply must carry
// the request's tick count: one shorter than its header + 12 bytes is too short.
EchoDatagram CheckEchoDatagram(std::span<const uint8_t> datagram, uint32_t sender, uint16_t identifier,
                               uint16_t sequence, uint32_t destination, uint32_t now);

// Writes the 32-byte echo request with its checksum.
void BuildEchoRequest(uint8_t (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence, uint32_t tickCount);

class CPing {
 public:
  // Takes the next sequence number.
  CPing();

  void SetTimeout(int32_t ms) { m_timeoutMs = ms; }
  // One echo to `target` (its first 15 characters). 1 when the request was sent and
  // its wait ended, whatever came; 0 when the socket could not be opened, the target
  // not resolved or the request not sent. Ok() says whether a reply came.
  int Echo(const char* target);

  int32_t Ok() const { return m_ok; }
  // The reply's record; zero unless Ok().
  const EchoRecord& Result() const { return m_resultCopy; }
  uint16_t Sequence() const { return m_sequence; }

 private:
  // The receive side's wait: 0 our reply, 1 an ICMP error, 3 time-out, -1 failure.
  int32_t ReceiveReply(plat::net::IcmpSocket& socket);

  char m_target[16] = {};
  int32_t m_timeToLive = 64;
  int32_t m_timeoutMs = kPingDefaultTimeoutMs;
  uint32_t m_sendTime = 0;
  uint32_t m_destination = 0;
  uint16_t m_identifier = 0;
  uint16_t m_sequence = 0;
  int32_t m_bytesSent = 0;
  EchoRecord m_result;
  int32_t m_ok = 0;
  EchoRecord m_resultCopy;
};
