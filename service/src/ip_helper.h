// Adapter 0: the network adapter that the service reports and watches, named by the
// `Adapter` setting (remote_servers.h) or, unnamed, the machine's first adapter that
// is not the loopback; and the machine's tables around it (routes, DNS, ARP) and the
// DHCP release and renew of its lease.
//
// Each function reads the tables afresh (platform/net/adapter.h) and returns 1, or 0
// (logged with the source position when `LogLevel` is not 0) when the adapter or its
// tables cannot be read. Texts are 16 bytes with their terminator. An address the
// tables do not know (no DHCP server, no gateway) reads "255.255.255.255"; an adapter
// without IPv4 address reads "0.0.0.0".
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "netclient/pipe/reply_payloads.h"

namespace plat::process {
class CommandStop;
}

inline constexpr size_t kAddressTextSize = 16;
inline constexpr char kUnknownAddress[] = "255.255.255.255";

// How long the DHCP client commands may run before they are killed.
inline constexpr uint32_t kDhcpReleaseLimitMs = 10'000;
inline constexpr uint32_t kDhcpRenewLimitMs = 90'000;

// MAC, IP address, mask, DHCP server and gateway of adapter 0, as texts.
struct AdapterAddresses {
  char mac[kAddressTextSize];
  char ip[kAddressTextSize];
  char mask[kAddressTextSize];
  char dhcpServer[kAddressTextSize];
  char gateway[kAddressTextSize];
};
static_assert(sizeof(AdapterAddresses) == 80);

// One row of the ARP table.
struct ArpEntry {
  char mac[kAddressTextSize];  // 12 upper-case hexadecimal digits; "000000000000" while unresolved
  char ip[kAddressTextSize];
};
static_assert(sizeof(ArpEntry) == 32);

// The interface index of adapter n (adapter 0 first, then the machine's other
// adapters in index order); -1, with result 1, when there are fewer adapters.
int GetAdapterIndex(int n, int32_t* index);
// Adapter 0's link: 1 up (carrier), 0 down.
int GetLinkState(int32_t* state);
// Adapter 0's first IPv4 address; "0.0.0.0" when it has none.
int GetAdapterIpAddress(char (&out)[kAddressTextSize]);
// Adapter 0's MAC address as 12 upper-case hexadecimal digits; 0 when it has none.
int GetAdapterMacAddress(char (&out)[kAddressTextSize]);
// Every address of adapter 0 at once (the first IPv4 address and its mask).
int GetAdapterAddresses(AdapterAddresses* out);
// The directed broadcast address of adapter 0's first IPv4 address.
int GetBroadcastAddress(char (&out)[kAddressTextSize]);
// Every row of the machine's ARP table, all interfaces, in the table's order; 0 when
// it is empty ("info: no arp entry." at LogLevel 2 and more) or cannot be read.
int LookupArpTable(std::vector<ArpEntry>* out);
// Flushes the ARP entries of every adapter but the loopback; the result of the last
// flush (each failure is logged: it needs CAP_NET_ADMIN).
int FlushArpTable();
// The DHCP client's release and renew commands for adapter 0 (remote_servers.conf),
// each waited for with its bound, `stop` ending them early. Release: 0 when adapter 0
// cannot be found; a release command that fails is logged only. Renew: 0 when
// adapter 0 cannot be found, no renew command is set or it cannot be started; one
// that fails or is killed is logged, and the caller looks at the address.
int ReleaseDhcpSubst(plat::process::CommandStop* stop);
int RenewDhcpSubst(plat::process::CommandStop* stop);
// True when a renew command is set: DHCP is enabled.
bool DhcpEnabled();
// The adapter information reply's block: the machine's first DNS server, adapter 0's
// DHCP flag, DHCP server, gateway and MAC, and the address and mask that share the
// most leading bits with 169.254.255.255 (so a link-local address is preferred).
int GetAdapterInfoReply(AdapterInfoBlock* out);
