// Network adapters over getifaddrs (see adapter.h).
#include "platform/net/adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace plat::net {
namespace {

Adapter& AdapterNamed(std::vector<Adapter>& adapters, const char* name) {
  for (Adapter& adapter : adapters) {
    if (adapter.name == name) return adapter;
  }
  Adapter& added = adapters.emplace_back();
  added.name = name;
  added.index = ::if_nametoindex(name);
  return added;
}

}  // namespace

bool ListAdapters(std::vector<Adapter>* out, std::string* error) {
  out->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    *error = std::string("getifaddrs: ") + std::strerror(errno);
    return false;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    Adapter& adapter = AdapterNamed(*out, entry->ifa_name);
    adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    adapter.up = (entry->ifa_flags & IFF_UP) != 0;
    adapter.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      if (link->sll_halen == adapter.mac.size()) {
        std::memcpy(adapter.mac.data(), link->sll_addr, adapter.mac.size());
        adapter.hasMac = true;
      }
      if (link->sll_ifindex > 0) adapter.index = static_cast<uint32_t>(link->sll_ifindex);
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      Ipv4Entry address;
      address.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
      if (entry->ifa_netmask != nullptr) {
        address.mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
      }
      adapter.ipv4.push_back(address);
    }
  }
  ::freeifaddrs(list);
  std::stable_sort(out->begin(), out->end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  return true;
}

std::optional<Adapter> FindAdapter(std::string_view name, std::string* error) {
  std::vector<Adapter> adapters;
  if (!ListAdapters(&adapters, error)) return std::nullopt;
  const Adapter* chosen = nullptr;
  for (const Adapter& adapter : adapters) {
    if (!name.empty()) {
      if (adapter.name == name) chosen = &adapter;
    } else if (!adapter.loopback && (chosen == nullptr || (!chosen->up && adapter.up))) {
      chosen = &adapter;
    }
    if (chosen != nullptr && (!name.empty() || chosen->up)) break;
  }
  if (chosen == nullptr) {
    *error = name.empty() ? std::string("the machine has no network adapter but the loopback")
                          : "no network adapter is named " + std::string(name);
    return std::nullopt;
  }
  return *chosen;
}

std::string FormatIpv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

}  // namespace plat::net
