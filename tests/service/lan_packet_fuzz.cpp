// Fuzz target: LAN discovery's received packets, as the socket hands them to
// OnPacket, during one collection, then the notice. The input is a run of packets,
// each a 2-byte big-endian length and its bytes. Whatever came, the notice holds at
// most 256 records, ours first, every text terminated and no MAC twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "service/src/local_nw_info.h"
#include "service/src/remote_servers.h"
#include "tests/service/fake_net.h"

namespace {

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) std::abort();
}

CLocalNwInfo& Discovery() {
  static testsupport::FakeNetTables* net = [] {
    auto* tables = new testsupport::FakeNetTables();
    GetRemoteServerConfig().adapter = "eth9";
    tables->AddAdapter("eth9", {"10.0.0.5/24"});
    tables->SetArp({testsupport::FakeNetTables::Arp("10.0.0.1", {0x0A, 0, 0, 0, 0, 1}, "eth9"),
                    testsupport::FakeNetTables::Arp("10.0.0.2", {0x0A, 0, 0, 0, 0, 2}, "eth9")});
    return tables;
  }();
  static CLocalNwInfo* discovery = (static_cast<void>(net), new CLocalNwInfo());
  return *discovery;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CLocalNwInfo& discovery = Discovery();
  discovery.BeginCollection();
  while (size >= 2) {
    const size_t length = std::min<size_t>(size_t{data[0]} << 8 | data[1], size - 2);
    // An exact copy, so that a read past the packet is a fault the sanitizer sees.
    const std::vector<uint8_t> packet(data + 2, data + 2 + length);
    discovery.OnPacket(packet, 0x0A000007);
    data += 2 + length;
    size -= 2 + length;
  }
  discovery.EndCollection();
  const LocalNwInfoNoticePayload notice = discovery.BuildNoticeList();
  if (notice.peers.empty() || notice.peers.size() > kLanPeerLimit) std::abort();
  if (std::strcmp(notice.peers[0].mac, "020000000002") != 0 && std::strcmp(notice.peers[0].address, "10.0.0.5") != 0) {
    std::abort();
  }
  for (size_t i = 0; i < notice.peers.size(); ++i) {
    const LanDiscoveryBody& peer = notice.peers[i];
    CheckTerminated(peer.mac);
    CheckTerminated(peer.address);
    CheckTerminated(peer.dhcpServer);
    CheckTerminated(peer.gateway);
    for (size_t j = 0; j < i; ++j) {
      if (std::strcmp(notice.peers[j].mac, peer.mac) == 0) std::abort();
    }
  }
  return 0;
}
