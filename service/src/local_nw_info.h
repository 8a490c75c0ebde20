// CLocalNwInfo: LAN discovery. Cabinets that run the service on one subnet find each
// other with UDP broadcasts on port 60000. A collection (the game's request) refreshes
// the ARP table, pings the DHCP server (or the gateway) and the subnet's broadcast
// address so that hosts answer ARP, broadcasts a request and gathers the answers for
// 3 seconds; then the core is called back and builds the notice: the cabinet's own
// record first, every cabinet that answered, then every other host the ARP table
// knows. Requests of other cabinets are answered at any time, whoever sends them.
//
// Packets (numbers big-endian): a 40-byte header (kind 1 request, 2 answer; the
// packet's total length, 40 or 112; the sender's MAC and IP texts); an answer adds the
// answering cabinet's 72-byte record (MAC, IP, DHCP server and gateway texts, its
// GameKind, a zero word).
//
// Thread use: Init, RequestStop and Stop by the owner; CollectLocalNwInfo from the
// command thread; OnPacket on the socket's event thread; the result callback on the
// watch thread. The collecting flag, its start time and the peer lists are shared
// under one lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "netclient/pipe/reply_payloads.h"
#include "service/src/event_socket.h"

inline constexpr uint16_t kLanDiscoveryPort = 60000;
inline constexpr uint32_t kLanCollectMs = 3000;
inline constexpr uint32_t kLanWatchMs = 500;
inline constexpr int32_t kLanPingTimeoutMs = 500;
inline constexpr size_t kLanReceiveSize = 1518;
// The most records one notice carries; answers and ARP hosts beyond it are left out.
inline constexpr size_t kLanPeerLimit = 256;

enum LanKind : uint16_t { kLanRequest = 1, kLanAnswer = 2 };

struct LanDiscoveryHeader {
  static constexpr uint32_t kKindOffset = 0;
  static constexpr uint32_t kZeroOffset = 2;  // two 16-bit words, zero
  static constexpr uint32_t kTotalOffset = 6;
  static constexpr uint32_t kMacOffset = 8;
  static constexpr uint32_t kAddressOffset = 24;
  static constexpr uint32_t kTextSize = 16;
  static constexpr uint32_t kSize = 40;

  uint16_t kind = 0;
  uint16_t total = 0;
  char mac[kTextSize] = {};
  char address[kTextSize] = {};

  void Write(uint8_t* out) const;  // kSize bytes
};
inline constexpr uint32_t kLanRequestSize = LanDiscoveryHeader::kSize;
inline constexpr uint32_t kLanAnswerSize = LanDiscoveryHeader::kSize + LanDiscoveryBody::kSize;
static_assert(kLanRequestSize == 40 && kLanAnswerSize == 112);

// A record as the wire carries it (numbers big-endian), 72 bytes; texts read back are
// terminated inside their fields.
void WriteLanBody(const LanDiscoveryBody& body, uint8_t* out);
LanDiscoveryBody ReadLanBody(const uint8_t* in);

class CLocalNwInfo {
 public:
  using ResultCallback = void (*)(int32_t result, CLocalNwInfo* info, void* user);

  // Reads adapter 0's MAC text, by which the cabinet knows its own broadcasts.
  CLocalNwInfo();
  ~CLocalNwInfo() { Stop(); }
  CLocalNwInfo(const CLocalNwInfo&) = delete;
  CLocalNwInfo& operator=(const CLocalNwInfo&) = delete;

  // Opens the socket on port 60000 (a socket that cannot open is logged and the
  // object runs without it: collections still end with a notice) and starts the watch
  // thread. 1, or 0 when the thread cannot start.
  int Init(uint32_t gameKind, ResultCallback callback, void* user);
  // Starts a collection and asks the LAN (see above); one that runs is left running. 1.
  int CollectLocalNwInfo();
  // The start of a collection without asking the LAN: the peer list emptied, the own
  // record first. False when one runs.
  bool BeginCollection();
  // Ends a running collection at once (the watch thread does it 3 s after the start);
  // its list waits for BuildNoticeList. False when none ran.
  bool EndCollection();
  // Checks and handles one received packet.
  void OnPacket(std::span<const uint8_t> packet, uint32_t sender);
  // The notice of the last collection that ended: its records, then the ARP table's
  // other hosts (not multicast, broadcast, unresolved, our own address or a cabinet
  // already listed), at most kLanPeerLimit in all. Empties that list.
  LocalNwInfoNoticePayload BuildNoticeList();

  void RequestStop();
  // Ends the watch and the socket's threads.
  void Stop();
  bool Collecting() const;

 private:
  static void OnSocketEvent(CEventSocket* socket, int32_t event, void* user);
  void WatchThread();
  LanDiscoveryBody OwnRecord() const;
  LanDiscoveryHeader OwnHeader(LanKind kind) const;
  void SendRequest(uint32_t address);
  void Answer(uint32_t sender);
  void Ping(const char* address);

  CEventSocket m_socket;
  ResultCallback m_callback = nullptr;
  void* m_user = nullptr;
  uint32_t m_gameKind = 0;
  char m_ownMac[LanDiscoveryHeader::kTextSize] = {};
  mutable std::mutex m_lock;  // guards the four below
  bool m_collecting = false;
  uint32_t m_startTime = 0;
  std::vector<LanDiscoveryBody> m_peers;     // of the collection that runs
  std::vector<LanDiscoveryBody> m_finished;  // of the last one that ended
  std::condition_variable m_wake;
  std::atomic<bool> m_stop{false};
  std::thread m_watch;
};
