// What the network-client tests share: the scripted service (pipe_peer service, a
// process of its own on a private run dir) and a record of every client event with the
// reply state as the flat readers showed it inside the callback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netclient/client/brimo_api.h"
#include "netclient/pipe/pipe_message.h"
#include "tests/netclient/wire_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace clienttest {

// A wait for what the scripted service or the client's threads must do: far beyond
// what it takes on a loaded two-core machine, so that only a fault runs into it.
inline constexpr int kPeerBoundMs = 30000;

using wirebytes::Hex;
using wirebytes::Text;
using wirebytes::ToHex;

// One request as the service took it.
struct Request {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
};

// pipe_peer in its service mode, on the run dir of the test.
class ServicePeer {
 public:
  bool Start() {
    return peer_.Start({PIPE_PEER_PATH, "service", kBrimoPipeName}) &&
           peer_.WaitForLine("ready", kPeerBoundMs).has_value();
  }
  void Command(const std::string& line) { peer_.WriteLine(line); }
  // Every request from now on is answered with a well-formed reply of its kind.
  bool AutoReply() {
    peer_.WriteLine("auto on");
    return peer_.WaitForLine("auto on", kPeerBoundMs).has_value();
  }
  void Reply(uint32_t code, std::span<const uint8_t> payload = {}) {
    peer_.WriteLine("reply " + std::to_string(code) + " " + ToHex(payload));
  }
  // These bytes as one pipe message, header and all, as they stand.
  void SendRaw(std::span<const uint8_t> message) { peer_.WriteLine("send " + ToHex(message)); }
  // The next request the service takes, in order.
  std::optional<Request> NextRequest(int timeoutMs = kPeerBoundMs) {
    const std::optional<std::string> line = peer_.WaitForLine("request ", timeoutMs);
    if (!line) return std::nullopt;
    Request r;
    const size_t at = line->find("request ") + 8;
    const size_t space = line->find(' ', at);
    r.code = static_cast<uint32_t>(std::strtoul(line->substr(at, space - at).c_str(), nullptr, 10));
    if (space != std::string::npos) r.payload = Hex(line->substr(space + 1));
    return r;
  }
  testsupport::ChildProcess& Process() { return peer_; }

 private:
  testsupport::ChildProcess peer_;
};

// The reply state as the flat readers show it, taken inside one callback.
struct Snapshot {
  int32_t certifiedArg = -1;
  int32_t event = 0;
  int32_t certified = 0;
  int32_t storeId = 0;
  int32_t systemCode = 0;
  std::string systemText;
  int32_t nwCode = 0;
  std::string nwText;
  int32_t certCode = 0;
  int32_t cardResult = 0;
  int32_t cardOk = 0;
  std::string cardText;
  BrimoCardReply card;
  std::string cardData;
  int32_t rankingResult = 0;
  int32_t rankingOk = 0;
  std::string rankingText;
  std::string rankingData;
  StoreInfo store;
  int32_t newsState = 0;
  NewsPictureInfo news;
  std::string host;
  int32_t eventCount = 0;
  std::vector<EventNoticeItem> events;
  int32_t lanCount = 0;
  int32_t maintenanceFlag = 0;
  std::string maintenanceText;
  int32_t globalResult = 0;
  std::string globalAddress;
  int32_t echoOk = 0;
  int32_t adapterResult = 0;
  AdapterInfoBlock adapter;
  std::string serviceVersion;
  BrimoIncomeStatus income;
  int32_t upload = 0;
  int32_t httpStartTag = 0;
  int32_t httpError = 0;
  BrimoHttpAccessReply http;
  std::string httpBody;
};

inline Snapshot TakeSnapshot(int32_t certifiedArg, int32_t event) {
  Snapshot s;
  s.certifiedArg = certifiedArg;
  s.event = event;
  s.certified = BrimoApiIsCertified();
  if (g_BrimoClient != nullptr) {
    s.storeId = g_BrimoClient->GetStoreId();
    s.systemCode = g_BrimoClient->GetErrorCode(kBrimoErrorSystem);
    s.systemText = g_BrimoClient->GetErrorText(kBrimoErrorSystem);
    s.lanCount = g_BrimoClient->GetLanNoticeCount();
    s.echoOk = g_BrimoClient->GetEchoReply().ok;
    s.httpStartTag = g_BrimoClient->GetHttpStartTag();
  }
  s.nwCode = BrimoApiGetNwErrorCode();
  s.nwText = BrimoApiGetNwErrorText();
  s.certCode = BrimoApiGetCertErrorCode();
  s.cardResult = BrimoApiGetCardResultCode();
  s.cardOk = BrimoApiIsCardReplyOk();
  s.cardText = BrimoApiGetCardErrorText();
  if (const BrimoCardReply* c = BrimoApiGetCardReply()) {
    s.card = *c;
    s.cardData.assign(reinterpret_cast<const char*>(c->data), static_cast<size_t>(c->length));
  }
  s.rankingResult = BrimoApiGetRankingResultCode();
  s.rankingOk = BrimoApiIsRankingReplyOk();
  s.rankingText = BrimoApiGetRankingErrorText();
  if (const BrimoRankingReply* r = BrimoApiGetRankingReply()) {
    s.rankingData.assign(reinterpret_cast<const char*>(r->data), static_cast<size_t>(r->length));
  }
  BrimoApiGetStoreInfo(&s.store);
  s.newsState = BrimoApiGetNewsPictureState();
  if (const NewsPictureInfo* n = BrimoApiGetNewsPictureInfo()) s.news = *n;
  if (const char* host = BrimoApiGetGameServerInfo()) s.host = host;
  s.eventCount = BrimoApiGetEventNoticeCount();
  if (const EventNoticeItem* items = BrimoApiGetEventNotices()) {
    s.events.assign(items, items + std::max(s.eventCount, 0));
  }
  s.maintenanceFlag = BrimoApiGetMaintenanceFlag();
  if (const char* m = BrimoApiGetMaintenanceText()) s.maintenanceText = m;
  s.globalResult = BrimoApiGetGlobalAddressResult();
  if (const char* a = BrimoApiGetGlobalAddress()) s.globalAddress = a;
  s.adapterResult = BrimoApiGetAdapterInfoResult();
  if (const AdapterInfoBlock* a = BrimoApiGetAdapterInfo()) s.adapter = *a;
  if (const char* v = BrimoApiGetServiceVersion()) s.serviceVersion = v;
  if (const BrimoIncomeStatus* i = BrimoApiGetIncomeStatus()) s.income = *i;
  s.upload = BrimoApiGetUploadResult();
  s.httpError = BrimoApiGetHttpAccessError();
  if (const BrimoHttpAccessReply* h = BrimoApiGetHttpAccessReply()) {
    s.http = *h;
    s.httpBody.assign(reinterpret_cast<const char*>(h->data), static_cast<size_t>(h->length));
  }
  return s;
}

// Every callback of the client, in order, with its snapshot. One per test process.
class EventLog {
 public:
  static EventLog& Get() {
    static EventLog log;
    return log;
  }
  // The callback to give BrimoApiCreate.
  static int Callback(int32_t certified, int32_t event, int32_t /*reserved*/) {
    Snapshot s = TakeSnapshot(certified, event);
    EventLog& log = Get();
    std::lock_guard lock(log.mutex_);
    log.snapshots_.push_back(std::move(s));
    log.changed_.notify_all();
    return 1;
  }

  // Waits until at least `count` callbacks have come; false when they did not in time.
  bool WaitForCount(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return snapshots_.size() >= count; });
  }
  // Waits for the next callback after the first `seen` and returns it.
  std::optional<Snapshot> Next(size_t seen, int timeoutMs = kPeerBoundMs) {
    if (!WaitForCount(seen + 1, timeoutMs)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return snapshots_[seen];
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return snapshots_.size();
  }
  std::vector<int32_t> Events() {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> events;
    for (const Snapshot& s : snapshots_) events.push_back(s.event);
    return events;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    snapshots_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Snapshot> snapshots_;
};

// A client connected to a scripted service on a private run dir; the connect requests
// are taken off the service's output.
class ConnectedClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    EventLog::Get().Clear();
    ASSERT_TRUE(service_.Start());
    ASSERT_EQ(BrimoApiCreate(&EventLog::Callback), 1);
    const std::optional<Request> start = service_.NextRequest();
    ASSERT_TRUE(start.has_value());
    startRequest_ = *start;
    const std::optional<Request> connect = service_.NextRequest();
    ASSERT_TRUE(connect.has_value());
    connectRequest_ = *connect;
  }
  void TearDown() override { BrimoApiDestroy(); }

  // Sends a reply and waits for the callbacks it makes; their snapshots.
  std::vector<Snapshot> ReplyAndWait(uint32_t code, std::span<const uint8_t> payload, size_t callbacks = 1) {
    const size_t seen = EventLog::Get().Count();
    service_.Reply(code, payload);
    std::vector<Snapshot> got;
    for (size_t i = 0; i < callbacks; ++i) {
      std::optional<Snapshot> s = EventLog::Get().Next(seen + i);
      if (!s) break;
      got.push_back(*s);
    }
    return got;
  }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  ServicePeer service_;
  Request startRequest_;
  Request connectRequest_;
};

}  // namespace clienttest
