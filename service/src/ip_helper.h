// Adapter 0: the network adapter that the service reports and watches, named by the
// `Adapter` setting (remote_servers.h) or, unnamed, the machine's first adapter that
// is not the loopback. These are the adapter reads the core, the certification and
// the alive request need; the link watch, DHCP renew, ARP table and adapter
// information reply build on them.
//
// Each function reads the system's tables afresh and returns 1, or 0 (logged with the
// source position when `LogLevel` is not 0) when the adapter or its tables cannot be
// read. Texts are 16 bytes with their terminator.
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kAddressTextSize = 16;

// MAC, IP address, mask, DHCP server and gateway of adapter 0, as texts.
struct AdapterAddresses {
  char mac[kAddressTextSize];
  char ip[kAddressTextSize];
  char mask[kAddressTextSize];
  char dhcpServer[kAddressTextSize];
  char gateway[kAddressTextSize];
};
static_assert(sizeof(AdapterAddresses) == 80);

// The interface index of adapter n (adapter 0 first, then the machine's other
// adapters in index order); -1, with result 1, when there are fewer adapters.
int GetAdapterIndex(int n, int32_t* index);
// Adapter 0's link: 1 up (carrier), 0 down.
int GetLinkState(int32_t* state);
// Adapter 0's first IPv4 address; "0.0.0.0" when it has none.
int GetAdapterIpAddress(char (&out)[kAddressTextSize]);
// Adapter 0's MAC address as 12 upper-case hexadecimal digits; 0 when it has none.
int GetAdapterMacAddress(char (&out)[kAddressTextSize]);
// Every address of adapter 0 at once. Until the DHCP and routing reads exist, the
// DHCP server and gateway read "255.255.255.255" (unknown).
int GetAdapterAddresses(AdapterAddresses* out);
