// LAN discovery's packets and notice over a written network (fake_net.h): what a
// received packet does to the peer list, which ARP hosts the notice adds, the cap on
// its records, and answers arriving while notices are built. Nothing is sent: the
// object has no socket here.
#include "service/src/local_nw_info.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/src/ip_helper.h"
#include "tests/service/fake_net.h"
#include "tests/service/service_fixture.h"

namespace {

using testsupport::FakeNetTables;

// Drives one CLocalNwInfo by hand: the tests build raw packets, pass them to OnPacket as if a
// socket had received them, and read the outcome from BuildNoticeList. Adapter addresses and ARP
// rows come from FakeNetTables, so the expected records are known exactly. A round runs
// BeginCollection, OnPacket for its packets, EndCollection and BuildNoticeList; the collection
// puts our own record at the head of the list, and the notice empties it. The last test feeds
// answers from a second thread while rounds go on.
constexpr uint32_t kGameKind = 7;
constexpr uint32_t kSender = 0x0A000007;
const std::string kOwnMac = "020000000002";  // the fake's first adapter

// Numbers in a packet are big-endian. Nothing checks the range, so at + 1 has to lie inside the
// vector.
void PutU16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
void PutU32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  PutU16(p, at, static_cast<uint16_t>(v >> 16));
  PutU16(p, at + 2, static_cast<uint16_t>(v));
}
// Copies at most 16 bytes, the width of a text field, and writes no terminator. A shorter text is
// ended by the zeros already in the packet; one of 16 characters fills the field and has no end.
void PutText(std::vector<uint8_t>& p, size_t at, const std::string& text) {
  std::memcpy(p.data() + at, text.data(), std::min<size_t>(text.size(), 16));
}

// A packet as another cabinet sends it. `total` is the length field (default: the
// real length); `size` cuts or pads the packet.
std::vector<uint8_t> Packet(uint16_t kind, const std::string& mac, const std::string& ip, uint32_t gameKind = 9,
                            int total = -1, int size = -1) {
  std::vector<uint8_t> p(kind == kLanRequest ? kLanRequestSize : kLanAnswerSize, 0);
  PutU16(p, 0, kind);
  PutText(p, 8, mac);
  PutText(p, 24, ip);
  // Any kind but a request gets the answer's layout, which repeats MAC and address from offset 40
  // and has the gateway at 88. The last four bytes stay zero.
  if (kind != kLanRequest) {
    PutText(p, 40, mac);
    PutText(p, 56, ip);
    PutText(p, 72, "10.0.0.1");
    PutText(p, 88, "10.0.0.254");
    PutU32(p, 104, gameKind);
  }
  // Cutting comes after the fields are written, so those writes stay in bounds, and before the
  // length field, so the default length is that of the cut packet: an answer cut to 40 bytes says
  // 40.
  if (size >= 0) p.resize(static_cast<size_t>(size));
  PutU16(p, 6, static_cast<uint16_t>(total >= 0 ? total : static_cast<int>(p.size())));
  return p;
}
std::vector<uint8_t> Answer(const std::string& mac, const std::string& ip, uint32_t gameKind = 9) {
  return Packet(kLanAnswer, mac, ip, gameKind);
}

class LanDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name has to match the adapter added next, and both are in place before the object is
    // made.
    GetRemoteServerConfig().adapter = "eth9";
    net_.AddAdapter("eth9", {"10.0.0.5/24"});
    info_ = std::make_unique<CLocalNwInfo>();
    // Init would open the port and the watch: here the test plays both.
  }

  // A collection with these packets, ended, and its notice.
  std::vector<LanDiscoveryBody> Collect(const std::vector<std::vector<uint8_t>>& packets, bool collecting = true) {
    if (collecting) {
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand
      // in a function that returns one.
      EXPECT_TRUE(info_->BeginCollection());
    }
    for (const auto& packet : packets) info_->OnPacket(packet, kSender);
    if (collecting) {
      EXPECT_TRUE(info_->EndCollection());
    }
    return info_->BuildNoticeList().peers;
  }

  testsupport::ConfigScope scope_;
  FakeNetTables net_;
  // Declared last and therefore destroyed first, while the fake tables still exist.
  std::unique_ptr<CLocalNwInfo> info_;
};

TEST_F(LanDiscoveryTest, WhatAPacketDoesToTheList) {
  const std::string other = "0A0000000001";
  std::vector<uint8_t> unterminated = Answer("BBBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCCC");
  // Offsets 72 to 103 hold the two remaining texts. With these filled, no text field of the packet
  // contains a zero, and each must come out cut to 15 characters.
  for (size_t at = 72; at < 104; ++at) unterminated[at] = 'D';
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> packets;
    bool collecting;
    // Three strings make one record, so size() / 3 is the number of records expected.
    std::vector<std::string> listed;  // MAC, address, gameKind of each record after our own
  } rows[] = {
      {"an answer", {Answer(other, "10.0.0.7")}, true, {other, "10.0.0.7", "9"}},
      {"112 bytes saying 40", {Packet(kLanAnswer, other, "10.0.0.7", 9, 40)}, true, {}},
      {"40 bytes of an answer", {Packet(kLanAnswer, other, "10.0.0.7", 9, -1, 40)}, true, {}},
      {"a request's 40 bytes saying 112", {Packet(kLanRequest, other, "10.0.0.7", 9, 112)}, true, {}},
      {"our own MAC", {Answer(kOwnMac, "10.0.0.7")}, true, {}},
      {"one MAC twice", {Answer(other, "10.0.0.7", 9), Answer(other, "10.0.0.8", 11)}, true, {other, "10.0.0.8", "11"}},
      {"an answer outside a collection", {Answer(other, "10.0.0.7")}, false, {}},
      {"a request inside one", {Packet(kLanRequest, other, "10.0.0.7")}, true, {}},
      {"too short", {Packet(kLanRequest, other, "10.0.0.7", 9, 39, 39)}, true, {}},
      {"another kind", {Packet(3, other, "10.0.0.7", 9, 112, 112)}, true, {}},
      {"unterminated texts", {unterminated}, true, {"BBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCC", "9"}},
      {"a big-endian kind", {Answer(other, "10.0.0.7", 0x01020304)}, true, {other, "10.0.0.7", "16909060"}},
  };
  // The rows share one object, so a record left over from one row would upset the count in the
  // next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<LanDiscoveryBody> peers = Collect(row.packets, row.collecting);
    // Our own record comes from the collection; without one the notice is empty.
    const size_t ownRecords = row.collecting ? 1 : 0;
    ASSERT_EQ(peers.size(), ownRecords + row.listed.size() / 3);
    if (row.collecting) {
      EXPECT_EQ(peers[0].mac, kOwnMac);
      EXPECT_STREQ(peers[0].address, "10.0.0.5");
      EXPECT_STREQ(peers[0].dhcpServer, "255.255.255.255");
      EXPECT_EQ(peers[0].gameKind, 0u) << "the kind comes with Init";
    }
    if (!row.listed.empty()) {
      const LanDiscoveryBody& peer = peers[ownRecords];
      EXPECT_EQ(std::string(peer.mac), row.listed[0]);
      EXPECT_EQ(std::string(peer.address), row.listed[1]);
      EXPECT_EQ(std::to_string(peer.gameKind), row.listed[2]);
      // The name is compared as a std::string because == on two char pointers would compare
      // addresses.
      EXPECT_EQ(std::string(peer.gateway),
                row.what == std::string("unterminated texts") ? "DDDDDDDDDDDDDDD" : "10.0.0.254");
      EXPECT_EQ(peer.reserved, 0u);
    }
  }
}

TEST_F(LanDiscoveryTest, TheNoticeAddsTheOtherHostsOfTheArpTable) {
  net_.SetArp({FakeNetTables::Arp("224.0.0.22", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x16}, "eth9"),
               FakeNetTables::Arp("10.0.0.9", {}, "eth9"),
               FakeNetTables::Arp("10.0.0.5", {0x02, 0x00, 0x00, 0x00, 0x00, 0x99}, "eth9"),
               FakeNetTables::Arp("10.0.0.70", {0x0a, 0x00, 0x00, 0x00, 0x00, 0x01}, "eth9"),
               FakeNetTables::Arp("255.255.255.255", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "eth9"),
               FakeNetTables::Arp("10.0.0.1", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, "eth9")});
  const std::vector<LanDiscoveryBody> peers = Collect({Answer("0A0000000001", "10.0.0.7", 9)});
  ASSERT_EQ(peers.size(), 3u);
  EXPECT_EQ(peers[0].mac, kOwnMac);
  // The cabinet once, with its full record (not the ARP table's address).
  EXPECT_STREQ(peers[1].mac, "0A0000000001");
  EXPECT_STREQ(peers[1].address, "10.0.0.7");
  EXPECT_EQ(peers[1].gameKind, 9u);
  // The gateway as the ARP table knows it: MAC and address, the rest zero.
  EXPECT_STREQ(peers[2].mac, "525400123456");
  EXPECT_STREQ(peers[2].address, "10.0.0.1");
  EXPECT_STREQ(peers[2].gateway, "");
  EXPECT_EQ(peers[2].gameKind, 0u);

  // The list went with the notice: the next one holds only the ARP hosts.
  const std::vector<LanDiscoveryBody> next = info_->BuildNoticeList().peers;
  // With no answer in the list, the cabinet's MAC now comes from its ARP row. The row with our own
  // address stays out even though our record is absent.
  ASSERT_EQ(next.size(), 2u);
  EXPECT_STREQ(next[0].mac, "0A0000000001");
  EXPECT_STREQ(next[1].mac, "525400123456");
}

TEST_F(LanDiscoveryTest, TheListStopsAtItsCap) {
  std::vector<plat::net::ArpRow> arp;
  for (uint8_t i = 1; i <= 20; ++i)
    arp.push_back(FakeNetTables::Arp("10.0.1." + std::to_string(i), {0x52, 0, 0, 0, 1, i}, "eth9"));
  net_.SetArp(arp);
  std::vector<std::vector<uint8_t>> flood;
  for (int i = 0; i < 1000; ++i) {
    // Seven fixed characters, five hex digits and the terminator.
    char mac[13];
    std::snprintf(mac, sizeof mac, "0B00000%05X", i);
    flood.push_back(Answer(mac, "10.0.2.1"));
  }
  const std::vector<LanDiscoveryBody> peers = Collect(flood);
  ASSERT_EQ(peers.size(), kLanPeerLimit);
  EXPECT_EQ(peers[0].mac, kOwnMac);
  EXPECT_STREQ(peers[1].mac, "0B0000000000");
  // Our record takes one of the 256 places, which leaves answers 0 to 254, and 254 is FE. Later
  // answers and the ARP hosts find no room and push nothing out.
  EXPECT_STREQ(peers.back().mac, "0B00000000FE");
}

TEST_F(LanDiscoveryTest, AnswersArrivingWhileNoticesAreBuiltLeaveEachNoticeWhole) {
  std::atomic<bool> done{false};
  std::thread answers([&] {
    // A new MAC each time makes the list grow during a round; a repeated one would only replace
    // its record.
    for (int i = 0; !done; i = (i + 1) % 4000) {
      char mac[13];
      std::snprintf(mac, sizeof mac, "0C00000%05X", i);
      info_->OnPacket(Answer(mac, "10.0.3.1"), kSender);
    }
  });
  for (int round = 0; round < 300; ++round) {
    info_->BeginCollection();
    info_->EndCollection();
    const std::vector<LanDiscoveryBody> peers = info_->BuildNoticeList().peers;
    ASSERT_FALSE(peers.empty());
    EXPECT_EQ(peers[0].mac, kOwnMac);
    // How many answers fall inside a round depends on the threads' timing, so only the upper bound
    // can be checked.
    EXPECT_LE(peers.size(), kLanPeerLimit);
  }
  // The sender loops until this is set, so it has to come before the join.
  done = true;
  answers.join();
}

}  // namespace
