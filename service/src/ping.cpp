// One ICMP echo (see ping.h).
#include "service/src/ping.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/net/adapter.h"
#include "platform/win/shm/shm.h"
#include "platform/win/time.h"
#include "service/src/log_file.h"
#include "service/src/net_order.h"
#include "service/src/random32.h"
#include "service/src/service_config.h"

namespace {

// Sends one ICMP echo request and sorts what comes back until a reply, an error or the time limit
// ends the wait. Echo opens the socket, resolves the target, builds and sends the request, then
// hands over to ReceiveReply, which passes each datagram to CheckEchoDatagram. The identifier,
// sequence number, destination and send time kept in the object are what datagrams are matched and
// timed against, so they must be set before the wait begins. Only the sequence counter is shared
// between objects.
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint32_t kReplyLimitMs = 3000;
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kEchoTickSize = 4;

// The process's sequence number: bit 16 says it has been drawn, the low 16 bits are
// the last number taken.
std::atomic<uint32_t> g_sequence{0};
constexpr uint32_t kSequenceDrawn = 0x10000;

uint16_t TakeSequenceNumber() {
  uint32_t current = g_sequence.load();
  for (;;) {
    // Bit 16 keeps a taken number 0 apart from "not drawn yet": after 0x1FFFF the low bits wrap to
    // 0 and 0x10000 is stored, so the count goes on from 0 instead of drawing a new random start.
    const uint32_t next = current == 0 ? kSequenceDrawn | (Random32() & 0xFFFF)
                                       : kSequenceDrawn | ((current + 1) & 0xFFFF);
    // A failed exchange reloads current, so next is worked out again. If two threads make the
    // first draw together, the loser drops its random number and takes the winner's plus 1.
    if (g_sequence.compare_exchange_weak(current, next)) return static_cast<uint16_t>(next);
  }
}

using netorder::GetU16;
using netorder::GetU32;
using netorder::PutU16;
using netorder::PutU32;

std::string Dotted(uint32_t address) { return plat::net::FormatIpv4(address); }

template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  // Text too long for the array is cut and still ends in a zero byte.
  std::snprintf(out, N, "%s", text.c_str());
}

// Errors are logged from level 1, the course of an echo from level 2.
bool Logging(uint32_t level = 1) { return GetServiceConfig().LogLevel >= level; }

}  // namespace

void BuildEchoRequest(uint8_t (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence, uint32_t tickCount) {
  // The checksum field must be zero while the sum is taken, and the code byte stays zero as well.
  std::memset(out, 0, sizeof out);
  out[0] = kEchoRequest;
  PutU16(out + 4, identifier);
  PutU16(out + 6, sequence);
  PutU32(out + 8, tickCount);
  for (size_t at = 12; at < kEchoRequestSize; at += 4) PutU32(out + at, 0xDEADBEEF);
  // RFC 1071: the one's complement of the one's-complement sum of the 16-bit words.
  uint32_t sum = 0;
  // Sixteen words add up to at most 0xFFFF0, so the sum can't overflow. Folding may need a second
  // round: 0x2FFFE gives 0x10000, which gives 1.
  for (size_t at = 0; at < kEchoRequestSize; at += 2) sum += GetU16(out + at);
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  PutU16(out + 2, static_cast<uint16_t>(~sum));
}

EchoDatagram CheckEchoDatagram(std::span<const uint8_t> datagram, uint32_t sender, uint16_t identifier,
                               uint16_t sequence, uint32_t destination, uint32_t now) {
  EchoDatagram result;
  // Must come before the first byte is read; the result's default kind is kTooShort.
  if (datagram.empty()) return result;
  // The low nibble counts 32-bit words: a first byte of 0x45 gives 20 bytes, 0x46 gives 24, and
  // the ICMP message starts there.
  const size_t h = size_t{4} * (datagram[0] & 0x0F);
  // An IPv4 header is 20 bytes at least; below that the length nibble is not one.
  if (h < 20 || datagram.size() < h + kIcmpHeaderSize) return result;
  const uint8_t* icmp = datagram.data() + h;
  result.type = icmp[0];
  result.code = icmp[1];
  result.sequence = GetU16(icmp + 6);
  // When the target is this machine, our own request can come back with identifier, sequence and
  // sender all matching, so its type has to be ruled out too.
  if (GetU16(icmp + 4) != identifier || result.sequence != sequence || sender != destination ||
      result.type == kEchoRequest) {
    result.kind = EchoDatagram::Kind::kNotOurs;
    return result;
  }
  switch (result.type) {
    case kEchoReply: {
      // The echo time comes from the tick count the request carried.
      if (datagram.size() < h + kIcmpHeaderSize + kEchoTickSize) return result;
      EchoRecord& record = result.record;
      // The unsigned difference survives a wrap of the tick count: sent at 0xFFFFFFF0 and read at
      // 0x10 gives 32 ms.
      record.echoTimeMs = static_cast<int32_t>(now - GetU32(icmp + kIcmpHeaderSize));
      record.bytesReceived = static_cast<int32_t>(datagram.size());
      CopyText(record.source, Dotted(GetU32(datagram.data() + 12)));
      CopyText(record.destination, Dotted(GetU32(datagram.data() + 16)));
      record.timeToLive = static_cast<int8_t>(datagram[8]);
      result.kind = EchoDatagram::Kind::kReply;
      return result;
    }
    case kUnreachable: result.kind = EchoDatagram::Kind::kUnreachable; return result;
    case kTimeExceeded: result.kind = EchoDatagram::Kind::kTimeExceeded; return result;
    default: result.kind = EchoDatagram::Kind::kOtherIcmp; return result;
  }
}

// The sequence number is taken here and not in Echo, so a second Echo on the same object would
// send the same number again.
CPing::CPing() : m_identifier(static_cast<uint16_t>(plat::shm::CurrentProcessId())), m_sequence(TakeSequenceNumber()) {}

int CPing::Echo(const char* target) {
  std::snprintf(m_target, sizeof m_target, "%s", target != nullptr ? target : "");
  // Cleared first, so that an echo that fails early doesn't leave an earlier reply behind.
  m_ok = 0;
  m_result = EchoRecord{};
  m_resultCopy = EchoRecord{};
  CLogFile& log = GetSystemLog();

  plat::net::IcmpSocket socket;
  std::string error;
  int code = 0;
  // The name is resolved only once the socket is open. Either step may fill error, but code comes
  // from Open alone.
  if (!socket.Open(m_timeToLive, &error, &code) || !plat::net::ResolveIpv4(m_target, &m_destination, &error)) {
    if (Logging()) {
      log.WriteWithSource(1, __FILE__, __LINE__, "error: %s    code: 0x%08X", error.c_str(),
                          static_cast<uint32_t>(code));
      log.Write(1, "error: icmp socket initialization error.");
    }
    return 0;
  }
  // Replies carry the identifier that really went out, so the kernel's, where there is one,
  // replaces ours both in the request and in the later match.
  const uint16_t identifier = socket.KernelIdentifier().value_or(m_identifier);
  uint8_t request[kEchoRequestSize];
  // This tick count goes into the packet for the echo time and also starts the 3,000 ms limit.
  m_sendTime = plat::TickCount();
  BuildEchoRequest(request, identifier, m_sequence, m_sendTime);
  m_identifier = identifier;
  m_bytesSent = socket.SendTo(m_destination, request, &code);
  if (m_bytesSent < 0) {
    if (Logging())
      log.WriteWithSource(1, __FILE__, __LINE__, "error: sendto()    code: 0x%08X", static_cast<uint32_t>(code));
    m_bytesSent = 0;
    return 0;
  }
  if (Logging(2)) log.Write(1, "info: sent icmp echo request to <%s>.", m_target);

  switch (ReceiveReply(socket)) {
    case 0:
      if (Logging(2)) log.Write(1, "info: received icmp echo reply from <%s>.", m_target);
      // The receive side fills the record from the datagram, which can't tell how much was sent.
      // m_resultCopy is written on this path only, which keeps Result() zero after any other
      // outcome.
      m_result.bytesSent = m_bytesSent;
      m_ok = 1;
      m_resultCopy = m_result;
      break;
    case 1:
      if (Logging(2)) log.Write(1, "info: received icmp error.");
      break;
    case 3:
      if (Logging(2)) log.Write(1, "info: icmp request timed out. sent to <%s>.", m_target);
      break;
    default:
      if (Logging(2)) log.Write(1, "error: icmp error!");
      break;
  }
  return 1;
}

// The limit counts from the send, so a stream of foreign datagrams can't prolong the wait beyond
// it.
int32_t CPing::ReceiveReply(plat::net::IcmpSocket& socket) {
  CLogFile& log = GetSystemLog();
  uint8_t buffer[kPingReceiveBufferSize];
  // The time-out in whole seconds bounds each look: under a second it only looks.
  const int lookMs = m_timeoutMs >= 1000 ? (m_timeoutMs / 1000) * 1000 : 0;
  for (;;) {
    const uint32_t elapsed = plat::TickCount() - m_sendTime;
    if (elapsed >= kReplyLimitMs) return 3;
    // With a time-out of 2,500 ms a look lasts 2,000 ms; once 1,200 ms have passed it is cut to
    // the 1,800 ms left.
    const int waitMs = lookMs == 0 ? 0 : std::min(lookMs, static_cast<int>(kReplyLimitMs - elapsed));
    const plat::net::IcmpSocket::Received got = socket.Receive(waitMs, buffer);
    using Kind = plat::net::IcmpSocket::Received::Kind;
    switch (got.kind) {
      // One look without a datagram ends the wait. A foreign datagram starts a new look: with a
      // time-out of 1,000 ms and one arriving at 900 ms, the wait can last until 1,900 ms.
      case Kind::kNothing: return 3;
      case Kind::kTooLong:
        if (Logging(2)) log.Write(1, "info: receive buffer to small.");
        return -1;
      case Kind::kError:
        if (Logging(2)) {
          log.Write(1, "received icmp error type=%d code=%d from <%s>.", got.errorType, got.errorCode,
                    Dotted(got.sender).c_str());
        }
        return 1;
      case Kind::kFailed:
        // A reset connection counts as a time-out and isn't logged as an error.
        if (got.systemError == ECONNRESET) return 3;
        if (Logging()) {
          log.WriteWithSource(1, __FILE__, __LINE__, "error: recvfrom()    code: 0x%08X",
                              static_cast<uint32_t>(got.systemError));
        }
        return -1;
      case Kind::kDatagram: break;
    }
    const EchoDatagram datagram = CheckEchoDatagram(std::span(buffer, got.length), got.sender, m_identifier, m_sequence,
                                                    m_destination, plat::TickCount());
    const std::string from = Dotted(got.sender);
    switch (datagram.kind) {
      case EchoDatagram::Kind::kTooShort:
        if (Logging(2)) log.Write(1, "received few bytes packet from <%s>.", from.c_str());
        return -1;
      // Continues the outer loop, which checks the time limit again before the next look.
      case EchoDatagram::Kind::kNotOurs: continue;
      case EchoDatagram::Kind::kReply: {
        m_result = datagram.record;
        if (Logging(2)) {
          int hops = 256 - m_result.timeToLive;
          if (hops == 192) hops = 1;
          else if (hops == 128) hops = 0;
          log.Write(1, "bytes %s icmp_seq %d nHops=%d time %d ms TTL=%d", from.c_str(), datagram.sequence, hops,
                    m_result.echoTimeMs, m_result.timeToLive);
        }
        return 0;
      }
      case EchoDatagram::Kind::kUnreachable:
        if (Logging(2)) log.Write(1, "received destination unreachable from <%s>.", from.c_str());
        return 1;
      case EchoDatagram::Kind::kTimeExceeded:
        if (Logging(2)) log.Write(1, "received ttl expired from <%s>.", from.c_str());
        return 1;
      case EchoDatagram::Kind::kOtherIcmp:
        if (Logging(2)) {
          log.Write(1, "unknown icmp from <%s>, type=%d code=%d.", from.c_str(), datagram.type, datagram.code);
        }
        return 1;
    }
  }
}
