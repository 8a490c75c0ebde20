// Adapter 0 over the platform's adapter tables (see ip_helper.h).
#include "service/src/ip_helper.h"

#include <bit>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/net/adapter.h"
#include "service/src/log_file.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"

namespace {

// Looks up adapter 0 and the machine's network tables on each call and turns the values into
// fixed-size texts. The adapter comes from AdapterZero, which logs a failure under the calling
// function's line number; its callers then return 0. Release and renew share RunDhcpClient, which
// differs between them in how an empty command counts. Nothing is cached here, so two calls in a
// row may see different tables.
constexpr uint32_t kLinkLocalTop = 0xA9FEFFFF;  // 169.254.255.255

bool Logging(uint32_t level = 1) { return GetServiceConfig().LogLevel >= level; }

// N is deduced from the destination array, so the bound cannot disagree with it. A longer text is
// cut and still terminated.
template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// Adapter 0, or nothing (logged).
std::optional<plat::net::Adapter> AdapterZero(int line) {
  std::string error;
  std::optional<plat::net::Adapter> adapter = plat::net::FindAdapter(GetRemoteServerConfig().adapter, &error);
  if (!adapter && Logging()) {
    GetSystemLog().WriteWithSource(1, __FILE__, line, "アダプタ No.%d は存在しません (%s)", 0, error.c_str());
  }
  return adapter;
}

std::string MacText(const plat::net::Adapter& adapter) {
  const auto& m = adapter.mac;
  char text[kAddressTextSize];
  // Twelve digits and the terminator take 13 of the 16 bytes. There are no separators: the bytes
  // 0A 1B 2C 3D 4E 5F read "0A1B2C3D4E5F".
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

std::string AddressOrUnknown(std::optional<uint32_t> address) {
  return address ? plat::net::FormatIpv4(*address) : std::string(kUnknownAddress);
}

plat::net::Ipv4Entry FirstEntry(const plat::net::Adapter& adapter) {
  return adapter.ipv4.empty() ? plat::net::Ipv4Entry{} : adapter.ipv4.front();
}

// The entry whose address shares the longest run of leading bits with
// 169.254.255.255, the first of equals; the first entry when none shares a bit.
plat::net::Ipv4Entry ReportedEntry(const plat::net::Adapter& adapter) {
  const plat::net::Ipv4Entry* chosen = nullptr;
  int best = 0;
  for (const plat::net::Ipv4Entry& entry : adapter.ipv4) {
    const int shared = std::countl_zero(entry.address ^ kLinkLocalTop);
    if (shared > best) {
      best = shared;
      chosen = &entry;
    }
  }
  return chosen != nullptr ? *chosen : FirstEntry(adapter);
}

int RunDhcpClient(plat::net::DhcpStep step, const std::string& commandLine, uint32_t limitMs,
                  plat::process::CommandStop* stop, int line) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(line);
  if (!adapter) return 0;
  const char* what = step == plat::net::DhcpStep::kRelease ? "release" : "renew";
  // Without a release command there is nothing to do, which counts as success; without a renew
  // command no renewal can happen, which counts as failure. The adapter was looked up before, so a
  // missing adapter gives 0 in both cases.
  if (commandLine.empty()) return step == plat::net::DhcpStep::kRelease ? 1 : 0;
  const plat::process::CommandResult result =
      plat::net::Tables().RunDhcpClient(step, *adapter, commandLine, limitMs, stop);
  if (!result.started) {
    if (Logging())
      GetSystemLog().WriteWithSource(1, __FILE__, line, "error: dhcp %s command: %s", what, result.error.c_str());
    return 0;
  }
  // A command that started but was stopped or ended with an error is logged and still returns 1.
  // The temporary string behind c_str() lives until the log call has returned.
  if (Logging() && (!result.finished || result.exitCode != 0)) {
    GetSystemLog().WriteWithSource(1, __FILE__, line, "error: dhcp %s command: %s", what,
                                   result.finished ? ("ended with " + std::to_string(result.exitCode)).c_str()
                                                   : result.error.c_str());
  }
  return 1;
}

}  // namespace

int GetAdapterIndex(int n, int32_t* index) {
  std::optional<plat::net::Adapter> zero = AdapterZero(__LINE__);
  if (!zero) return 0;
  // Adapter 0 is answered without listing the others, and a negative n gives index -1 with result
  // 1.
  if (n <= 0) {
    *index = n == 0 ? static_cast<int32_t>(zero->index) : -1;
    return 1;
  }
  std::vector<plat::net::Adapter> adapters;
  std::string error;
  if (!plat::net::ListAdapters(&adapters, &error)) {
    if (Logging())
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: GetAdaptersInfo()    %s", error.c_str());
    return 0;
  }
  *index = -1;
  int position = 0;
  for (const plat::net::Adapter& adapter : adapters) {
    // Adapter 0 may stand anywhere in the list and is not counted. With indexes 2, 3 and 4 and
    // adapter 0 at 3, n = 1 gives 2, n = 2 gives 4 and n = 3 leaves -1.
    if (adapter.index == zero->index) continue;
    if (++position == n) {
      *index = static_cast<int32_t>(adapter.index);
      break;
    }
  }
  return 1;
}

int GetLinkState(int32_t* state) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  if (!adapter) return 0;
  *state = adapter->running ? 1 : 0;
  return 1;
}

int GetAdapterIpAddress(char (&out)[kAddressTextSize]) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  if (!adapter) return 0;
  CopyText(out, plat::net::FormatIpv4(FirstEntry(*adapter).address));
  return 1;
}

int GetAdapterMacAddress(char (&out)[kAddressTextSize]) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  if (!adapter || !adapter->hasMac) return 0;
  CopyText(out, MacText(*adapter));
  return 1;
}

int GetAdapterAddresses(AdapterAddresses* out) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  // Returns before anything is written to out, so the caller may read the texts only after a
  // result of 1.
  if (!adapter || !adapter->hasMac) return 0;
  const plat::net::Ipv4Entry primary = FirstEntry(*adapter);
  plat::net::NetTables& tables = plat::net::Tables();
  CopyText(out->mac, MacText(*adapter));
  CopyText(out->ip, plat::net::FormatIpv4(primary.address));
  CopyText(out->mask, plat::net::FormatIpv4(primary.mask));
  CopyText(out->dhcpServer, AddressOrUnknown(tables.DhcpServer(*adapter, GetRemoteServerConfig().dhcpLeaseFile)));
  CopyText(out->gateway, AddressOrUnknown(tables.DefaultGateway(*adapter)));
  return 1;
}

int GetBroadcastAddress(char (&out)[kAddressTextSize]) {
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  if (!adapter) return 0;
  const plat::net::Ipv4Entry primary = FirstEntry(*adapter);
  CopyText(out, plat::net::FormatIpv4(primary.address | ~primary.mask));
  return 1;
}

int LookupArpTable(std::vector<ArpEntry>* out) {
  out->clear();
  std::vector<plat::net::ArpRow> rows;
  std::string error;
  if (!plat::net::Tables().ReadArpTable(&rows, &error)) {
    if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: GetIpNetTable()    %s", error.c_str());
    return 0;
  }
  // An empty table returns 0 just as a failed read does. The list is empty in both cases, so a
  // caller may ignore the result and loop over it.
  if (rows.empty()) {
    if (Logging(2)) GetSystemLog().Write(1, "info: no arp entry.");
    return 0;
  }
  for (const plat::net::ArpRow& row : rows) {
    ArpEntry& entry = out->emplace_back();
    const auto& m = row.mac;
    std::snprintf(entry.mac, sizeof entry.mac, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    CopyText(entry.ip, plat::net::FormatIpv4(row.address));
  }
  return 1;
}

int FlushArpTable() {
  std::vector<plat::net::Adapter> adapters;
  std::string error;
  if (!plat::net::ListAdapters(&adapters, &error)) {
    if (Logging())
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: GetInterfaceInfo()    %s", error.c_str());
    return 0;
  }
  // Stays 0 when there is nothing but the loopback. Each later adapter overwrites it: a failure
  // followed by a success returns 1, and the failure shows only in the log.
  int result = 0;
  for (const plat::net::Adapter& adapter : adapters) {
    if (adapter.loopback) continue;
    result = plat::net::Tables().FlushArpTable(adapter, &error) ? 1 : 0;
    if (result == 0 && Logging()) {
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: FlushIpNetTable()    %s: %s", adapter.name.c_str(),
                                     error.c_str());
    }
  }
  return result;
}

int ReleaseDhcpSubst(plat::process::CommandStop* stop) {
  return RunDhcpClient(plat::net::DhcpStep::kRelease, GetRemoteServerConfig().dhcpReleaseCommand, kDhcpReleaseLimitMs,
                       stop, __LINE__);
}

int RenewDhcpSubst(plat::process::CommandStop* stop) {
  return RunDhcpClient(plat::net::DhcpStep::kRenew, GetRemoteServerConfig().dhcpRenewCommand, kDhcpRenewLimitMs, stop,
                       __LINE__);
}

bool DhcpEnabled() { return !GetRemoteServerConfig().dhcpRenewCommand.empty(); }

int GetAdapterInfoReply(AdapterInfoBlock* out) {
  *out = AdapterInfoBlock{};
  plat::net::NetTables& tables = plat::net::Tables();
  const std::optional<uint32_t> dns = tables.FirstDnsServer();
  std::optional<plat::net::Adapter> adapter = AdapterZero(__LINE__);
  if (!adapter) return 0;
  const plat::net::Ipv4Entry reported = ReportedEntry(*adapter);
  out->dhcpEnabled = DhcpEnabled() ? 1 : 0;
  CopyText(out->gateway, AddressOrUnknown(tables.DefaultGateway(*adapter)));
  CopyText(out->address, plat::net::FormatIpv4(reported.address));
  CopyText(out->mask, plat::net::FormatIpv4(reported.mask));
  CopyText(out->dhcpServer, AddressOrUnknown(tables.DhcpServer(*adapter, GetRemoteServerConfig().dhcpLeaseFile)));
  // A missing DNS server gives an empty text, unlike the gateway and DHCP server, which then read
  // 255.255.255.255.
  CopyText(out->dnsServer, dns ? plat::net::FormatIpv4(*dns) : std::string());
  CopyText(out->mac, MacText(*adapter));
  return 1;
}
