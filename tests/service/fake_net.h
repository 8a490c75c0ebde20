// Network tables that a test writes: adapters with their addresses and link, the
// routes, DNS and DHCP servers, the ARP table, and a DHCP client that the test
// scripts (a renew gives adapter 0 an address, or none, and may take its time).
// Installed for the life of the object (`plat::net::UseTables`); nothing of it
// touches the machine's network.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/adapter.h"

namespace testsupport {

class FakeNetTables final : public plat::net::NetTables {
 public:
  FakeNetTables() { plat::net::UseTables(this); }
  ~FakeNetTables() override { plat::net::UseTables(nullptr); }
  FakeNetTables(const FakeNetTables&) = delete;
  FakeNetTables& operator=(const FakeNetTables&) = delete;

  // An adapter named `name` (index in order of adding, from 2), up, with a MAC of
  // 02:00:00:00:00:<index> and the given addresses ("a.b.c.d/len").
  plat::net::Adapter& AddAdapter(const std::string& name, const std::vector<std::string>& addresses = {}) {
    std::lock_guard lock(m_lock);
    plat::net::Adapter& adapter = m_adapters.emplace_back();
    adapter.name = name;
    adapter.index = static_cast<uint32_t>(m_adapters.size() + 1);
    adapter.up = adapter.running = true;
    adapter.hasMac = true;
    adapter.mac = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(adapter.index)};
    for (const std::string& address : addresses) adapter.ipv4.push_back(Entry(address));
    return adapter;
  }
  // The adapter leaves the machine (a USB adapter pulled out, say).
  void RemoveAdapter(const std::string& name) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_adapters, [&](const plat::net::Adapter& adapter) { return adapter.name == name; });
  }
  void SetLink(const std::string& name, bool running) {
    std::lock_guard lock(m_lock);
    if (plat::net::Adapter* adapter = Find(name)) adapter->running = running;
  }
  void SetAddresses(const std::string& name, const std::vector<std::string>& addresses) {
    std::lock_guard lock(m_lock);
    if (plat::net::Adapter* adapter = Find(name)) {
      adapter->ipv4.clear();
      for (const std::string& address : addresses) adapter->ipv4.push_back(Entry(address));
    }
  }
  void SetGateway(std::optional<std::string> address) { Set(m_gateway, address); }
  void SetDns(std::optional<std::string> address) { Set(m_dns, address); }
  void SetDhcpServer(std::optional<std::string> address) { Set(m_dhcpServer, address); }
  void SetArp(std::vector<plat::net::ArpRow> rows) {
    std::lock_guard lock(m_lock);
    m_arp = std::move(rows);
  }
  // What the next renews give the renewing adapter ("" none), and whether they wait
  // until the test releases them (or they are stopped).
  void SetRenewAddress(const std::string& address) {
    std::lock_guard lock(m_lock);
    m_renewAddress = address;
  }
  void HoldRenews(bool hold) {
    {
      std::lock_guard lock(m_lock);
      m_holdRenews = hold;
    }
    m_changed.notify_all();
  }

  // Back to no adapter, no servers, no ARP rows and no renews seen.
  void Clear() {
    std::lock_guard lock(m_lock);
    m_adapters.clear();
    m_gateway.reset();
    m_dns.reset();
    m_dhcpServer.reset();
    m_arp.clear();
    m_renewAddress.clear();
    m_holdRenews = false;
    m_renews = m_releases = m_flushes = 0;
  }

  int Renews() const { return m_renews; }
  int Releases() const { return m_releases; }
  int Flushes() const { return m_flushes; }
  std::string LastLeaseFile() const {
    std::lock_guard lock(m_lock);
    return m_lastLeaseFile;
  }

  static plat::net::ArpRow Arp(const std::string& address, std::array<uint8_t, 6> mac, const std::string& device) {
    return {*plat::net::ParseIpv4(address), mac, device};
  }

  // ---- NetTables ----
  bool ListAdapters(std::vector<plat::net::Adapter>* out, std::string*) override {
    std::lock_guard lock(m_lock);
    *out = m_adapters;
    return true;
  }
  std::optional<uint32_t> DefaultGateway(const plat::net::Adapter&) override { return Get(m_gateway); }
  std::optional<uint32_t> FirstDnsServer() override { return Get(m_dns); }
  std::optional<uint32_t> DhcpServer(const plat::net::Adapter&, std::string_view leaseFile) override {
    std::lock_guard lock(m_lock);
    m_lastLeaseFile = leaseFile;
    return m_dhcpServer ? plat::net::ParseIpv4(*m_dhcpServer) : std::nullopt;
  }
  bool ReadArpTable(std::vector<plat::net::ArpRow>* out, std::string*) override {
    std::lock_guard lock(m_lock);
    *out = m_arp;
    return true;
  }
  bool FlushArpTable(const plat::net::Adapter&, std::string*) override {
    ++m_flushes;
    return true;
  }
  plat::process::CommandResult RunDhcpClient(plat::net::DhcpStep step, const plat::net::Adapter& adapter,
                                             std::string_view, uint32_t, plat::process::CommandStop* stop) override {
    plat::process::CommandResult result;
    result.started = true;
    if (step == plat::net::DhcpStep::kRelease) {
      ++m_releases;
      result.finished = true;
      result.exitCode = 0;
      return result;
    }
    ++m_renews;
    std::unique_lock lock(m_lock);
    while (m_holdRenews && (stop == nullptr || !stop->Requested()))
      m_changed.wait_for(lock, std::chrono::milliseconds(5));
    if (stop != nullptr && stop->Requested()) return result;
    if (plat::net::Adapter* renewed = Find(adapter.name)) {
      renewed->ipv4.clear();
      if (!m_renewAddress.empty()) renewed->ipv4.push_back(Entry(m_renewAddress));
    }
    result.finished = true;
    result.exitCode = m_renewAddress.empty() ? 2 : 0;
    return result;
  }

 private:
  static plat::net::Ipv4Entry Entry(const std::string& text) {
    const size_t slash = text.find('/');
    const int length = slash == std::string::npos ? 32 : std::stoi(text.substr(slash + 1));
    return {*plat::net::ParseIpv4(text.substr(0, slash)), length == 0 ? 0u : ~0u << (32 - length)};
  }
  plat::net::Adapter* Find(const std::string& name) {
    for (plat::net::Adapter& adapter : m_adapters) {
      if (adapter.name == name) return &adapter;
    }
    return nullptr;
  }
  void Set(std::optional<std::string>& field, std::optional<std::string> value) {
    std::lock_guard lock(m_lock);
    field = std::move(value);
  }
  std::optional<uint32_t> Get(const std::optional<std::string>& field) {
    std::lock_guard lock(m_lock);
    return field ? plat::net::ParseIpv4(*field) : std::nullopt;
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<plat::net::Adapter> m_adapters;
  std::optional<std::string> m_gateway, m_dns, m_dhcpServer;
  std::vector<plat::net::ArpRow> m_arp;
  std::string m_renewAddress;
  bool m_holdRenews = false;
  std::string m_lastLeaseFile;
  std::atomic<int> m_renews{0}, m_releases{0}, m_flushes{0};
};

}  // namespace testsupport
