// LAN discovery (see local_nw_info.h).
//
// Index:
//   packets
//   life: construction, Init, stop
//   collection: start, asking the LAN, end, the notice
//   packets received
#include "service/src/local_nw_info.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/net/adapter.h"
#include "platform/win/time.h"
#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/net_order.h"
#include "service/src/ping.h"
#include "service/src/service_config.h"

namespace {

// Collects the hosts of the local network in timed rounds. CollectLocalNwInfo opens a round,
// flushes the ARP table, pings so that it fills again, and broadcasts a request; OnPacket adds the
// answers to m_peers and replies to other hosts' requests. WatchThread closes the round when its
// time is up, moves the peers to m_finished and calls back, and BuildNoticeList takes that list
// out, completed from the ARP table. m_lock guards both lists and the round's flag and start time.
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

using netorder::GetU16;
using netorder::GetU32;
using netorder::PutU16;
using netorder::PutU32;

template <size_t N>
void CopyText(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text);
}

// The comparison ends at kTextSize characters, so a received text that fills its field without a
// terminator is not read past.
bool SameText(const char* a, const char* b) { return std::strncmp(a, b, LanDiscoveryBody::kTextSize) == 0; }

}  // namespace

// =================================================================================
// Packets
// =================================================================================

void LanDiscoveryHeader::Write(uint8_t* out) const {
  // Callers pass uninitialised stack arrays; clearing first makes bytes that no field covers go
  // out as zero.
  std::memset(out, 0, kSize);
  PutU16(out + kKindOffset, kind);
  PutU16(out + kTotalOffset, total);
  std::memcpy(out + kMacOffset, mac, kTextSize);
  std::memcpy(out + kAddressOffset, address, kTextSize);
}

void WriteLanBody(const LanDiscoveryBody& body, uint8_t* out) {
  body.Write(out);
  // The two numbers go in after Write, over what it put there, so they travel in the form GetU32
  // reads back. In the reverse order Write could replace them.
  PutU32(out + LanDiscoveryBody::kGameKindOffset, body.gameKind);
  PutU32(out + LanDiscoveryBody::kReservedOffset, body.reserved);
}

LanDiscoveryBody ReadLanBody(const uint8_t* in) {
  LanDiscoveryBody body = LanDiscoveryBody::Read(in);
  body.gameKind = GetU32(in + LanDiscoveryBody::kGameKindOffset);
  body.reserved = GetU32(in + LanDiscoveryBody::kReservedOffset);
  return body;
}

// =================================================================================
// Life
// =================================================================================

CLocalNwInfo::CLocalNwInfo() { GetAdapterMacAddress(m_ownMac); }

int CLocalNwInfo::Init(uint32_t gameKind, ResultCallback callback, void* user) {
  // Set before the socket opens and the thread starts, since either may call into this object from
  // then on.
  m_gameKind = gameKind;
  m_callback = callback;
  m_user = user;
  m_stop = false;
  // Without its socket the object still runs: collections end with what the ARP
  // table knows. OpenUdp has logged why.
  m_socket.OpenUdp(kLanDiscoveryPort, &CLocalNwInfo::OnSocketEvent, this);
  try {
    m_watch = std::thread(&CLocalNwInfo::WatchThread, this);
  } catch (const std::system_error& e) {
    if (GetServiceConfig().LogLevel != 0) {
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: _beginthreadex()    code: 0x%08X",
                                     static_cast<uint32_t>(e.code().value()));
    }
    return 0;
  }
  return 1;
}

void CLocalNwInfo::RequestStop() {
  m_stop = true;
  { std::lock_guard lock(m_lock); }  // a waiter has either seen the flag or is waiting
  m_wake.notify_all();
}

void CLocalNwInfo::Stop() {
  RequestStop();
  // Joined without holding m_lock, which the thread needs to leave its wait. Stop must not be
  // called from the callback, as the thread would then join itself.
  if (m_watch.joinable()) m_watch.join();
  m_socket.Close();
  std::lock_guard lock(m_lock);
  m_peers.clear();
  m_finished.clear();
}

bool CLocalNwInfo::Collecting() const {
  std::lock_guard lock(m_lock);
  return m_collecting;
}

void CLocalNwInfo::WatchThread() {
  std::unique_lock lock(m_lock);
  while (!m_stop) {
    // Opening a round does not wake this wait, so its end may be noticed up to about one
    // kLanWatchMs late.
    m_wake.wait_for(lock, std::chrono::milliseconds(kLanWatchMs), [this] { return m_stop.load(); });
    if (m_stop || !m_collecting || plat::TickCount() - m_startTime < kLanCollectMs) continue;
    // EndCollection takes m_lock itself, and so does BuildNoticeList, which the callback is
    // thereby free to call.
    lock.unlock();
    if (EndCollection()) m_callback(1, this, m_user);
    lock.lock();
  }
}

// =================================================================================
// Collection
// =================================================================================

LanDiscoveryBody CLocalNwInfo::OwnRecord() const {
  LanDiscoveryBody body;
  // The MAC read at construction stands in when the adapter cannot be read now.
  CopyText(body.mac, m_ownMac);
  AdapterAddresses addresses;
  if (GetAdapterAddresses(&addresses) != 0) {
    CopyText(body.mac, addresses.mac);
    CopyText(body.address, addresses.ip);
    CopyText(body.dhcpServer, addresses.dhcpServer);
    CopyText(body.gateway, addresses.gateway);
  }
  body.gameKind = m_gameKind;
  return body;
}

LanDiscoveryHeader CLocalNwInfo::OwnHeader(LanKind kind) const {
  LanDiscoveryHeader header;
  header.kind = kind;
  // Receivers compare this total with the size of the packet that arrived and drop it when they
  // differ.
  header.total = kind == kLanRequest ? kLanRequestSize : kLanAnswerSize;
  std::memcpy(header.mac, m_ownMac, sizeof header.mac);
  // Zeroed because the whole field is copied below, even when the address lookup fails.
  char address[kAddressTextSize] = {};
  GetAdapterIpAddress(address);
  std::memcpy(header.address, address, sizeof header.address);
  return header;
}

bool CLocalNwInfo::BeginCollection() {
  // Reads the adapter tables before locking, so packets and the watch thread do not wait for that.
  const LanDiscoveryBody own = OwnRecord();
  std::lock_guard lock(m_lock);
  if (m_collecting) return false;
  m_collecting = true;
  m_startTime = plat::TickCount();
  m_peers.clear();
  // This host is the first entry and counts towards kLanPeerLimit.
  m_peers.push_back(own);
  return true;
}

bool CLocalNwInfo::EndCollection() {
  std::lock_guard lock(m_lock);
  if (!m_collecting) return false;
  m_collecting = false;
  m_startTime = 0;
  m_finished = std::move(m_peers);
  // A moved-from vector is valid but its content is unspecified; clearing makes it surely empty. A
  // finished list that nobody fetched has just been replaced.
  m_peers.clear();
  return true;
}

int CLocalNwInfo::CollectLocalNwInfo() {
  // A call during a running round sends nothing and still returns 1; that round's callback serves
  // both.
  if (!BeginCollection()) return 1;
  // Comes before the pings, so that the entries they bring about are not flushed again.
  FlushArpTable();
  // Make the hosts of the subnet answer ARP: the DHCP server (or else the gateway),
  // when known, and the broadcast address. The pings do not wait for replies.
  AdapterAddresses addresses;
  if (GetAdapterAddresses(&addresses) != 0) {
    if (std::strcmp(addresses.dhcpServer, kUnknownAddress) != 0) {
      Ping(addresses.dhcpServer);
    } else if (std::strcmp(addresses.gateway, kUnknownAddress) != 0) {
      Ping(addresses.gateway);
    }
  }
  char broadcast[kAddressTextSize];
  if (GetBroadcastAddress(broadcast) == 0) CopyText(broadcast, kUnknownAddress);
  Ping(broadcast);
  // The request goes to the subnet's broadcast address and then to the limited one. A host reached
  // by both answers twice, and OnPacket keeps one record of it.
  SendRequest(plat::net::ParseIpv4(broadcast).value_or(kLimitedBroadcast));
  SendRequest(kLimitedBroadcast);
  return 1;
}

void CLocalNwInfo::Ping(const char* address) {
  CPing ping;
  ping.SetTimeout(kLanPingTimeoutMs);
  ping.Echo(address);
}

void CLocalNwInfo::SendRequest(uint32_t address) {
  uint8_t packet[kLanRequestSize];
  OwnHeader(kLanRequest).Write(packet);
  m_socket.SendTo(address, kLanDiscoveryPort, packet);
}

LocalNwInfoNoticePayload CLocalNwInfo::BuildNoticeList() {
  std::vector<ArpEntry> arp;
  // The result can be ignored, because a failed lookup leaves the list empty. Both lookups finish
  // before m_lock is taken.
  LookupArpTable(&arp);
  char ownAddress[kAddressTextSize] = {};
  GetAdapterIpAddress(ownAddress);

  LocalNwInfoNoticePayload notice;
  std::lock_guard lock(m_lock);
  std::vector<LanDiscoveryBody>& list = m_finished;
  for (const ArpEntry& entry : arp) {
    if (list.size() >= kLanPeerLimit) break;
    // Skips unresolved entries, addresses starting with "224.", the limited broadcast address and
    // this host itself.
    if (std::strncmp(entry.mac, "000000000000", 12) == 0 || std::strncmp(entry.ip, "224.", 4) == 0 ||
        std::strcmp(entry.ip, kUnknownAddress) == 0 || std::strcmp(entry.ip, ownAddress) == 0) {
      continue;
    }
    bool listed = false;
    // Matching by MAC keeps the fuller record of a host that answered. Hosts just added are
    // compared too, so a MAC with two addresses is listed once, under the first.
    for (const LanDiscoveryBody& peer : list) listed = listed || SameText(peer.mac, entry.mac);
    if (listed) continue;
    LanDiscoveryBody& host = list.emplace_back();
    CopyText(host.mac, entry.mac);
    CopyText(host.address, entry.ip);
  }
  notice.peers = std::move(list);
  // The list is handed out once: another call without a new round returns ARP hosts alone.
  list.clear();
  return notice;
}

// =================================================================================
// Packets received
// =================================================================================

void CLocalNwInfo::OnSocketEvent(CEventSocket* socket, int32_t event, void* user) {
  if (event != CEventSocket::kEventRead) return;
  auto* info = static_cast<CLocalNwInfo*>(user);
  uint8_t packet[kLanReceiveSize];
  uint32_t sender = 0;
  int got;
  // One read event may stand for several packets, so the socket is drained until Receive returns a
  // negative value. An empty packet gives 0 and does not end the loop.
  while ((got = socket->Receive(packet, &sender)) >= 0) {
    info->OnPacket(std::span<const uint8_t>(packet, static_cast<size_t>(got)), sender);
  }
}

void CLocalNwInfo::OnPacket(std::span<const uint8_t> packet, uint32_t sender) {
  // Must precede the reads of the header fields, which would otherwise run past a short packet.
  if (packet.size() < LanDiscoveryHeader::kSize) return;
  if (GetU16(packet.data() + LanDiscoveryHeader::kTotalOffset) != packet.size()) return;
  // Our own broadcasts come back to us.
  if (std::memcmp(packet.data() + LanDiscoveryHeader::kMacOffset, m_ownMac, sizeof m_ownMac) == 0) return;
  const uint16_t kind = GetU16(packet.data() + LanDiscoveryHeader::kKindOffset);
  // Each kind has one size: an answer's record must be in the packet itself.
  if (kind == kLanRequest && packet.size() == kLanRequestSize) {
    Answer(sender);
  } else if (kind == kLanAnswer && packet.size() == kLanAnswerSize) {
    const LanDiscoveryBody answer = ReadLanBody(packet.data() + LanDiscoveryHeader::kSize);
    std::lock_guard lock(m_lock);
    // Answers that arrive after the round has closed are dropped.
    if (!m_collecting) return;
    bool known = false;
    for (LanDiscoveryBody& peer : m_peers) {
      if (SameText(peer.mac, answer.mac)) {
        // A repeated answer replaces the earlier record, even when the list is already full.
        peer = answer;
        known = true;
      }
    }
    if (!known && m_peers.size() < kLanPeerLimit) m_peers.push_back(answer);
  }
}

void CLocalNwInfo::Answer(uint32_t sender) {
  uint8_t packet[kLanAnswerSize];
  OwnHeader(kLanAnswer).Write(packet);
  WriteLanBody(OwnRecord(), packet + LanDiscoveryHeader::kSize);
  // Goes to the discovery port rather than the port the request came from, since that is where
  // Init opens the socket.
  m_socket.SendTo(sender, kLanDiscoveryPort, packet);
}
