// What the network-play tests of the whole game share: the program in-process through
// the frame harness (whole frames of 1/60 s), pipe_peer playing the network service in
// a process of its own, scripted card readers, a fixed local time, and the card
// server's replies as the service hands them over.
//
//   NetGame fixture: StartService() starts the service with its automatic replies and
//   the answers every boot needs (the certification with a shop and a card id to end,
//   that card's session end, the twelve rankings); BootOnline() boots and runs until the
//   title shows, online, with the live queue drained. Frames() runs frames; while
//   a command waits for a reply that the script will give, each frame first waits
//   (bounded) for it to arrive, so a slow machine never looks like a silent service.
//   NoSettle() turns that off for tests of silence.
//
// One fixture per test; main thread only (the service's output is read between frames).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/card_task.h"
#include "engine/game_data.h"
#include "engine/profiler.h"
#include "engine/timers.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_overlay.h"
#include "netclient/net_session.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "netclient/player_data_block.h"
#include "netclient/webapi_convert.h"
#include "tests/netclient/client_harness.h"
#include "tests/netclient/webapi_support.h"
#include "tests/support/frame_harness.h"

namespace nettest {

using clienttest::Request;
using wirebytes::Hex;
using wirebytes::Text;
using wirebytes::ToHex;

inline constexpr char kCard[] = "0123456789ABCDEF";
inline constexpr char kBootCard[] = "FEDCBA9876543210";  // named by the certification
inline constexpr int32_t kShopId = 1234;

// ---------------------------------------------------------------------------------
// A fixed local time
// ---------------------------------------------------------------------------------

// The profiler's timer with the local time the test sets; its counters stay real.
class FixedLocalTime final : public QBWin_HQTimer {
 public:
  int GetLocalTime(QB_LocalTime* out) override {
    *out = QB_LocalTime{};
    out->time = time;
    out->year = 2024;
    out->month = 5;
    out->day = 1;
    out->hour = hour;
    out->minute = minute;
    return 1;
  }
  int32_t hour = 12;
  int32_t minute = 0;
  int64_t time = 1714564800;
};

// ---------------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------------

inline std::string Hexed(const std::vector<uint8_t>& bytes) { return bytes.empty() ? "-" : ToHex(bytes); }

inline std::string CardReply(int32_t result, std::string_view text) {
  return Hexed(CardReplyBlock{result, 0, 0, Text(text)}.Encode());
}

inline std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + body + "</root>";
}

inline std::string CardXml(const std::string& cardId, const std::string& name) {
  return Xml("<card><card_id>" + cardId + "</card_id><player_name>" + name +
             "</player_name><score_i1>0</score_i1><achieve_status></achieve_status><fcol1>0</fcol1>"
             "<fcol2>0</fcol2><fcol3>0</fcol3></card>");
}

inline std::string SessionXml(const std::string& cardId, bool valid, int playerId = 1) {
  return Xml("<session><card_id>" + cardId + "</card_id><mac_addr>00-11-22-33-44-55</mac_addr><session_id>" +
             (valid ? std::string("7f3a9c21e4b85d06") : std::string()) + "</session_id><expires>3600</expires>" +
             "<player_id>" + std::to_string(playerId) + "</player_id></session>");
}

inline std::string BDataXml(const std::string& cardId, const std::vector<uint8_t>& block) {
  std::string base64;
  Base64Encode(block.data(), static_cast<uint32_t>(block.size()), &base64);
  return Xml("<card_bdata><card_id>" + cardId + "</card_id><bdata>" + base64 + "</bdata><bdata_size>" +
             std::to_string(base64.size() + 1) + "</bdata_size></card_bdata>");
}

struct DetailRow {
  uint32_t pcol1, pcol2, pcol3;
  uint32_t ui1, ui2, ui3;
  int64_t bi1 = 0;
};

inline std::string DetailRecord(const DetailRow& r) {
  return "<pcol1>" + std::to_string(r.pcol1) + "</pcol1><pcol2>" + std::to_string(r.pcol2) + "</pcol2><pcol3>" +
         std::to_string(r.pcol3) + "</pcol3><score_ui1>" + std::to_string(r.ui1) + "</score_ui1><score_ui2>" +
         std::to_string(r.ui2) + "</score_ui2><score_ui3>" + std::to_string(r.ui3) + "</score_ui3><score_bi1>" +
         std::to_string(r.bi1) + "</score_bi1>";
}

inline std::string DetailListXml(const std::vector<DetailRow>& rows) {
  std::string records;
  for (const DetailRow& r : rows) records += "<record>" + DetailRecord(r) + "</record>";
  return Xml("<card_detail>" + records + "</card_detail>");
}

// A sealed data block with these counters (index, value).
inline std::vector<uint8_t> SealedBlock(std::initializer_list<std::pair<int, uint32_t>> counters) {
  PlayerDataBlock block;
  block.Reset();
  for (const auto& [index, value] : counters) block.SetValue(index, value);
  block.Seal();
  return {std::begin(block.bytes), std::end(block.bytes)};
}

// ---------------------------------------------------------------------------------
// Requests as the service took them
// ---------------------------------------------------------------------------------

// The card id, command type and text of a card request (select, insert or update).
struct CardRequest {
  std::string cardId;
  int32_t type = 0;
  std::string text;
};

inline CardRequest ReadCardRequest(const Request& r) {
  CardRequest out;
  const auto& p = r.payload;
  if (r.code == LCOMMAND_CARD_SELECT_REQUEST && p.size() >= CardSelectPayload::kTextOffset) {
    out.cardId.assign(p.begin(), p.begin() + 16);
    out.type = pipewire::GetI32(&p[CardSelectPayload::kTypeOffset]);
    out.text.assign(p.begin() + CardSelectPayload::kTextOffset, p.end());
  } else if ((r.code == LCOMMAND_CARD_INSERT_REQUEST || r.code == LCOMMAND_CARD_UPDATE_REQUEST) &&
             p.size() >= CardDataPayload::kDataOffset) {
    out.cardId.assign(p.begin(), p.begin() + 16);
    out.type = pipewire::GetI32(&p[CardDataPayload::kTypeOffset]);
    out.text.assign(p.begin() + CardDataPayload::kDataOffset, p.end());
  }
  while (!out.text.empty() && out.text.back() == '\0') out.text.pop_back();
  return out;
}

// ---------------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------------

class NetGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.path().empty()); }
  void TearDown() override { GetProfiler().SetTimer(nullptr); }

  // The service with its automatic replies and the answers every boot needs.
  void StartService(bool certify = true) {
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(service_.AutoReply());
    if (certify)
      Answer(LCOMMAND_CONNECT_REQUEST, "*", {{SCOMMAND_CONNECT_REPLY, "-"}, {SCOMMAND_CERT_INIT_NOTICE, CertInit()}});
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x192",
           {{SCOMMAND_CARD_SELECT_REPLY, CardReply(1, SessionXml(kBootCard, true, 0))}});
    const std::pair<const char*, const char*> rankings[] = {
        {"4116", "c_wins_rank.xml"}, {"4120", "c_score_rank.xml"}, {"4125", "c_score_um_rank.xml"}};
    for (const auto& [type, file] : rankings) {
      Answer(
          LCOMMAND_RANKING_DATA_REQUEST, type,
          {{SCOMMAND_RANKING_DATA_REPLY, Hexed(RankingReplyBlock{1, Text(webapi_test::GoldenReply(file))}.Encode())}});
    }
  }

  static std::string CertInit() {
    StoreInfo store;
    store.storeNumber = kShopId;
    std::snprintf(store.name, sizeof store.name, "%s", "Arcade Kita");
    static const std::string host = std::string("shop=1234,card_id=") + kBootCard;
    CertInitNoticePayload notice;
    notice.store = store;
    notice.host = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(host.data()), host.size());
    return Hexed(notice.Encode());
  }

  // From now on requests of `code` (and command `type`, "*" for any) get these replies.
  void Answer(uint32_t code, const std::string& type, std::initializer_list<std::pair<uint32_t, std::string>> replies) {
    std::string line = "answer " + std::to_string(code) + " " + type;
    for (const auto& [reply, hex] : replies) line += " " + std::to_string(reply) + " " + hex;
    service_.Command(line);
    ASSERT_TRUE(service_.Process().WaitForLine("answer set", clienttest::kPeerBoundMs).has_value());
  }
  void Silence(uint32_t code, const std::string& type) {
    service_.Command("answer " + std::to_string(code) + " " + type + " silent");
    ASSERT_TRUE(service_.Process().WaitForLine("answer set", clienttest::kPeerBoundMs).has_value());
  }

  // Boots, with the fixture's card readers and local time in place; no frame runs.
  void Boot(harness::Options options = {}) {
    if (options.device == harness::DeviceKind::Null) options.device = harness::DeviceKind::Recording;
    ASSERT_TRUE(h_.Boot(options)) << h_.Error();
    NetLinks links = GetNetLinks();
    for (int side = 0; side < 2; ++side) links.cardTasks[side] = &cards_[side];
    SetNetLinks(links);
    auto time = std::make_unique<FixedLocalTime>();
    time_ = time.get();
    GetProfiler().SetTimer(std::move(time));
  }
  // The service, the boot, and frames until the title shows, online, with every
  // start-up request done.
  void BootOnline(harness::Options options = {}) {
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_NO_FATAL_FAILURE(Boot(options));
    ASSERT_TRUE(
        FramesUntil([&] { return g_GamePhase == kPhaseTitle && Live().online != 0 && Live().IsQueueEmpty(); }, 3000));
  }

  GAMEBRIMO_CLiveTask& Live() { return *GetNetLinks().liveTask; }
  GAMEBRIMO_CZOPManager& Manager(int side) { return *Live().GetZOPManager(side); }

  // The frames; with settling, a waiting command's reply is awaited before each frame.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      if (settle_) AwaitReply();
      h_.RunFrames(1);
      Drain();
    }
  }
  bool FramesUntil(const std::function<bool()>& condition, int limit) {
    for (int i = 0; i < limit; ++i) {
      Frames(1);
      if (condition()) return true;
    }
    return false;
  }
  void NoSettle() { settle_ = false; }
  // Settling again, once the service is to answer what waits.
  void Settle() { settle_ = true; }

  // Waits until the results store's slot reads `status`. The client's dispatcher handles
  // the service's messages in the order they came, so a slot set by one message shows
  // that every message before it has been handled.
  static bool SlotReads(int32_t slot, int32_t status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clienttest::kPeerBoundMs);
    while (GetBrimoBase().slots[slot].load() != status) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // A message the service sends of itself, waited for until the client has handled it
  // (`slot` reads `status`): the frames after it see it, however late a busy machine
  // lets the service's process run. The frames alone wait for nothing.
  void Deliver(uint32_t code, const std::vector<uint8_t>& payload, int32_t slot, int32_t status) {
    ASSERT_NE(GetBrimoBase().slots[slot].load(), status) << "the slot shows nothing new";
    service_.Reply(code, payload);
    ASSERT_TRUE(SlotReads(slot, status)) << "0x" << std::hex << code << " was not handled";
  }

  // Every request the service has taken so far, in order.
  std::vector<Request> Requests() {
    Drain();
    std::vector<Request> out;
    const std::string& text = service_.Process().Output();
    for (size_t at = text.find("request "); at != std::string::npos; at = text.find("request ", at + 1)) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string line = text.substr(at + 8, end - at - 8);
      Request r;
      const size_t space = line.find(' ');
      r.code = static_cast<uint32_t>(std::strtoul(line.substr(0, space).c_str(), nullptr, 10));
      if (space != std::string::npos) r.payload = Hex(line.substr(space + 1));
      out.push_back(std::move(r));
    }
    return out;
  }
  // The requests of one code taken after the first `skip` requests.
  std::vector<Request> RequestsOf(uint32_t code, size_t after = 0) {
    std::vector<Request> all = Requests();
    std::vector<Request> out;
    for (size_t i = after; i < all.size(); ++i) {
      if (all[i].code == code) out.push_back(all[i]);
    }
    return out;
  }

  // Waits, bounded, until the service has printed `count` requests of `code` after the
  // first `after`: it takes them in its own process and time. True when they came.
  bool AwaitRequests(uint32_t code, size_t after, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clienttest::kPeerBoundMs);
    while (RequestsOf(code, after).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      service_.Process().WaitForLine("request ", 100);
    }
    return true;
  }

  // The reader of a side holds this card number.
  void ReadCard(int side, std::string_view number) {
    GAMEKtoIO_CCardTask& task = cards_[side];
    std::memset(task.cardData, 0, sizeof task.cardData);
    std::memcpy(task.cardData, number.data(), std::min(number.size(), sizeof task.cardData));
    task.state = GAMEKtoIO_CCardTask::kDone;
    task.step = GAMEKtoIO_CCardTask::kComplete;
  }

  // A side's play begins in the character select: its card entry starts. The select
  // runs the entries of the sides taking part: the one player's side, or both in a versus.
  void StartEntry(int side) {
    if (GetGameData().players[1 - side].state != kSlotNone) {
      g_GameMode = kModeVersus;
    } else if (g_GameMode != kModeVersus) {
      g_HumanSide = side;
    }
    GetGameData().players[side].state = kSlotEntering;
    g_SidePlayRecords[side].entryDone = 0;
    g_TitleState = kTitleSelect;
    g_NetSession.BeginIncome(side, side);
  }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  clienttest::ServicePeer service_;
  harness::FrameHarness h_;
  FixedLocalTime* time_ = nullptr;
  GAMEKtoIO_CCardTask cards_[2];

 private:
  // Reads what the service printed so far, without waiting.
  void Drain() { service_.Process().WaitForLine("\x01", 0); }

  void AwaitReply() {
    GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
    if (live == nullptr || live->state != kLiveWaiting || live->queue.empty()) return;
    const int32_t slot = GAMEBRIMO_CLiveTask::ReplySlot(live->queue.front().command);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clienttest::kPeerBoundMs);
    while (GetBrimoBase().slots[slot].load() == kBrimoSlotWaiting && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  bool settle_ = true;
};

}  // namespace nettest
