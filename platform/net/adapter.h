// Network adapters and the tables around them, standing for the IP Helper's adapter,
// interface, routing, ARP and network-parameter tables and its DHCP release and renew.
// An adapter is a network interface of the machine; the service works with one of
// them, "adapter 0", which its operator names (or, unnamed, the first that is not the
// loopback).
//
// The tables come from one backend (`NetTables`): the system's (getifaddrs,
// /proc/net/route, /proc/net/arp, /etc/resolv.conf, a DHCP client's lease file, an
// rtnetlink socket for the ARP flush, the operator's DHCP client commands), or one a
// test puts in its place with `UseTables`.
//
// Link up means carrier: the interface is running (IFF_RUNNING), not merely
// administratively up.
//
// Any thread; each call reads the tables afresh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/process.h"

namespace plat::net {

// An IPv4 address with its mask, in host byte order.
struct Ipv4Entry {
  uint32_t address = 0;
  uint32_t mask = 0;
};

struct Adapter {
  std::string name;
  uint32_t index = 0;  // the interface index
  bool loopback = false;
  bool up = false;       // administratively up
  bool running = false;  // carrier: the link is up
  bool hasMac = false;
  std::array<uint8_t, 6> mac{};
  std::vector<Ipv4Entry> ipv4;  // primary first, then the secondary ones, as the system lists them
};

// One row of the ARP table. An entry still being resolved (or that failed) has an
// all-zero MAC address.
struct ArpRow {
  uint32_t address = 0;  // host order
  std::array<uint8_t, 6> mac{};
  std::string device;
};

enum class DhcpStep { kRelease, kRenew };

// Where the tables come from.
class NetTables {
 public:
  virtual ~NetTables() = default;
  // Every interface of the machine, in index order. False with a reason when the
  // tables cannot be read.
  virtual bool ListAdapters(std::vector<Adapter>* out, std::string* error) = 0;
  // The gateway of the default route through `adapter`; nothing when it has none.
  virtual std::optional<uint32_t> DefaultGateway(const Adapter& adapter) = 0;
  // The machine's first DNS server; nothing when none is configured.
  virtual std::optional<uint32_t> FirstDnsServer() = 0;
  // The server of the newest lease for `adapter` in a DHCP client's lease file;
  // nothing when there is none (or no file).
  virtual std::optional<uint32_t> DhcpServer(const Adapter& adapter, std::string_view leaseFile) = 0;
  // Every row of the ARP table, all interfaces, in the table's order.
  virtual bool ReadArpTable(std::vector<ArpRow>* out, std::string* error) = 0;
  // Deletes the learned ARP entries of one interface. Needs CAP_NET_ADMIN.
  virtual bool FlushArpTable(const Adapter& adapter, std::string* error) = 0;
  // Runs the operator's DHCP client command for a release or a renew and waits for it
  // (at most limitMs; `stop`, when given, ends it early).
  virtual process::CommandResult RunDhcpClient(DhcpStep step, const Adapter& adapter, std::string_view commandLine,
                                               uint32_t limitMs, process::CommandStop* stop) = 0;
};

// The backend in use: the system's unless a test has put another in its place.
NetTables& Tables();
// Puts `tables` in place of the system's (null: the system's again). The caller keeps
// it alive while it is in use and swaps it only while no other thread reads tables.
void UseTables(NetTables* tables);

// Every interface of the machine, from the backend in use.
bool ListAdapters(std::vector<Adapter>* out, std::string* error);

// The adapter of that name; with an empty name the first non-loopback adapter that is
// up, else the first non-loopback one. Nothing (with a reason) when there is none.
std::optional<Adapter> FindAdapter(std::string_view name, std::string* error);

// "a.b.c.d" of a host-order address.
std::string FormatIpv4(uint32_t address);
// A host-order address from a dotted text; nothing when it is not one.
std::optional<uint32_t> ParseIpv4(std::string_view text);

// ---- readers of the system's text tables (what the system backend parses) ----
// /proc/net/route: the gateway of the first default route through `device`.
std::optional<uint32_t> ParseDefaultGateway(std::string_view routeTable, std::string_view device);
// /proc/net/arp: its rows in order; rows that do not parse are left out.
std::vector<ArpRow> ParseArpTable(std::string_view arpTable);
// resolv.conf: the first IPv4 "nameserver".
std::optional<uint32_t> ParseFirstNameServer(std::string_view resolvConf);
// A lease file in the format of isc-dhcp-client: the dhcp-server-identifier of the
// last lease for `device`.
std::optional<uint32_t> ParseLeaseServer(std::string_view leases, std::string_view device);

}  // namespace plat::net
