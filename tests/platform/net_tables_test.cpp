// The network tables: the system's text tables as the kernel and the DHCP client write
// them, the adapters getifaddrs lists, and the LAN socket's shared port.
#include "platform/net/adapter.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/udp.h"

namespace {

using plat::net::ArpRow;
using plat::net::FormatIpv4;
using plat::net::ParseIpv4;

// Turns a missing address into "none", so that the tables below can hold every expected result as
// plain text.
std::string Text(std::optional<uint32_t> address) { return address ? FormatIpv4(*address) : "none"; }

TEST(NetTablesTest, DefaultGatewayFromTheRouteTable) {
  // As /proc/net/route prints them: network-order words as host numbers, flags in hex.
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"    // the subnet, no gateway
      "eth1\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"  // eth1's default
      "eth0\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"    // up, but no gateway flag
      "eth0\t00000000\tFE01A8CG\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"    // a field that does not parse
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t0201A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n";
  const struct {
    const char* device;
    const char* gateway;
  } rows[] = {{"eth0", "192.168.1.1"}, {"eth1", "10.0.2.1"}, {"eth2", "none"}, {"eth", "none"}};
  for (const auto& row : rows) {
    EXPECT_EQ(Text(plat::net::ParseDefaultGateway(table, row.device)), row.gateway) << row.device;
  }
  EXPECT_EQ(Text(plat::net::ParseDefaultGateway("", "eth0")), "none");
}

// Six rows go in and four come out: the one with a bad IP address and the one with "zz" in its
// hardware address are dropped without ending the parse.
TEST(NetTablesTest, ArpRowsInOrderWithUnresolvedOnes) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.0.0.1         0x1         0x2         52:54:00:12:35:02     *        eth0\n"
      "10.0.0.9         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "224.0.0.22       0x1         0x6         01:00:5e:00:00:16     *        eth1\n"
      "bogus            0x1         0x2         52:54:00:12:35:03     *        eth0\n"
      "10.0.0.3         0x1         0x2         52:54:zz:12:35:03     *        eth0\n"
      "10.0.0.4         0x20        0x2         80:00:00:48:fe:80:00:00:00:00  *  ib0\n";
  const std::vector<ArpRow> rows = plat::net::ParseArpTable(table);
  // The rows are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(FormatIpv4(rows[0].address), "10.0.0.1");
  EXPECT_EQ(rows[0].mac, (std::array<uint8_t, 6>{0x52, 0x54, 0x00, 0x12, 0x35, 0x02}));
  EXPECT_EQ(rows[0].device, "eth0");
  EXPECT_EQ(FormatIpv4(rows[1].address), "10.0.0.9");
  // An unresolved entry (flags 0x0) is kept, with its all-zero hardware address.
  EXPECT_EQ(rows[1].mac, (std::array<uint8_t, 6>{}));
  EXPECT_EQ(FormatIpv4(rows[2].address), "224.0.0.22");
  // A longer hardware address: its first six bytes.
  EXPECT_EQ(rows[3].mac, (std::array<uint8_t, 6>{0x80, 0x00, 0x00, 0x48, 0xfe, 0x80}));
  EXPECT_EQ(rows[3].device, "ib0");
}

// An IPv6 server is passed over in favour of a later IPv4 one, and a keyword without an address
// gives none. Leading blanks, a tab as separator and a trailing CR do no harm.
TEST(NetTablesTest, FirstNameServer) {
  const struct {
    const char* text;
    const char* server;
  } rows[] = {
      {"# comment\nsearch example.test\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n", "10.0.0.53"},
      {"nameserver fe80::1\nnameserver 10.0.0.54\n", "10.0.0.54"},  // the first IPv4 one
      {"options ndots:2\n", "none"},
      {"nameserver\n", "none"},
      {"  nameserver\t192.0.2.1  \r\n", "192.0.2.1"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text(plat::net::ParseFirstNameServer(row.text)), row.server) << row.text;
}

TEST(NetTablesTest, DhcpServerOfTheLastLeaseOfTheInterface) {
  const std::string leases =
      "lease {\n  interface \"eth0\";\n  fixed-address 10.0.0.50;\n"
      "  option dhcp-server-identifier 10.0.0.1;\n  expire 4 2030/01/01 00:00:00;\n}\n"
      "lease {\n  interface \"eth1\";\n  option dhcp-server-identifier 10.1.0.1;\n}\n"
      "lease {\n  interface \"eth0\";\n  fixed-address 10.0.0.51;\n"
      "  option dhcp-server-identifier 10.0.0.2;\n}\n"
      "lease {\n  interface \"eth0\";\n  fixed-address 10.0.0.52;\n}\n"           // no server: not taken
      "lease {\n  interface \"eth0\";\n  option dhcp-server-identifier 10.0.0.";  // cut short
  // Of the four eth0 leases the second is the last that is complete and names a server. The third
  // must not clear that result, and the unfinished "10.0.0." of the fourth must not replace it.
  // The eth1 lease in between belongs to its own interface only.
  EXPECT_EQ(Text(plat::net::ParseLeaseServer(leases, "eth0")), "10.0.0.2");
  EXPECT_EQ(Text(plat::net::ParseLeaseServer(leases, "eth1")), "10.1.0.1");
  EXPECT_EQ(Text(plat::net::ParseLeaseServer(leases, "eth2")), "none");
  EXPECT_EQ(Text(plat::net::ParseLeaseServer("", "eth0")), "none");
}

TEST(NetTablesTest, TheLoopbackAsTheSystemListsIt) {
  std::vector<plat::net::Adapter> adapters;
  std::string error;
  ASSERT_TRUE(plat::net::ListAdapters(&adapters, &error)) << error;
  std::string findError;
  const std::optional<plat::net::Adapter> lo = plat::net::FindAdapter("lo", &findError);
  ASSERT_TRUE(lo) << findError;
  EXPECT_TRUE(lo->loopback);
  EXPECT_TRUE(lo->running);
  // front() on an empty vector is undefined, hence a check that stops the test.
  ASSERT_FALSE(lo->ipv4.empty());
  EXPECT_EQ(FormatIpv4(lo->ipv4.front().address), "127.0.0.1");
  EXPECT_EQ(FormatIpv4(lo->ipv4.front().mask), "255.0.0.0");
  EXPECT_FALSE(plat::net::FindAdapter("no-such-if0", &findError));
  // The error has to name the interface that was asked for, so that a wrong setting can be found
  // from the message.
  EXPECT_NE(findError.find("no-such-if0"), std::string::npos);
}

TEST(NetTablesTest, TwoSocketsShareOnePort) {
  // Another program of the cabinet (or a second service being started) may hold the
  // discovery port already: reuse must be asked for before the bind.
  plat::net::UdpSocket first, second;
  std::string error;
  int code = 0;
  ASSERT_TRUE(first.Open(0, &error, &code)) << error;
  // Port 0 let the system choose. If 0 were reported back, the second Open would get a free port
  // of its own and share nothing.
  ASSERT_NE(first.LocalPort(), 0);
  EXPECT_TRUE(second.Open(first.LocalPort(), &error, &code)) << error;
  EXPECT_EQ(second.LocalPort(), first.LocalPort());
}

}  // namespace
