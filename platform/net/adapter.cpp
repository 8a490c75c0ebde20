// Network adapters and their tables (see adapter.h).
//
// Index:
//   the system's tables: getifaddrs, /proc/net, resolv.conf, the lease file, DHCP commands
//   the backend in use and the adapter choice
//   text tables
#include "platform/net/adapter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/net/arp_flush.h"

namespace plat::net {
namespace {

// =================================================================================
// The system's tables
// =================================================================================

std::string FileText(const char* path) {
  // Reads to the end of the stream instead of asking for a size, as files under /proc report a
  // size of 0. A file that does not open gives an empty text, in which the parsers then find
  // nothing.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds the adapter or appends a new one. An append can move the vector's elements, so the
// reference holds only until the next call; ListAdapters fetches it anew for each entry.
Adapter& AdapterNamed(std::vector<Adapter>& adapters, std::string_view name) {
  for (Adapter& adapter : adapters) {
    if (adapter.name == name) return adapter;
  }
  Adapter& added = adapters.emplace_back();
  added.name = name;
  // Gives 0 when the system does not know the name; a link-layer entry may still supply the index
  // later.
  added.index = ::if_nametoindex(added.name.c_str());
  return added;
}

class SystemTables final : public NetTables {
 public:
  // getifaddrs gives one entry per address, so an interface appears several times; the entries are
  // merged by name into one Adapter.
  bool ListAdapters(std::vector<Adapter>* out, std::string* error) override {
    out->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      *error = std::string("getifaddrs: ") + std::strerror(errno);
      return false;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_name == nullptr) continue;
      // A labelled IPv4 address ("eth0:1") belongs to its interface ("eth0").
      std::string_view name = entry->ifa_name;
      // Without a colon, find gives npos and substr keeps the whole name.
      name = name.substr(0, name.find(':'));
      Adapter& adapter = AdapterNamed(*out, name);
      // Every entry of an interface carries the interface's own flags.
      adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      adapter.up = (entry->ifa_flags & IFF_UP) != 0;
      adapter.running = (entry->ifa_flags & IFF_RUNNING) != 0;
      // An interface without an address is still listed, with its name, index and flags.
      if (entry->ifa_addr == nullptr) continue;
      if (entry->ifa_addr->sa_family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Only six-byte hardware addresses fit `mac`; with another length hasMac stays false.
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
    // Gives the index order that NetTables promises; being stable, it leaves adapters of equal
    // index in the system's order.
    std::stable_sort(out->begin(), out->end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    return true;
  }

  std::optional<uint32_t> DefaultGateway(const Adapter& adapter) override {
    return ParseDefaultGateway(FileText("/proc/net/route"), adapter.name);
  }

  std::optional<uint32_t> FirstDnsServer() override { return ParseFirstNameServer(FileText("/etc/resolv.conf")); }

  std::optional<uint32_t> DhcpServer(const Adapter& adapter, std::string_view leaseFile) override {
    // An empty path means there is no lease file to look in.
    if (leaseFile.empty()) return std::nullopt;
    // The copy into a std::string supplies the terminating zero that a string_view need not have.
    return ParseLeaseServer(FileText(std::string(leaseFile).c_str()), adapter.name);
  }

  bool ReadArpTable(std::vector<ArpRow>* out, std::string* error) override {
    // Opened here rather than through FileText, which would make an unreadable table look like an
    // empty one; this call has to report the failure.
    std::ifstream in("/proc/net/arp", std::ios::binary);
    if (!in) {
      *error = std::string("/proc/net/arp: ") + std::strerror(errno);
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    *out = ParseArpTable(text.str());
    return true;
  }

  bool FlushArpTable(const Adapter& adapter, std::string* error) override {
    return FlushNeighbours(adapter.index, error);
  }

  // The step and the adapter go unused, because the command line passed in already stands for
  // both.
  process::CommandResult RunDhcpClient(DhcpStep, const Adapter&, std::string_view commandLine, uint32_t limitMs,
                                       process::CommandStop* stop) override {
    return process::RunCommand(process::SplitCommandLine(commandLine), limitMs, stop);
  }
};

SystemTables g_systemTables;
// Null stands for g_systemTables, so the system backend serves from the start without any set-up
// call.
std::atomic<NetTables*> g_tables{nullptr};

// =================================================================================
// Text tables
// =================================================================================

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    // The last word has no separator after it; min turns npos into the end of the line.
    const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Passes each line without its newline, including a last line that lacks one; a closing newline
// adds no empty line. The callback cannot stop the walk, so callers wanting the first match return
// early once they have it.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Accepts exactly eight hex digits, the width of the kernel's route columns: "0101A8C0" passes,
  // while "0" and "0101A8C0x" do not.
  if (ec != std::errc{} || end != text.data() + text.size() || text.size() != 8) return std::nullopt;
  return value;
}

}  // namespace

// =================================================================================
// The backend in use and the adapter choice
// =================================================================================

NetTables& Tables() {
  NetTables* tables = g_tables.load();
  return tables != nullptr ? *tables : g_systemTables;
}

void UseTables(NetTables* tables) { g_tables.store(tables); }

bool ListAdapters(std::vector<Adapter>* out, std::string* error) { return Tables().ListAdapters(out, error); }

std::optional<Adapter> FindAdapter(std::string_view name, std::string* error) {
  std::vector<Adapter> adapters;
  if (!ListAdapters(&adapters, error)) return std::nullopt;
  // Points into the local vector, so the adapter is returned as a copy.
  const Adapter* chosen = nullptr;
  for (const Adapter& adapter : adapters) {
    // A given name must match exactly and may name the loopback; only the unnamed choice skips it.
    if (!name.empty()) {
      if (adapter.name == name) chosen = &adapter;
    } else if (!adapter.loopback && (chosen == nullptr || (!chosen->up && adapter.up))) {
      chosen = &adapter;
    }
    // With lo, eth0 (down) and eth1 (up) and no name given, eth0 is taken first, then replaced by
    // eth1, and the search ends. If both were down, eth0 would remain.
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

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  // inet_pton needs a terminated string; the limit of 15 keeps the last byte of the zeroed copy as
  // the terminator.
  if (text.empty() || text.size() > 15) return std::nullopt;
  char copy[16] = {};
  std::memcpy(copy, text.data(), text.size());
  in_addr address{};
  if (::inet_pton(AF_INET, copy, &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::optional<uint32_t> ParseDefaultGateway(std::string_view routeTable, std::string_view device) {
  constexpr uint32_t kRouteUp = 0x1;
  constexpr uint32_t kRouteGateway = 0x2;
  std::optional<uint32_t> gateway;
  ForEachLine(routeTable, [&](std::string_view line) {
    // The first match in the table wins; route metrics are not compared.
    if (gateway) return;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the addresses are the
    // kernel's network-order words printed as host numbers.
    const std::vector<std::string_view> words = Words(line);
    // The mask is the eighth column, so shorter lines are passed over; the heading drops out
    // because its first word is not the device.
    if (words.size() < 8 || words[0] != device) return;
    const std::optional<uint32_t> destination = ParseHex32(words[1]);
    const std::optional<uint32_t> via = ParseHex32(words[2]);
    const std::optional<uint32_t> mask = ParseHex32(words[7]);
    uint32_t flags = 0;
    const auto [end, ec] = std::from_chars(words[3].data(), words[3].data() + words[3].size(), flags, 16);
    if (!destination || !via || !mask || ec != std::errc{} || *destination != 0 || *mask != 0) return;
    // Both bits must be set: flags 0003 pass, while 0001, a default route straight onto the link,
    // names no gateway.
    if ((flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) return;
    gateway = ntohl(*via);
  });
  return gateway;
}

std::vector<ArpRow> ParseArpTable(std::string_view arpTable) {
  std::vector<ArpRow> rows;
  ForEachLine(arpTable, [&](std::string_view line) {
    // IP address, HW type, Flags, HW address, Mask, Device
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 6) return;
    const std::optional<uint32_t> address = ParseIpv4(words[0]);
    if (!address) return;  // the heading, or a row we cannot read
    ArpRow row;
    row.address = *address;
    row.device = words[5];
    std::string_view mac = words[3];
    // Takes at most six octets; if the text has fewer, the remaining bytes stay 0.
    for (size_t octet = 0; octet < row.mac.size() && !mac.empty(); ++octet) {
      const std::string_view digits = mac.substr(0, mac.find(':'));
      uint8_t value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      // Returning here leaves the callback before push_back, so a malformed octet drops the whole
      // row.
      if (ec != std::errc{} || end != digits.data() + digits.size() || digits.size() > 2) return;
      row.mac[octet] = value;
      // Removes the digits and their colon; the last octet has no colon, and min keeps the count
      // within the text.
      mac.remove_prefix(std::min(mac.size(), digits.size() + 1));
    }
    rows.push_back(row);
  });
  return rows;
}

std::optional<uint32_t> ParseFirstNameServer(std::string_view resolvConf) {
  std::optional<uint32_t> server;
  ForEachLine(resolvConf, [&](std::string_view line) {
    if (server) return;
    const std::vector<std::string_view> words = Words(line);
    // An IPv6 server does not parse, which leaves `server` empty, so the search goes on to the
    // next nameserver line.
    if (words.size() >= 2 && words[0] == "nameserver") server = ParseIpv4(words[1]);
  });
  return server;
}

std::optional<uint32_t> ParseLeaseServer(std::string_view leases, std::string_view device) {
  // lease { interface "eth0"; fixed-address ...; option dhcp-server-identifier a.b.c.d; ... }
  std::optional<uint32_t> found;
  // The walk keeps the state of one lease block: `ours` and `server` are gathered line by line and
  // judged only at the closing brace, so interface and option may come in either order.
  bool inLease = false;
  bool ours = false;
  std::optional<uint32_t> server;
  ForEachLine(leases, [&](std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) return;
    if (!words.back().empty() && words.back().back() == ';') words.back().remove_suffix(1);
    if (words[0] == "lease" && words.size() >= 2 && words[1] == "{") {
      // A new block forgets the device and server of the one before it.
      inLease = true;
      ours = false;
      server.reset();
    } else if (words[0] == "}" && inLease) {
      // A later matching block overwrites an earlier one, so the last in the file wins. A block
      // without a server leaves the previous answer standing.
      if (ours && server) found = server;
      inLease = false;
    } else if (inLease && words[0] == "interface" && words.size() >= 2) {
      std::string_view name = words[1];
      // The file writes the name in quotes and the device comes without them; an unquoted name is
      // compared as it is.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      ours = name == device;
    } else if (inLease && words[0] == "option" && words.size() >= 3 && words[1] == "dhcp-server-identifier") {
      server = ParseIpv4(words[2]);
    }
  });
  return found;
}

}  // namespace plat::net
