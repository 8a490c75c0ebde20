// Fuzz target over the pipe's receive path: the input is what a peer wrote on the
// socket. It goes through the layer's record framing in 4096-byte reads, the endpoint's
// reassembly and the receive ring, exactly as the reader thread drives them, with the
// consumer taking the oldest message whenever the ring is full. Checked: every message
// handed on agrees with its header and the cap, the ring never holds more than 7, and
// messages come out whole and in the order they went in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "netclient/pipe/message_assembler.h"
#include "netclient/pipe/message_ring.h"
#include "netclient/pipe/pipe_message.h"
#include "platform/win/pipe/record_reader.h"

namespace {

// Smaller than the real cap so that each run stays fast; the checks do not depend on it.
constexpr uint32_t kFuzzMaxPayload = 64 * 1024;

void Check(bool condition) {
  if (!condition) std::abort();
}

void PopOldest(MessageRing& ring, std::deque<std::vector<uint8_t>>& expected) {
  const std::span<const uint8_t> m = ring.Peek();
  Check(!m.empty() && !expected.empty());
  Check(m.size() == expected.front().size() && std::memcmp(m.data(), expected.front().data(), m.size()) == 0);
  Check(m.data()[m.size()] == 0);
  expected.pop_front();
  Check(ring.Pop() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::pipe::RecordReader reader;  // 64 KiB: keep it off the stack
  reader = plat::pipe::RecordReader();
  MessageAssembler assembler(kFuzzMaxPayload);
  MessageRing ring;
  std::deque<std::vector<uint8_t>> expected;
  uint8_t buffer[4097];
  size_t fed = 0;

  for (;;) {
    uint32_t got = 0;
    const auto step = reader.Take(buffer, 4096, &got);
    if (step == plat::pipe::RecordReader::Step::kNeedBytes) {
      if (fed == size) break;  // the peer stopped writing
      const std::span<uint8_t> space = reader.FreeSpace();
      Check(!space.empty());
      // Bytes arrive in uneven bursts, as they do from a socket.
      const size_t burst = std::min({space.size(), size - fed, size_t{1} + (fed * 7919) % 5000});
      std::memcpy(space.data(), data + fed, burst);
      reader.Commit(burst);
      fed += burst;
      continue;
    }
    Check(got <= 4096);
    const auto outcome = assembler.Feed(buffer, got, step == plat::pipe::RecordReader::Step::kMoreData);
    if (outcome == MessageAssembler::Outcome::kBroken) break;  // the connection ends
    if (outcome != MessageAssembler::Outcome::kMessage) continue;

    const std::span<const uint8_t> m = assembler.Message();
    Check(m.size() >= PipeMessageHeader::kSize);
    const PipeMessageHeader header = PipeMessageHeader::Read(m.data());
    Check(header.length <= kFuzzMaxPayload && m.size() == PipeMessageHeader::kSize + header.length);
    if (ring.Count() == MessageRing::kCapacity) {
      Check(ring.Push(m.data(), static_cast<uint32_t>(m.size())) == 0);
      PopOldest(ring, expected);  // the reader waits; the consumer makes room
    }
    Check(ring.Push(m.data(), static_cast<uint32_t>(m.size())) == 1);
    expected.emplace_back(m.begin(), m.end());
    Check(ring.Count() <= MessageRing::kCapacity);
  }
  while (ring.Count() != 0) PopOldest(ring, expected);
  Check(expected.empty());
  return 0;
}
