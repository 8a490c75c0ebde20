// Adapter 0 over the platform's adapter tables (see ip_helper.h).
#include "service/src/ip_helper.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/adapter.h"
#include "service/src/log_file.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"

namespace {

constexpr char kUnknownAddress[] = "255.255.255.255";

void CopyText(char (&out)[kAddressTextSize], const std::string& text) {
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

// Adapter 0, or nothing (logged).
std::optional<plat::net::Adapter> AdapterZero(int line) {
  std::string error;
  std::optional<plat::net::Adapter> adapter = plat::net::FindAdapter(GetRemoteServerConfig().adapter, &error);
  if (!adapter && GetServiceConfig().LogLevel != 0) {
    GetSystemLog().WriteWithSource(1, __FILE__, line, "アダプタ No.%d は存在しません (%s)", 0, error.c_str());
  }
  return adapter;
}

std::string MacText(const plat::net::Adapter& adapter) {
  char text[kAddressTextSize];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", adapter.mac[0], adapter.mac[1], adapter.mac[2],
                adapter.mac[3], adapter.mac[4], adapter.mac[5]);
  return text;
}

}  // namespace

int GetAdapterIndex(int n, int32_t* index) {
  std::optional<plat::net::Adapter> zero = AdapterZero(__LINE__);
  if (!zero) return 0;
  if (n <= 0) {
    *index = n == 0 ? static_cast<int32_t>(zero->index) : -1;
    return 1;
  }
  std::vector<plat::net::Adapter> adapters;
  std::string error;
  if (!plat::net::ListAdapters(&adapters, &error)) return 0;
  *index = -1;
  int position = 0;
  for (const plat::net::Adapter& adapter : adapters) {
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
  CopyText(out, plat::net::FormatIpv4(adapter->ipv4.empty() ? 0 : adapter->ipv4.front().address));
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
  if (!adapter || !adapter->hasMac) return 0;
  const plat::net::Ipv4Entry primary = adapter->ipv4.empty() ? plat::net::Ipv4Entry{} : adapter->ipv4.front();
  CopyText(out->mac, MacText(*adapter));
  CopyText(out->ip, plat::net::FormatIpv4(primary.address));
  CopyText(out->mask, plat::net::FormatIpv4(primary.mask));
  CopyText(out->dhcpServer, kUnknownAddress);
  CopyText(out->gateway, kUnknownAddress);
  return 1;
}
