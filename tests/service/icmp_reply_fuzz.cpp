// Fuzz target: a received datagram as the echo checks it (IPv4 header, ICMP message).
// The first input byte says whether the echo expects the identifier and sequence the
// datagram carries (so that replies are reached), the rest is the datagram. A reply
// is only taken with its tick count inside the datagram, and its texts terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "service/src/ping.h"

namespace {

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool matching = (data[0] & 1) != 0;
  // An exact copy, so that a read past the datagram is a fault the sanitizer sees.
  const std::vector<uint8_t> datagram(data + 1, data + size);
  uint16_t identifier = 0x1234;
  uint16_t sequence = 0x5678;
  const size_t h = datagram.empty() ? 0 : size_t{4} * (datagram[0] & 0x0F);
  if (matching && datagram.size() >= h + 8) {
    identifier = static_cast<uint16_t>(datagram[h + 4] << 8 | datagram[h + 5]);
    sequence = static_cast<uint16_t>(datagram[h + 6] << 8 | datagram[h + 7]);
  }
  constexpr uint32_t kDestination = 0x7F000001;
  const EchoDatagram got = CheckEchoDatagram(datagram, kDestination, identifier, sequence, kDestination, 1000);
  if (got.kind == EchoDatagram::Kind::kReply) {
    if (h < 20 || datagram.size() < h + 12) std::abort();
    if (got.record.bytesReceived != static_cast<int32_t>(datagram.size())) std::abort();
    CheckTerminated(got.record.source);
    CheckTerminated(got.record.destination);
  }
  return 0;
}
