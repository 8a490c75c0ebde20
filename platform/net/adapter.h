// Network adapters, standing for the IP Helper's adapter and interface tables: read
// from getifaddrs. An adapter is a network interface of the machine; the
// service works with one of them, "adapter 0", which its operator names (or, unnamed,
// the first that is not the loopback).
//
// Link up means carrier: the interface is running (IFF_RUNNING), not merely
// administratively up.
//
// Any thread; each call reads the system's tables afresh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::net {

// An IPv4 address with its mask, in host byte order.
struct Ipv4Entry {
  uint32_t address = 0;
  uint32_t mask = 0;
};

struct Adapter {
  std::string name;
  uint32_t index = 0;     // the interface index
  bool loopback = false;
  bool up = false;        // administratively up
  bool running = false;   // carrier: the link is up
  bool hasMac = false;
  std::array<uint8_t, 6> mac{};
  std::vector<Ipv4Entry> ipv4;  // in the order the system lists them; the first is primary
};

// Every interface of the machine, in index order. False with a reason when the
// tables cannot be read.
bool ListAdapters(std::vector<Adapter>* out, std::string* error);

// The adapter of that name; with an empty name the first non-loopback adapter that is
// up, else the first non-loopback one. Nothing (with a reason) when there is none.
std::optional<Adapter> FindAdapter(std::string_view name, std::string* error);

// "a.b.c.d" of a host-order address.
std::string FormatIpv4(uint32_t address);

}  // namespace plat::net
