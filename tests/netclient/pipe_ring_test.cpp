// The pieces of the receive path on plain memory: the layer's record framing, the
// reassembly of messages from 4096-byte reads, and the message ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "netclient/pipe/message_assembler.h"
#include "netclient/pipe/message_ring.h"
#include "netclient/pipe/pipe_message.h"
#include "platform/win/pipe/record_reader.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(MessageRingTest, SevenWaitInOrderAndTheEighthIsRefused) {
  MessageRing ring;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ring.Push(Bytes("m" + std::to_string(i)).data(), 2), 1);
  EXPECT_EQ(ring.Push("x", 1), 0);
  EXPECT_EQ(ring.Count(), 7u);
  EXPECT_FALSE(ring.WaitForRoom(0));
  for (int i = 0; i < 7; ++i) {
    const std::span<const uint8_t> m = ring.Peek();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(std::string(m.begin(), m.end()), "m" + std::to_string(i));
    EXPECT_EQ(m.data()[2], 0) << "every queued message is followed by a zero byte";
    EXPECT_EQ(ring.Pop(), 1);
  }
  EXPECT_TRUE(ring.Peek().empty());
  EXPECT_EQ(ring.Pop(), 0);
  EXPECT_FALSE(ring.WaitForMessage(0));
}

TEST(MessageRingTest, KeepsOrderAcrossManyWrapsAndRefusesEmptyMessages) {
  MessageRing ring;
  EXPECT_EQ(ring.Push("", 0), 0) << "an empty message could never be peeked";
  EXPECT_EQ(ring.Push(nullptr, 4), 0);
  uint32_t next = 0;
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(ring.Push(&i, sizeof i), 1);
    if (i % 3 != 0) continue;  // let the ring run two behind, then drain some
    while (ring.Count() > 2) {
      uint32_t got;
      std::memcpy(&got, ring.Peek().data(), sizeof got);
      EXPECT_EQ(got, next++);
      ring.Pop();
    }
  }
}

// The pipe layer's framing: bytes arriving in any split give the same pieces.
// A stopper sets its flag and then wakes the ring; a waiter that reads the flag before
// its wait begins and waits after the wake has missed the wake, and only the flag, read
// inside the wait, ends it. The waits here are an hour long, as a wait on a clock that
// does not move would be.
TEST(MessageRingTest, AStopSetBeforeTheWaitBeginsEndsItWithoutItsTimeOut) {
  constexpr uint32_t kHourMs = 3600 * 1000;
  struct Case {
    const char* what;
    bool (*wait)(const MessageRing& ring, const std::atomic<bool>* stop);
    int fill;  // messages queued first
  };
  const Case cases[] = {
      {"a wait for a message on an empty ring",
       [](const MessageRing& r, const std::atomic<bool>* stop) { return r.WaitForMessage(kHourMs, stop); }, 0},
      {"a wait for room on a full ring",
       [](const MessageRing& r, const std::atomic<bool>* stop) { return r.WaitForRoom(kHourMs, stop); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaked if the wait outlives the test, so that the waiting thread never reads freed memory.
    auto* ring = new MessageRing;
    auto* stop = new std::atomic<bool>(false);
    for (int i = 0; i < c.fill; ++i) ASSERT_EQ(ring->Push("m", 1), 1);
    *stop = true;
    ring->Wake();  // before the waiter's wait begins: this wake is not the one that ends it
    auto* ended = new std::promise<bool>;
    std::future<bool> result = ended->get_future();
    std::thread waiter([wait = c.wait, ring, stop, ended] { ended->set_value(wait(*ring, stop)); });
    if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the wait did not read the stop flag";
      waiter.detach();
      continue;
    }
    waiter.join();
    EXPECT_FALSE(result.get()) << "a stop is not a message, nor room";
    delete ended;
    delete stop;
    delete ring;
  }
}

TEST(RecordReaderTest, PiecesDoNotDependOnHowTheBytesArrive) {
  std::vector<uint8_t> stream;
  const auto add = [&](uint32_t length) {
    uint8_t prefix[4];
    plat::pipe::PutRecordPrefix(prefix, length);
    stream.insert(stream.end(), prefix, prefix + 4);
    for (uint32_t i = 0; i < length; ++i) stream.push_back(static_cast<uint8_t>(length + i));
  };
  add(0);
  add(5);
  add(4096);
  add(4097);
  for (size_t split : {size_t{1}, size_t{3}, size_t{4099}, stream.size()}) {
    plat::pipe::RecordReader reader;
    size_t fed = 0;
    std::vector<std::pair<uint32_t, bool>> pieces;  // size, more
    uint8_t buffer[4096];
    while (pieces.size() < 5) {
      uint32_t got = 0;
      const auto step = reader.Take(buffer, sizeof buffer, &got);
      if (step == plat::pipe::RecordReader::Step::kNeedBytes) {
        ASSERT_LT(fed, stream.size());
        const size_t n = std::min(split, stream.size() - fed);
        std::memcpy(reader.FreeSpace().data(), stream.data() + fed, n);
        reader.Commit(n);
        fed += n;
        continue;
      }
      pieces.emplace_back(got, step == plat::pipe::RecordReader::Step::kMoreData);
    }
    const std::vector<std::pair<uint32_t, bool>> expected = {
        {0, false}, {5, false}, {4096, false}, {4096, true}, {1, false}};
    EXPECT_EQ(pieces, expected) << "split " << split;
    EXPECT_TRUE(reader.AtMessageBoundary());
  }
}

// Reassembly from message-mode reads, one case per row: the pieces as the reads give
// them, and what the assembler makes of the last one.
struct AssemblyCase {
  const char* what;
  uint32_t announcedPayload;          // the header's length field
  std::vector<uint32_t> pieceSizes;   // sizes of the reads; all but the last say "more"
  MessageAssembler::Outcome outcome;  // after the last piece
};

std::vector<uint32_t> MegabytePieces() {
  std::vector<uint32_t> pieces(256, 4096);
  pieces.push_back(8);  // 8 + 1 MiB in all
  return pieces;
}

TEST(MessageAssemblerTest, ChecksEveryMessageAgainstItsHeader) {
  using O = MessageAssembler::Outcome;
  const AssemblyCase cases[] = {
      {"header only", 0, {8}, O::kMessage},
      {"one read of exactly 4096 bytes", 4088, {4096}, O::kMessage},
      {"4097 bytes as 4096 and 1", 4089, {4096, 1}, O::kMessage},
      {"a megabyte in reads", 1u << 20, MegabytePieces(), O::kMessage},
      {"shorter than a header", 0, {7}, O::kDropped},
      {"shorter than announced, one read", 100, {50}, O::kDropped},
      {"shorter than announced, long", 9000, {4096, 100}, O::kDropped},
      {"longer than announced, one read", 10, {50}, O::kBroken},
      {"longer than announced, first read", 100, {4096, 10}, O::kBroken},
      {"longer than announced, later read", 5000, {4096, 4096}, O::kBroken},
      {"announced size reached but more follows", 8184, {4096, 4096, 1}, O::kBroken},
      {"0xFFFFFFF0 bytes announced, one read", 0xFFFFFFF0u, {4096}, O::kBroken},
      {"0xFFFFFFF0 bytes announced, long", 0xFFFFFFF0u, {4096, 4096}, O::kBroken},
      {"just past the cap", kMaxPipePayload + 1, {4096, 4096}, O::kBroken},
  };
  for (const AssemblyCase& c : cases) {
    MessageAssembler assembler(kMaxPipePayload);
    std::vector<uint8_t> piece(4096, 0xA5);
    PipeMessageHeader{9, c.announcedPayload}.Write(piece.data());
    MessageAssembler::Outcome outcome = O::kNeedMore;
    for (size_t i = 0; i < c.pieceSizes.size(); ++i) {
      const bool more = i + 1 < c.pieceSizes.size();
      outcome = assembler.Feed(piece.data(), c.pieceSizes[i], more);
      if (more && outcome != O::kNeedMore) break;
      std::memset(piece.data(), static_cast<int>(i + 1), piece.size());
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
    if (outcome == O::kMessage) {
      EXPECT_EQ(assembler.Message().size(), 8 + c.announcedPayload) << c.what;
    }
  }
}

TEST(MessageAssemblerTest, LongMessageIsDeliveredByteForByteAndTheNextOneAfterIt) {
  std::vector<uint8_t> message(8 + 10000);
  for (size_t i = 8; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 13);
  PipeMessageHeader{9, 10000}.Write(message.data());
  MessageAssembler assembler(kMaxPipePayload);
  size_t at = 0;
  MessageAssembler::Outcome outcome = MessageAssembler::Outcome::kNeedMore;
  while (at < message.size()) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(4096, message.size() - at));
    outcome = assembler.Feed(message.data() + at, n, at + n < message.size());
    at += n;
  }
  ASSERT_EQ(outcome, MessageAssembler::Outcome::kMessage);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), assembler.Message().begin(), assembler.Message().end()));

  uint8_t small[8];
  PipeMessageHeader{2, 0}.Write(small);
  EXPECT_EQ(assembler.Feed(small, 8, false), MessageAssembler::Outcome::kMessage);
  EXPECT_EQ(assembler.Message().data(), small) << "a one-read message is not copied";
}

}  // namespace
