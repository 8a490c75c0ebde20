// One ICMP echo: the request as sent, what a received datagram is to it, an echo to
// the loopback, and the process's one run of sequence numbers.
#include "service/src/ping.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/icmp.h"
#include "tests/service/service_fixture.h"

namespace {

constexpr uint32_t kDestination = 0x0A000007;  // 10.0.0.7
constexpr uint32_t kUs = 0x0A000005;           // 10.0.0.5
constexpr uint16_t kIdentifier = 0x1234;
constexpr uint16_t kSequence = 0xBEEF;

// High byte first, as on the wire: the bytes BE EF read as 0xBEEF.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

TEST(PingTest, TheEchoRequestAsSent) {
  const struct {
    uint16_t identifier;
    uint16_t sequence;
    uint32_t ticks;
  } rows[] = {{0x1234, 0xBEEF, 0x01020304}, {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFFFFFF}, {0x0001, 0x8000, 0x7FFFFFFF}};
  for (const auto& row : rows) {
    uint8_t request[kEchoRequestSize];
    BuildEchoRequest(request, row.identifier, row.sequence, row.ticks);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(Word(request + 4), row.identifier);
    EXPECT_EQ(Word(request + 6), row.sequence);
    // Ticks travel high word first: 0x0102 and 0x0304 give 0x01020304. The high word is widened
    // before the shift because 0xFFFF << 16 does not fit in the int that a uint16_t promotes to.
    EXPECT_EQ(uint32_t{Word(request + 8)} << 16 | Word(request + 10), row.ticks);
    for (size_t at = 12; at < kEchoRequestSize; at += 4) {
      EXPECT_EQ(std::vector<uint8_t>(request + at, request + at + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    }
    // The one's-complement sum of all 16 words, checksum included, is 0xFFFF.
    uint32_t sum = 0;
    // The loop after this folds the carries back into 16 bits: 0x2FFFD becomes 0xFFFD + 2 =
    // 0xFFFF.
    for (size_t at = 0; at < kEchoRequestSize; at += 2) sum += Word(request + at);
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
  }
}

// A datagram as the wire has it: an IPv4 header of `words` 32-bit words (TTL,
// source, destination), then the ICMP message.
std::vector<uint8_t> Datagram(std::vector<uint8_t> icmp, uint8_t ttl = 64, int words = 5,
                              uint32_t source = kDestination, uint32_t destination = kUs) {
  // Never shorter than 20 bytes, so the address writes below stay inside the vector even for the
  // row that claims 4 words. That row gets a header field saying 16 bytes in front of 20 real
  // ones.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(words, 5)) * 4, 0);
  // Version 4 in the high half, the length in words in the low half: 0x45 for 5 words, 0x46 for 6.
  // More than 15 words would spill into the version.
  bytes[0] = static_cast<uint8_t>(0x40 | words);
  bytes[8] = ttl;
  // Protocol 1 is ICMP. The header fields not written here stay 0, total length and checksum among
  // them.
  bytes[9] = 1;
  for (int i = 0; i < 4; ++i) {
    bytes[12 + i] = static_cast<uint8_t>(source >> (24 - 8 * i));
    bytes[16 + i] = static_cast<uint8_t>(destination >> (24 - 8 * i));
  }
  bytes.insert(bytes.end(), icmp.begin(), icmp.end());
  return bytes;
}

// An ICMP message of `type` for our identifier and sequence, with `data` behind.
std::vector<uint8_t> Icmp(uint8_t type, std::vector<uint8_t> data = {}, uint16_t identifier = kIdentifier,
                          uint16_t sequence = kSequence) {
  std::vector<uint8_t> message = {type,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(identifier >> 8),
                                  static_cast<uint8_t>(identifier),
                                  static_cast<uint8_t>(sequence >> 8),
                                  static_cast<uint8_t>(sequence)};
  message.insert(message.end(), data.begin(), data.end());
  return message;
}

// The request's data as a reply carries it back: its tick count, then the pattern.
std::vector<uint8_t> EchoData(uint32_t ticks, size_t pattern = 20) {
  std::vector<uint8_t> data = {static_cast<uint8_t>(ticks >> 24), static_cast<uint8_t>(ticks >> 16),
                               static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks)};
  // The default gives 4 + 20 = 24 data bytes. The fill is 0xAA rather than the request's pattern,
  // so the rows that expect kReply do not depend on the pattern coming back intact.
  data.resize(4 + pattern, 0xAA);
  return data;
}

TEST(PingTest, WhatAReceivedDatagramIsToTheEcho) {
  using Kind = EchoDatagram::Kind;
  // 250 ms after the 100'000 that the replies carry, which is the echo time expected at the end.
  constexpr uint32_t kNow = 100'250;
  const struct {
    const char* what;
    std::vector<uint8_t> datagram;
    // Passed apart from the datagram: the "another sender" row changes this alone and leaves the
    // header's source address at kDestination.
    uint32_t sender;
    Kind kind;
  } rows[] = {
      {"our reply", Datagram(Icmp(0, EchoData(100'000))), kDestination, Kind::kReply},
      {"our reply behind IP options", Datagram(Icmp(0, EchoData(100'000)), 64, 6), kDestination, Kind::kReply},
      {"a reply without the tick count", Datagram(Icmp(0)), kDestination, Kind::kTooShort},
      {"a reply cut inside the tick count", Datagram(Icmp(0, {0, 1, 0x86})), kDestination, Kind::kTooShort},
      {"an ICMP header cut short", Datagram({0, 0, 0, 0, 0x12, 0x34, 0xBE}), kDestination, Kind::kTooShort},
      {"a header length under 20 bytes", Datagram(Icmp(0, EchoData(0)), 64, 4), kDestination, Kind::kTooShort},
      {"nothing", {}, kDestination, Kind::kTooShort},
      {"another identifier", Datagram(Icmp(0, EchoData(0), 0x4321)), kDestination, Kind::kNotOurs},
      {"another sequence", Datagram(Icmp(0, EchoData(0), kIdentifier, 1)), kDestination, Kind::kNotOurs},
      {"another sender", Datagram(Icmp(0, EchoData(0))), kDestination + 1, Kind::kNotOurs},
      {"our own request", Datagram(Icmp(8, EchoData(0))), kDestination, Kind::kNotOurs},
      {"unreachable", Datagram(Icmp(3)), kDestination, Kind::kUnreachable},
      {"time exceeded", Datagram(Icmp(11)), kDestination, Kind::kTimeExceeded},
      {"a redirect", Datagram(Icmp(5)), kDestination, Kind::kOtherIcmp},
  };
  for (const auto& row : rows) {
    // Exactly the datagram's bytes: a read past them is a fault the sanitizer sees.
    const std::vector<uint8_t> bytes = row.datagram;
    const EchoDatagram got = CheckEchoDatagram(bytes, row.sender, kIdentifier, kSequence, kDestination, kNow);
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(row.kind)) << row.what;
  }

  const std::vector<uint8_t> reply = Datagram(Icmp(0, EchoData(100'000)), 200);
  const EchoDatagram got = CheckEchoDatagram(reply, kDestination, kIdentifier, kSequence, kDestination, kNow);
  ASSERT_EQ(got.kind, EchoDatagram::Kind::kReply);
  EXPECT_EQ(got.record.timeToLive, -56) << "the TTL byte read as a signed value";
  EXPECT_EQ(got.record.echoTimeMs, 250);
  EXPECT_STREQ(got.record.source, "10.0.0.7");
  EXPECT_STREQ(got.record.destination, "10.0.0.5");
  // 20 bytes of IP header, 8 of ICMP header and 24 of data.
  EXPECT_EQ(got.record.bytesReceived, 52);
  EXPECT_EQ(got.sequence, kSequence);
}

TEST(PingTest, AnEchoToTheLoopbackOverARawSocket) {
  // The probe just finds out which kind of socket this process gets; without a raw one the test is
  // skipped, not failed.
  plat::net::IcmpSocket probe;
  std::string error;
  int code = 0;
  if (!probe.Open(64, &error, &code) || probe.GetKind() != plat::net::IcmpSocket::Kind::kRaw) {
    GTEST_SKIP() << "no raw ICMP socket here (CAP_NET_RAW); the namespace tests cover the datagram socket";
  }
  probe.Close();
  testsupport::ConfigScope scope;
  CPing ping;
  ASSERT_EQ(ping.Echo("127.0.0.1"), 1);
  ASSERT_EQ(ping.Ok(), 1);
  const EchoRecord& record = ping.Result();
  EXPECT_EQ(record.bytesSent, 32);
  // The 32 bytes sent plus the 20-byte IP header that a raw socket hands over with the message.
  EXPECT_EQ(record.bytesReceived, 52);
  EXPECT_EQ(record.timeToLive, 64);
  EXPECT_STREQ(record.source, "127.0.0.1");
  EXPECT_STREQ(record.destination, "127.0.0.1");
  EXPECT_GE(record.echoTimeMs, 0);
  EXPECT_LT(record.echoTimeMs, 3000);
}

TEST(PingTest, SequenceNumbersAreOneRunWhateverTheThread) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Sized before the threads start, so each one appends to a vector of its own and no lock is
  // needed that could hide a race in the numbering.
  std::vector<std::vector<uint16_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(CPing().Sequence());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<uint16_t> numbers;
  for (const auto& list : taken) numbers.insert(list.begin(), list.end());
  // 8 * 500 = 4000 numbers, far below 65536, so a duplicate cannot come from wrapping round.
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kThreads * kEach)) << "a number was taken twice";
  // One run, modulo 2^16: exactly one number lacks its predecessor.
  int starts = 0;
  // The cast makes 65535 the predecessor of 0, so a run such as 65534, 65535, 0, 1 still has one
  // start, 65534. A skipped number would add a second start.
  for (uint16_t number : numbers) starts += numbers.count(static_cast<uint16_t>(number - 1)) == 0 ? 1 : 0;
  EXPECT_EQ(starts, 1);
}

}  // namespace
