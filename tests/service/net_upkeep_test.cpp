// Adapter 0's reads, the link watch and the DHCP renew over a network the test
// writes (fake_net.h): the core in the test's process, the game on its pipe, the fake
// remote server as the data and main servers, the timers on a manual clock.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/reply_payloads.h"
#include "netclient/pipe/wire.h"
#include "service/src/ip_helper.h"
#include "tests/service/core_harness.h"
#include "tests/service/fake_net.h"

namespace {

using testsupport::FakeNetTables;
using testsupport::WaitFor;

constexpr char kAdapter[] = "eth9";

uint32_t ErrorCode(const std::vector<uint8_t>& payload) {
  return payload.size() >= 4 ? pipewire::GetU32(payload.data()) : 0;
}

// =================================================================================
// Adapter 0's reads
// =================================================================================

class AdapterReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetRemoteServerConfig().adapter = kAdapter;
    GetRemoteServerConfig().dhcpRenewCommand = "/sbin/dhclient -1 eth9";
    GetRemoteServerConfig().dhcpLeaseFile = "/var/lib/quillon/eth9.leases";
  }
  testsupport::ConfigScope scope_;
  FakeNetTables net_;
};

TEST_F(AdapterReadsTest, TheInformationReplyPrefersALinkLocalAddress) {
  const struct {
    std::vector<std::string> addresses;
    const char* address;
    const char* mask;
  } rows[] = {
      {{"10.0.0.5/8", "169.254.3.4/16"}, "169.254.3.4", "255.255.0.0"},
      {{"169.254.3.4/16", "10.0.0.5/8"}, "169.254.3.4", "255.255.0.0"},
      {{"10.0.0.5/8"}, "10.0.0.5", "255.0.0.0"},
      {{"10.0.0.5/8", "10.0.0.6/8"}, "10.0.0.5", "255.0.0.0"},                   // no bit in common: the first
      {{"169.254.3.4/16", "169.254.200.1/16"}, "169.254.200.1", "255.255.0.0"},  // the closer one
      {{}, "0.0.0.0", "0.0.0.0"},
  };
  net_.AddAdapter(kAdapter);
  for (const auto& row : rows) {
    net_.SetAddresses(kAdapter, row.addresses);
    AdapterInfoBlock block;
    ASSERT_EQ(GetAdapterInfoReply(&block), 1);
    EXPECT_STREQ(block.address, row.address) << row.addresses.size();
    EXPECT_STREQ(block.mask, row.mask) << row.addresses.size();
    // The first address stays the one the other reads give.
    char first[kAddressTextSize];
    ASSERT_EQ(GetAdapterIpAddress(first), 1);
    const std::string& primary = row.addresses.empty() ? "0.0.0.0" : row.addresses.front();
    EXPECT_EQ(first, primary.substr(0, primary.find('/')));
  }
}

TEST_F(AdapterReadsTest, ServersGatewayAndDhcpFlag) {
  net_.AddAdapter("lo0", {"127.0.0.1/8"}).loopback = true;
  net_.AddAdapter(kAdapter, {"10.0.0.5/24"});
  AdapterInfoBlock block;
  AdapterAddresses addresses;

  // Nothing known: the DHCP server and gateway read as the broadcast address.
  ASSERT_EQ(GetAdapterInfoReply(&block), 1);
  EXPECT_EQ(block.dhcpEnabled, 1);
  EXPECT_STREQ(block.dhcpServer, "255.255.255.255");
  EXPECT_STREQ(block.gateway, "255.255.255.255");
  EXPECT_STREQ(block.dnsServer, "");
  EXPECT_STREQ(block.mac, "020000000003");
  ASSERT_EQ(GetAdapterAddresses(&addresses), 1);
  EXPECT_STREQ(addresses.dhcpServer, "255.255.255.255");
  EXPECT_STREQ(addresses.gateway, "255.255.255.255");

  net_.SetDhcpServer("10.0.0.1");
  net_.SetGateway("10.0.0.254");
  net_.SetDns("10.0.0.53");
  ASSERT_EQ(GetAdapterInfoReply(&block), 1);
  EXPECT_STREQ(block.dhcpServer, "10.0.0.1");
  EXPECT_STREQ(block.gateway, "10.0.0.254");
  EXPECT_STREQ(block.dnsServer, "10.0.0.53");
  EXPECT_EQ(net_.LastLeaseFile(), "/var/lib/quillon/eth9.leases");
  ASSERT_EQ(GetAdapterAddresses(&addresses), 1);
  EXPECT_STREQ(addresses.mac, "020000000003");
  EXPECT_STREQ(addresses.ip, "10.0.0.5");
  EXPECT_STREQ(addresses.mask, "255.255.255.0");
  EXPECT_STREQ(addresses.dhcpServer, "10.0.0.1");
  EXPECT_STREQ(addresses.gateway, "10.0.0.254");

  // Without a renew command DHCP is off.
  GetRemoteServerConfig().dhcpRenewCommand.clear();
  ASSERT_EQ(GetAdapterInfoReply(&block), 1);
  EXPECT_EQ(block.dhcpEnabled, 0);

  // Another adapter named: none such.
  GetRemoteServerConfig().adapter = "eth7";
  EXPECT_EQ(GetAdapterInfoReply(&block), 0);
  EXPECT_EQ(GetAdapterAddresses(&addresses), 0);
}

TEST_F(AdapterReadsTest, BroadcastAddress) {
  const struct {
    std::vector<std::string> addresses;
    const char* broadcast;
  } rows[] = {
      {{"10.1.2.3/24"}, "10.1.2.255"},
      {{"10.1.2.3/24", "169.254.3.4/16"}, "10.1.2.255"},  // the first address, not the reported one
      {{"169.254.3.4/16"}, "169.254.255.255"},
      {{"10.1.2.3/32"}, "10.1.2.3"},
      {{}, "255.255.255.255"},
  };
  net_.AddAdapter(kAdapter);
  for (const auto& row : rows) {
    net_.SetAddresses(kAdapter, row.addresses);
    char broadcast[kAddressTextSize];
    ASSERT_EQ(GetBroadcastAddress(broadcast), 1);
    EXPECT_STREQ(broadcast, row.broadcast);
  }
}

TEST_F(AdapterReadsTest, ArpTableInItsOrderWithUnresolvedRows) {
  net_.AddAdapter(kAdapter, {"10.0.0.5/24"});
  std::vector<ArpEntry> entries;
  EXPECT_EQ(LookupArpTable(&entries), 0) << "an empty table";
  EXPECT_TRUE(entries.empty());

  net_.SetArp({FakeNetTables::Arp("10.0.0.1", {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef}, kAdapter),
               FakeNetTables::Arp("10.0.0.9", {}, kAdapter),
               FakeNetTables::Arp("192.168.7.1", {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}, "eth3")});
  ASSERT_EQ(LookupArpTable(&entries), 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].mac, "525400ABCDEF");
  EXPECT_STREQ(entries[0].ip, "10.0.0.1");
  EXPECT_STREQ(entries[1].mac, "000000000000");
  EXPECT_STREQ(entries[1].ip, "10.0.0.9");
  EXPECT_STREQ(entries[2].mac, "0A0B0C0D0E0F");
  EXPECT_STREQ(entries[2].ip, "192.168.7.1");
}

// =================================================================================
// Link watch and DHCP renew in the core
// =================================================================================

class NetUpkeepTest : public testsupport::CoreHarness {
 protected:
  void SetUp() override {
    CoreHarness::SetUp();
    GetRemoteServerConfig().adapter = kAdapter;
    GetRemoteServerConfig().dhcpReleaseCommand = "/sbin/dhclient -r eth9";
    GetRemoteServerConfig().dhcpRenewCommand = "/sbin/dhclient -1 eth9";
    net_.AddAdapter(kAdapter, {"10.0.0.5/24"});
    net_.SetRenewAddress("10.0.0.9/24");
    dhcpLimits_.addressWaitMs = 300;
  }

  // Connected and the first alive answered, nothing left to come.
  void Connected() {
    ConnectAndStart();
    Expect(SCOMMAND_NWRECOVER_NOTICE);
    ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
  }

  void LinkDown() {
    net_.SetLink(kAdapter, false);
    ASSERT_TRUE(WaitFor([&] { return core_->State().linkState == 0; }));
  }

  // The next message of `code`, passing over what the start-up renew may send (the
  // game can connect before the command loop has made its start-up check).
  std::vector<uint8_t> ExpectAfterStartUp(uint32_t code) {
    for (;;) {
      const std::optional<testsupport::Received> received = Next();
      if (!received) {
        ADD_FAILURE() << "no message; expected 0x" << std::hex << code;
        return {};
      }
      if (received->code == code) return received->payload;
      const bool startUp = received->code == SCOMMAND_DHCP_RENEW_START ||
                           received->code == SCOMMAND_DHCP_COMPLETE_NOTICE ||
                           received->code == SCOMMAND_LINKLOCAL_MODE_NOTICE ||
                           (received->code == SCOMMAND_NW_ERROR && ErrorCode(received->payload) == kErrorStartFailure);
      if (!startUp) {
        ADD_FAILURE() << "0x" << std::hex << received->code << " came; expected 0x" << code;
        return {};
      }
    }
  }

  void ExpectNothing(int ms = 300) {
    const std::optional<testsupport::Received> more = Next(ms);
    EXPECT_FALSE(more) << "unexpected 0x" << std::hex << (more ? more->code : 0);
  }

  // The core stopped and gone; what it sent and the game did not read is dropped. The
  // game's end closes first: a message still on its way when the drain ran would
  // otherwise be the first the next core's game reads.
  void StopCore() {
    client_.Close();
    while (Next(0)) {
    }
    core_->Stop();
    loop_.join();
    core_.reset();
  }

  FakeNetTables net_;
};

TEST_F(NetUpkeepTest, ALinkLostWithoutAGameConnectedIsOnlyStored) {
  StartCore();
  LinkDown();
  EXPECT_EQ(core_->State().linkDownCount, 0u);
  EXPECT_EQ(core_->State().gameLinkDownCount, 0u);
  net_.SetLink(kAdapter, true);
  ASSERT_TRUE(WaitFor([&] { return core_->State().linkState == 1; }));
  EXPECT_EQ(core_->State().aliveCountdown, -1);
}

TEST_F(NetUpkeepTest, ALinkLostIsReportedAndCounted) {
  for (const bool inGame : {false, true}) {
    SCOPED_TRACE(inGame ? "in a game" : "between games");
    StartCore();
    Connected();
    core_->State().gameRunning = inGame ? 1 : 0;
    net_.SetLink(kAdapter, false);
    EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
    EXPECT_EQ(core_->State().linkDownCount, 1u);
    EXPECT_EQ(core_->State().gameLinkDownCount, inGame ? 1u : 0u);
    EXPECT_EQ(core_->State().linkState, 0);
    net_.SetLink(kAdapter, true);
    Expect(SCOMMAND_LINKUP_NOTICE);
    StopCore();
  }
}

TEST_F(NetUpkeepTest, ALinkUpWithoutAddressRenewsThenTheAliveFollows) {
  const struct {
    const char* leased;
    uint32_t notice;
  } rows[] = {{"10.0.0.9/24", SCOMMAND_DHCP_COMPLETE_NOTICE}, {"169.254.7.7/16", SCOMMAND_LINKLOCAL_MODE_NOTICE}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.leased);
    StartCore();
    Connected();
    net_.SetLink(kAdapter, false);
    EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
    net_.SetAddresses(kAdapter, {});
    net_.SetRenewAddress(row.leased);
    net_.SetLink(kAdapter, true);
    // The link watch sends the first two and starts the renew under the renew lock that
    // the monitor's notice needs: these three keep their order.
    Expect(SCOMMAND_LINKUP_NOTICE);
    Expect(SCOMMAND_DHCP_RENEW_START);
    Expect(row.notice);
    // The alive comes 5 to 6 seconds after the renew: on the sixth tick.
    ASSERT_TRUE(WaitFor([&] { return core_->State().aliveCountdown == 5; }));
    EXPECT_EQ(core_->State().renewRunning, 0);
    const size_t alives = CountRequests("/alive/");
    Advance(5000);
    EXPECT_EQ(CountRequests("/alive/"), alives);
    // The first certification, due since the connect's alive, ran on the second tick.
    Expect(SCOMMAND_CERT_INIT_NOTICE);
    Advance(1000);
    EXPECT_EQ(CountRequests("/alive/"), alives + 1);
    EXPECT_EQ(net_.Renews(), 1);
    ExpectNothing();
    net_.Clear();
    net_.AddAdapter(kAdapter, {"10.0.0.5/24"});
    StopCore();
  }
}

TEST_F(NetUpkeepTest, ALinkUpWithALinkLocalAddressRenewsNothing) {
  StartCore();
  Connected();
  LinkDown();
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  net_.SetAddresses(kAdapter, {"169.254.3.4/16"});
  net_.SetLink(kAdapter, true);
  Expect(SCOMMAND_LINKUP_NOTICE);
  ASSERT_TRUE(WaitFor([&] { return core_->State().aliveCountdown == 5; }));
  ExpectNothing();
  EXPECT_EQ(net_.Renews(), 0);
}

TEST_F(NetUpkeepTest, ALinkUpWhoseRenewCannotStartStillBringsTheAlive) {
  GetRemoteServerConfig().dhcpRenewCommand.clear();
  StartCore();
  Connected();
  net_.SetLink(kAdapter, false);
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  net_.SetAddresses(kAdapter, {});
  net_.SetLink(kAdapter, true);
  Expect(SCOMMAND_LINKUP_NOTICE);
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorStartFailure);
  // The link watch does not wait for a renew that never started.
  ASSERT_TRUE(WaitFor([&] { return core_->State().aliveCountdown == 5; }));
  EXPECT_EQ(core_->State().renewRunning, 0);
}

TEST_F(NetUpkeepTest, TheGamesRenewRequests) {
  StartCore();
  ConnectGame();

  // One renew answers every request made while it runs.
  net_.HoldRenews(true);
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  Expect(SCOMMAND_DHCP_RENEW_START);
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  Expect(SCOMMAND_DHCP_RENEW_START);
  net_.HoldRenews(false);
  Expect(SCOMMAND_DHCP_COMPLETE_NOTICE);
  ExpectNothing();
  EXPECT_EQ(net_.Renews(), 1);
  EXPECT_EQ(net_.Releases(), 1);

  // A renew that gets no address ends at its bound, without a notice.
  net_.SetRenewAddress("");
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  Expect(SCOMMAND_DHCP_RENEW_START);
  ASSERT_TRUE(WaitFor([&] { return core_->State().renewRunning == 0; }));
  ExpectNothing();
  EXPECT_NE(testsupport::ReadSystemLog(root_.path()).find("error: during dhcp renew processing."), std::string::npos);

  // Without a renew command nothing starts.
  GetRemoteServerConfig().dhcpRenewCommand.clear();
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorStartFailure);
  EXPECT_EQ(core_->State().renewRunning, 0);

  // With the link down (the link watch reports the loss first): the link error.
  LinkDown();
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  EXPECT_EQ(net_.Renews(), 2);
}

TEST_F(NetUpkeepTest, TheStartUpCheckRenewsAnAddressThatIsNoneOrLinkLocal) {
  const struct {
    std::vector<std::string> addresses;
    bool link;
    bool renewCommand;
    int renews;
  } rows[] = {
      {{}, true, true, 1},  {{"169.254.3.4/16"}, true, true, 1}, {{"10.0.0.5/24"}, true, true, 0}, {{}, false, true, 0},
      {{}, true, false, 0},  // no renew: the loop goes on all the same
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.addresses.size()) + (row.link ? " up" : " down") +
                 (row.renewCommand ? "" : " without renew command"));
    const int before = net_.Renews();
    net_.SetAddresses(kAdapter, row.addresses);
    net_.SetLink(kAdapter, row.link);
    if (!row.renewCommand) GetRemoteServerConfig().dhcpRenewCommand.clear();
    StartCore();
    ConnectGame();
    SendToService(LCOMMAND_SERVICE_VERSION_REQUEST);
    ExpectAfterStartUp(SCOMMAND_SERVICE_VERSION_REPLY);
    EXPECT_EQ(net_.Renews() - before, row.renews);
    StopCore();
  }
}

TEST_F(NetUpkeepTest, AdapterInformationWithTheLinkDownAndNoConnect) {
  net_.SetDhcpServer("10.0.0.1");
  net_.SetGateway("10.0.0.254");
  StartCore();
  ConnectGame();
  LinkDown();
  EXPECT_EQ(ErrorCode(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  SendToService(LCOMMAND_ADAPTER_INFO_REQUEST);
  AdapterInfoReplyPayload reply;
  ASSERT_TRUE(AdapterInfoReplyPayload::Decode(Expect(SCOMMAND_ADAPTER_INFO_REPLY), &reply));
  EXPECT_EQ(reply.ok, 1);
  EXPECT_STREQ(reply.block.address, "10.0.0.5");
  EXPECT_STREQ(reply.block.dhcpServer, "10.0.0.1");
  EXPECT_STREQ(reply.block.gateway, "10.0.0.254");
  EXPECT_EQ(reply.block.dhcpEnabled, 1);

  // Adapter 0 gone from the machine: ok 0 and a zero block.
  net_.RemoveAdapter(kAdapter);
  SendToService(LCOMMAND_ADAPTER_INFO_REQUEST);
  ASSERT_TRUE(AdapterInfoReplyPayload::Decode(Expect(SCOMMAND_ADAPTER_INFO_REPLY), &reply));
  EXPECT_EQ(reply.ok, 0);
  EXPECT_STREQ(reply.block.address, "");
}

// The real tables and a renew command that outlives the service's stop.
class RenewCommandStopTest : public testsupport::CoreHarness {};

TEST_F(RenewCommandStopTest, AStopKillsTheRenewCommand) {
  GetRemoteServerConfig().dhcpRenewCommand = "/bin/sleep 60";
  StartCore();
  ConnectGame();
  SendToService(LCOMMAND_DHCP_RENEW_REQUEST);
  Expect(SCOMMAND_DHCP_RENEW_START);
  const auto start = std::chrono::steady_clock::now();
  client_.Close();
  core_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the stop waited for the command";
}

}  // namespace
